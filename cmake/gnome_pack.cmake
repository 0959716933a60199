# Makes the pack that GNOME's extensions site takes from the extension's module form, as
# `gnome-extensions pack` makes it: its files and its settings schema, not compiled (the shell
# compiles it when it installs the pack; GNOME 43's tool adds the compiled file, which is left
# out).
# Usage: cmake -DSOURCE=<module form folder> -DOUTPUT=<pack.zip> -DTOOL=<gnome-extensions> -P gnome_pack.cmake
cmake_policy(VERSION 3.25)
get_filename_component(out ${OUTPUT} DIRECTORY)
set(stage ${out}/pack-stage)
file(REMOVE_RECURSE ${stage})
file(COPY ${SOURCE}/ DESTINATION ${stage} PATTERN gschemas.compiled EXCLUDE)
file(GLOB files RELATIVE ${stage} ${stage}/*)
set(extras)
foreach(file IN LISTS files)
  if(NOT file MATCHES "^(extension\\.js|metadata\\.json|schemas)$")
    list(APPEND extras --extra-source=${stage}/${file})
  endif()
endforeach()
# GNOME 43's tool crashes on an out-dir that does not exist.
file(MAKE_DIRECTORY ${stage}/out)
execute_process(COMMAND ${TOOL} pack ${stage} ${extras} --out-dir=${stage}/out --force
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gnome-extensions pack failed")
endif()
file(GLOB made ${stage}/out/*.shell-extension.zip)
set(unpacked ${stage}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${made} DESTINATION ${unpacked})
file(REMOVE ${unpacked}/schemas/gschemas.compiled)
file(GLOB_RECURSE packed RELATIVE ${unpacked} ${unpacked}/*)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}.tmp --format=zip ${packed} WORKING_DIRECTORY ${unpacked})
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE_RECURSE ${stage})
