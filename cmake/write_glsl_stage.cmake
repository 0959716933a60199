# Writes one stage of the filter program's GLSL form: the prelude, the shared part of the Metal
# text (between "// BEGIN SHARED" and "// END SHARED", its comments left out, which may hold
# characters that GLSL does not take), and the stage's main.
# Usage: cmake -DPRELUDE=file -DPROGRAM=file.metal -DMAIN=file -DOUTPUT=file -P write_glsl_stage.cmake
file(READ "${PROGRAM}" program)
string(FIND "${program}" "// BEGIN SHARED\n" begin)
string(FIND "${program}" "// END SHARED\n" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${PROGRAM} has no shared part between \"// BEGIN SHARED\" and \"// END SHARED\"")
endif()
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${program}" ${begin} ${length} shared)
string(REGEX REPLACE "[ \t]*//[^\n]*" "" shared "${shared}")
string(REGEX REPLACE "\n[ \t]*\n([ \t]*\n)+" "\n\n" shared "${shared}")
file(READ "${PRELUDE}" prelude)
file(READ "${MAIN}" main)
file(WRITE "${OUTPUT}.tmp" "${prelude}\n// Generated from ${PROGRAM}; do not edit.\n${shared}\n${main}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
