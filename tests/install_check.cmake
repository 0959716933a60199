# Installs the build into a folder of its own and checks that the program, its desktop entry
# and its icon land in the standard places.
# Usage: cmake -DBUILD=<build folder> -DPREFIX=<folder> -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}" RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(installed bin/quillane share/applications/quillane.desktop share/icons/hicolor/scalable/apps/quillane.svg)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "${installed} was not installed")
  endif()
endforeach()
file(READ "${PREFIX}/share/applications/quillane.desktop" entry)
if(NOT entry MATCHES "Exec=quillane" OR NOT entry MATCHES "Icon=quillane")
  message(FATAL_ERROR "the desktop entry does not start quillane with its icon")
endif()
file(REMOVE_RECURSE "${PREFIX}")
