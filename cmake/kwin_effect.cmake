# KWin's effect (plugins/kwin), a project of its own on KWin's Qt, built beside the application where
# KWin's development files are present, without the sanitizers (it runs inside KWin), and
# installed with it where KWin looks for effects. The filter program's GLSL form is made here
# too, for the check of it in the tests.
include(${CMAKE_CURRENT_LIST_DIR}/glsl_program.cmake)
glsl_program(${CMAKE_CURRENT_BINARY_DIR}/generated QUILLANE_GLSL_VERTEX QUILLANE_GLSL_FRAGMENT)
add_custom_target(quillane_glsl ALL DEPENDS ${QUILLANE_GLSL_VERTEX} ${QUILLANE_GLSL_FRAGMENT})

# Looked for by their files (KWin 5.27's, KWin 6's): the effect's own project finds KWin and its
# Qt, which stay out of this one.
find_path(QUILLANE_KWIN_EFFECTS_HEADER NAMES kwineffects.h kwin/effect/effect.h)
find_package(ECM QUIET NO_MODULE)
set(QUILLANE_KWIN_EFFECT_BUILD ${CMAKE_CURRENT_BINARY_DIR}/kwin-effect)
if(QUILLANE_KWIN_EFFECTS_HEADER AND ECM_FOUND)
  include(ExternalProject)
  ExternalProject_Add(quillane_kwin_effect
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../plugins/kwin
    BINARY_DIR ${QUILLANE_KWIN_EFFECT_BUILD}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -G ${CMAKE_GENERATOR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} --install ${QUILLANE_KWIN_EFFECT_BUILD} --strip COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT kwin)
  # Where a test's own KWin finds the effect: QT_PLUGIN_PATH.
  set(QUILLANE_KWIN_PLUGINS ${QUILLANE_KWIN_EFFECT_BUILD}/plugins)
else()
  message(STATUS "KWin's development files (kwin-dev, extra-cmake-modules) are missing: building without Quillane's KWin effect")
endif()
