# The filter program's GLSL form, for compositors that run the program themselves: made at
# build time from the one Metal text (its shared part, between a prelude and each stage's main).
set(QUILLANE_GLSL_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/filter/glsl)
set(QUILLANE_PROGRAM_TEXT ${CMAKE_CURRENT_LIST_DIR}/../src/filter/filter_program.metal)
set(QUILLANE_WRITE_GLSL_STAGE ${CMAKE_CURRENT_LIST_DIR}/write_glsl_stage.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/filter_interface.cmake)

# Adds the commands that write filter_program.vert and filter_program.frag into `directory`;
# their paths go into `vertex` and `fragment`.
function(glsl_program directory vertex fragment)
  foreach(stage vertex fragment)
    if(stage STREQUAL "vertex")
      set(file ${directory}/filter_program.vert)
    else()
      set(file ${directory}/filter_program.frag)
    endif()
    add_custom_command(
      OUTPUT ${file}
      COMMAND ${CMAKE_COMMAND} -DPRELUDE=${QUILLANE_GLSL_DIR}/prelude.glsl -DPROGRAM=${QUILLANE_PROGRAM_TEXT}
              -DMAIN=${QUILLANE_GLSL_DIR}/${stage}_main.glsl -DOUTPUT=${file} -P ${QUILLANE_WRITE_GLSL_STAGE}
      DEPENDS ${QUILLANE_GLSL_DIR}/prelude.glsl ${QUILLANE_GLSL_DIR}/${stage}_main.glsl ${QUILLANE_PROGRAM_TEXT}
              ${QUILLANE_WRITE_GLSL_STAGE} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/filter_interface.cmake ${QUILLANE_FILTER_INTERFACE}
      COMMENT "Writing the filter program's GLSL ${stage} stage")
    set(${${stage}} ${file} PARENT_SCOPE)
  endforeach()
endfunction()
