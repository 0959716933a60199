# Quillane's GNOME Shell extension (plugins/gnome) in its two forms, each a folder ready to be
# an extension: gnome-shell/legacy/<uuid> for GNOME Shell 43 and 44, gnome-shell/module/<uuid>
# for 45 and later. Each holds extension.js, metadata.json, the snippet's declarations
# (filter.glsl: the stage's GLSL 1.20 snippet, with the program's shared part from the one Metal text), the
# bus interface's description (filter_interface.xml) and the compiled settings schema. `cmake --install` puts the form of the GNOME Shell installed
# here (or of QUILLANE_GNOME_SHELL_VERSION) in the system's extensions folder.
set(QUILLANE_GNOME_UUID quillane@quillane.local)
set(QUILLANE_GNOME_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../plugins/gnome)
set(QUILLANE_GNOME_BUILD ${CMAKE_CURRENT_BINARY_DIR}/gnome-shell)
set(glsl ${CMAKE_CURRENT_LIST_DIR}/../src/filter/glsl)
set(writeStage ${CMAKE_CURRENT_LIST_DIR}/write_glsl_stage.cmake)
set(writeExtension ${CMAKE_CURRENT_LIST_DIR}/write_gnome_extension.cmake)
set(schema org.gnome.shell.extensions.quillane.gschema.xml)
find_program(GLIB_COMPILE_SCHEMAS glib-compile-schemas REQUIRED)

# The snippet's declarations, and the same between a header and a main that stand in for Cogl's,
# for the check with glslangValidator.
set(QUILLANE_GNOME_SNIPPET ${QUILLANE_GNOME_BUILD}/filter.glsl)
set(QUILLANE_GNOME_SNIPPET_CHECK ${QUILLANE_GNOME_BUILD}/filter_check.frag)
set(stageInputs ${glsl}/prelude.glsl ${glsl}/gnome_filter.glsl ${QUILLANE_PROGRAM_TEXT} ${writeStage} ${QUILLANE_FILTER_INTERFACE})
add_custom_command(
  OUTPUT ${QUILLANE_GNOME_SNIPPET}
  COMMAND ${CMAKE_COMMAND} -DPRELUDE=${glsl}/prelude.glsl -DPROGRAM=${QUILLANE_PROGRAM_TEXT} -DSECTION=SHADING
          -DMAIN=${glsl}/gnome_filter.glsl -DOUTPUT=${QUILLANE_GNOME_SNIPPET} -P ${writeStage}
  DEPENDS ${stageInputs}
  COMMENT "Writing the filter program's GLSL 1.20 form for GNOME Shell")
add_custom_command(
  OUTPUT ${QUILLANE_GNOME_SNIPPET_CHECK}
  COMMAND ${CMAKE_COMMAND} -DPRELUDE=${glsl}/prelude.glsl -DPROGRAM=${QUILLANE_PROGRAM_TEXT} -DSECTION=SHADING
          -DMAIN=${glsl}/gnome_filter.glsl -DHEADER=${glsl}/gnome_check_header.glsl
          -DFOOTER=${glsl}/gnome_check_footer.glsl -DOUTPUT=${QUILLANE_GNOME_SNIPPET_CHECK} -P ${writeStage}
  DEPENDS ${stageInputs} ${glsl}/gnome_check_header.glsl ${glsl}/gnome_check_footer.glsl)

# GNOME Shell's versions each form is for: those tested, and those known to share the calls
# that the extension makes with a tested one (see docs/desktops.md).
set(QUILLANE_GNOME_LEGACY_VERSIONS "\"43\", \"44\"")
set(QUILLANE_GNOME_MODULE_VERSIONS "\"45\", \"46\", \"47\", \"48\", \"49\", \"50\"")

# Writes the extension in `sourceDir` (its modules, *.js, in the module form, and metadata.json.in)
# in both forms, each into `buildDir`/<form>/`uuid`; the files written are appended to the list
# named `outputsVariable`.
function(gnome_extension_forms sourceDir buildDir uuid outputsVariable)
  set(written ${${outputsVariable}})
  file(GLOB modules CONFIGURE_DEPENDS ${sourceDir}/*.js)
  list(FILTER modules EXCLUDE REGEX "/legacy_[a-z]+\\.js$")
  foreach(form legacy module)
    set(dir ${buildDir}/${form}/${uuid})
    string(TOUPPER ${form} FORM)
    set(QUILLANE_GNOME_SHELL_VERSIONS ${QUILLANE_GNOME_${FORM}_VERSIONS})
    set(QUILLANE_GNOME_UUID ${uuid})
    configure_file(${sourceDir}/metadata.json.in ${dir}/metadata.json @ONLY)
    foreach(module IN LISTS modules)
      get_filename_component(name ${module} NAME)
      add_custom_command(
        OUTPUT ${dir}/${name}
        COMMAND ${CMAKE_COMMAND} -DSOURCE=${module} -DSHIMS=${QUILLANE_GNOME_SOURCE}
                -DFORM=${form} -DOUTPUT=${dir}/${name} -P ${writeExtension}
        DEPENDS ${module} ${QUILLANE_GNOME_SOURCE}/legacy_extension.js ${QUILLANE_GNOME_SOURCE}/legacy_prefs.js
                ${writeExtension}
        COMMENT "Writing the ${form} form of ${uuid}'s ${name}")
      list(APPEND written ${dir}/${name})
    endforeach()
  endforeach()
  set(${outputsVariable} ${written} PARENT_SCOPE)
endfunction()

set(outputs ${QUILLANE_GNOME_SNIPPET} ${QUILLANE_GNOME_SNIPPET_CHECK})
gnome_extension_forms(${QUILLANE_GNOME_SOURCE} ${QUILLANE_GNOME_BUILD} ${QUILLANE_GNOME_UUID} outputs)
# Beside the code: the application's bus interface, which the panel reads, its icon and the
# stylesheet.
set(resources ${CMAKE_CURRENT_LIST_DIR}/../resources)
set(copied ${QUILLANE_GNOME_SOURCE}/../filter_interface.xml ${resources}/org.quillane.Quillane.xml
    ${resources}/quillane-symbolic.svg ${QUILLANE_GNOME_SOURCE}/stylesheet.css)
foreach(form legacy module)
  set(dir ${QUILLANE_GNOME_BUILD}/${form}/${QUILLANE_GNOME_UUID})
  set(copies)
  foreach(file IN LISTS copied)
    get_filename_component(name ${file} NAME)
    list(APPEND copies ${dir}/${name})
  endforeach()
  add_custom_command(
    OUTPUT ${dir}/filter.glsl ${copies} ${dir}/schemas/${schema} ${dir}/schemas/gschemas.compiled
    COMMAND ${CMAKE_COMMAND} -E copy ${QUILLANE_GNOME_SNIPPET} ${dir}/filter.glsl
    COMMAND ${CMAKE_COMMAND} -E copy ${copied} ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${QUILLANE_GNOME_SOURCE}/schemas/${schema} ${dir}/schemas/${schema}
    COMMAND ${GLIB_COMPILE_SCHEMAS} --strict ${dir}/schemas
    DEPENDS ${QUILLANE_GNOME_SNIPPET} ${QUILLANE_GNOME_SOURCE}/schemas/${schema} ${copied})
  list(APPEND outputs ${dir}/filter.glsl ${copies} ${dir}/schemas/gschemas.compiled)
endforeach()
add_custom_target(quillane_gnome_extension ALL DEPENDS ${outputs})

# The pack for GNOME's extensions site, of the module form (tests/CMakeLists.txt checks it).
find_program(GNOME_EXTENSIONS gnome-extensions REQUIRED)
set(QUILLANE_GNOME_PACK ${QUILLANE_GNOME_BUILD}/${QUILLANE_GNOME_UUID}.shell-extension.zip)
add_custom_command(
  OUTPUT ${QUILLANE_GNOME_PACK}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${QUILLANE_GNOME_BUILD}/module/${QUILLANE_GNOME_UUID} -DOUTPUT=${QUILLANE_GNOME_PACK}
          -DTOOL=${GNOME_EXTENSIONS} -P ${CMAKE_CURRENT_LIST_DIR}/gnome_pack.cmake
  DEPENDS ${outputs} ${CMAKE_CURRENT_LIST_DIR}/gnome_pack.cmake
  COMMENT "Packing ${QUILLANE_GNOME_UUID} for GNOME's extensions site")
add_custom_target(quillane_gnome_pack ALL DEPENDS ${QUILLANE_GNOME_PACK})

# The form for the GNOME Shell here, found by its version; without one, the newer form.
set(QUILLANE_GNOME_SHELL_VERSION "" CACHE STRING "The GNOME Shell version to install the extension for (43, 44, 45 …); empty: the installed one's")
set(shellVersion ${QUILLANE_GNOME_SHELL_VERSION})
if(NOT shellVersion)
  find_program(GNOME_SHELL gnome-shell)
  if(GNOME_SHELL)
    execute_process(COMMAND ${GNOME_SHELL} --version OUTPUT_VARIABLE shellVersion ERROR_QUIET)
    string(REGEX MATCH "[0-9]+" shellVersion "${shellVersion}")
  endif()
endif()
if(shellVersion AND shellVersion LESS 45)
  set(QUILLANE_GNOME_INSTALLED_FORM legacy)
else()
  set(QUILLANE_GNOME_INSTALLED_FORM module)
endif()
install(DIRECTORY ${QUILLANE_GNOME_BUILD}/${QUILLANE_GNOME_INSTALLED_FORM}/${QUILLANE_GNOME_UUID}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions COMPONENT gnome)

# What the tests install in a GNOME Shell of their own: the form of Quillane's extension for the
# GNOME Shell here, and their helper extension (tests/support/gnome) in the same form.
set(QUILLANE_GNOME_TESTED_EXTENSION ${QUILLANE_GNOME_BUILD}/${QUILLANE_GNOME_INSTALLED_FORM}/${QUILLANE_GNOME_UUID})
set(helperUuid quillane-test-helper@quillane.local)
set(helperFiles)
gnome_extension_forms(${CMAKE_CURRENT_LIST_DIR}/../tests/support/gnome ${CMAKE_CURRENT_BINARY_DIR}/gnome-shell-test-helper
                      ${helperUuid} helperFiles)
add_custom_target(quillane_gnome_test_helper DEPENDS ${helperFiles})
set(QUILLANE_GNOME_TEST_HELPER ${CMAKE_CURRENT_BINARY_DIR}/gnome-shell-test-helper/${QUILLANE_GNOME_INSTALLED_FORM}/${helperUuid})
