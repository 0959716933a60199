# Writes extension.js of Quillane's GNOME Shell extension in one of its two forms from the one
# source (plugins/gnome/extension.js, the module form that GNOME Shell 45 and later load):
# FORM=module copies it; FORM=legacy writes the form of GNOME Shell 43 and 44, which load
# extensions through `imports` and call their init(). Any import or export the legacy form
# doesn't know is an error, so that neither form can ship with an import the other lacks.
# Usage: cmake -DSOURCE=extension.js -DSHIM=legacy_extension.js -DFORM=module|legacy -DOUTPUT=file -P write_gnome_extension.cmake
cmake_policy(VERSION 3.25)
file(STRINGS "${SOURCE}" lines)
file(READ "${SOURCE}" text)
if(FORM STREQUAL "module")
  file(WRITE "${OUTPUT}.tmp" "${text}")
else()
  file(READ "${SHIM}" shim)
  set(legacy "")
  set(class "")
  # file(STRINGS) drops empty lines; the text is walked line by line instead. Brackets would
  # keep a list's items together across lines: they are stood in for while it is walked.
  string(REPLACE "[" "@QUILLANE_OPEN@" text "${text}")
  string(REPLACE "]" "@QUILLANE_CLOSE@" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^import ([A-Za-z]+) from 'gi://([A-Za-z]+)';$")
      string(APPEND legacy "const ${CMAKE_MATCH_1} = imports.gi.${CMAKE_MATCH_2};\n")
    elseif(line MATCHES "^import \\* as ([A-Za-z]+) from 'resource:///org/gnome/shell/ui/([A-Za-z]+)\\.js';$")
      string(APPEND legacy "const ${CMAKE_MATCH_1} = imports.ui.${CMAKE_MATCH_2};\n")
    elseif(line STREQUAL "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';")
      string(APPEND legacy "${shim}")
    elseif(line MATCHES "^export default class ([A-Za-z]+)(.*)$")
      set(class ${CMAKE_MATCH_1})
      string(APPEND legacy "class ${CMAKE_MATCH_1}${CMAKE_MATCH_2}\n")
    elseif(line MATCHES "^(import|export)[ {]")
      message(FATAL_ERROR "${SOURCE}: the legacy form has no match for: ${line}")
    else()
      string(APPEND legacy "${line}\n")
    endif()
  endforeach()
  if(NOT class)
    message(FATAL_ERROR "${SOURCE} exports no default class")
  endif()
  string(APPEND legacy "\n// GNOME Shell 43 and 44 make the extension through init().\n"
                       "function init(metadata) {\n    return new ${class}(metadata);\n}\n")
  string(REPLACE "\\;" ";" legacy "${legacy}")
  string(REPLACE "@QUILLANE_OPEN@" "[" legacy "${legacy}")
  string(REPLACE "@QUILLANE_CLOSE@" "]" legacy "${legacy}")
  file(WRITE "${OUTPUT}.tmp" "${legacy}")
endif()
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
