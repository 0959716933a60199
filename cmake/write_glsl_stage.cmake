# Writes one stage of the filter program's GLSL form: the prelude, the shared part of the Metal
# text (between "// BEGIN SHARED" and "// END SHARED", its comments left out, which may hold
# characters that GLSL does not take), and the stage's main. With -DSECTION=SHADING only the
# shading parts of the shared text are taken (each between "// BEGIN SHADING" and "// END
# SHADING"): the arithmetic of floats that GLSL 1.20 can run, after the prelude without its
# version line. HEADER and FOOTER, when given, are
# files put first and last.
# Usage: cmake -DPRELUDE=file -DPROGRAM=file.metal -DMAIN=file -DOUTPUT=file [-DSECTION=SHADING]
#              [-DHEADER=file] [-DFOOTER=file] -P write_glsl_stage.cmake
cmake_policy(VERSION 3.25)
if(NOT SECTION)
  set(SECTION SHARED)
endif()
file(READ "${PROGRAM}" program)
set(shared "")
set(found FALSE)
while(TRUE)
  string(FIND "${program}" "// BEGIN ${SECTION}\n" begin)
  if(begin EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${program}" ${begin} -1 program)
  string(FIND "${program}" "// END ${SECTION}\n" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${PROGRAM}: a \"// BEGIN ${SECTION}\" has no \"// END ${SECTION}\"")
  endif()
  string(SUBSTRING "${program}" 0 ${end} part)
  string(APPEND shared "${part}\n")
  string(SUBSTRING "${program}" ${end} -1 program)
  set(found TRUE)
endwhile()
if(NOT found)
  message(FATAL_ERROR "${PROGRAM} has no part between \"// BEGIN ${SECTION}\" and \"// END ${SECTION}\"")
endif()
string(REGEX REPLACE "[ \t]*//[^\n]*" "" shared "${shared}")
string(REGEX REPLACE "\n[ \t]*\n([ \t]*\n)+" "\n\n" shared "${shared}")
file(READ "${PRELUDE}" prelude)
if(SECTION STREQUAL "SHADING")
  # Where only the shading parts run, the host declares the version.
  string(REGEX REPLACE "^#version[^\n]*\n" "" prelude "${prelude}")
endif()
file(READ "${MAIN}" main)
set(header "")
set(footer "")
if(HEADER)
  file(READ "${HEADER}" header)
endif()
if(FOOTER)
  file(READ "${FOOTER}" footer)
endif()
file(WRITE "${OUTPUT}.tmp" "${header}${prelude}\n// Generated from ${PROGRAM}; do not edit.\n${shared}\n${main}${footer}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
