# Installs the build into a folder of its own and checks that the program, its desktop entry
# and its icon land in the standard places, and KWin's effect where KWin looks for effects
# (an absolute place, staged under the folder with DESTDIR).
# Usage: cmake -DBUILD=<build folder> -DPREFIX=<folder> [-DEFFECT_BUILD=<the effect's build folder>] -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
set(stage "${PREFIX}/stage")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(installed bin/quillane share/applications/quillane.desktop share/icons/hicolor/scalable/apps/quillane.svg
    share/icons/hicolor/symbolic/apps/quillane-symbolic.svg share/dbus-1/services/org.quillane.Quillane.service
    share/dbus-1/interfaces/org.quillane.Quillane.xml)
list(TRANSFORM installed PREPEND "${stage}${PREFIX}/")
if(EFFECT_BUILD)
  load_cache("${EFFECT_BUILD}" READ_WITH_PREFIX effect_ QUILLANE_KWIN_EFFECT_DIR)
  list(APPEND installed "${stage}${effect_QUILLANE_KWIN_EFFECT_DIR}/quillane.so")
endif()
foreach(file ${installed})
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} was not installed")
  endif()
endforeach()
file(READ "${stage}${PREFIX}/share/applications/quillane.desktop" entry)
if(NOT entry MATCHES "Exec=quillane" OR NOT entry MATCHES "Icon=quillane")
  message(FATAL_ERROR "the desktop entry does not start quillane with its icon")
endif()
file(READ "${stage}${PREFIX}/share/dbus-1/services/org.quillane.Quillane.service" service)
if(NOT service MATCHES "Name=org.quillane.Quillane\nExec=${PREFIX}/bin/quillane\n")
  message(FATAL_ERROR "the bus's service file does not start the installed program: ${service}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
