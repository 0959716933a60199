# Writes one module of Quillane's GNOME Shell extension in one of its two forms from the one
# source (plugins/gnome/*.js, the module form that GNOME Shell 45 and later load): FORM=module
# copies it; FORM=legacy writes the form of GNOME Shell 43 and 44, which load an extension's files
# through `imports` (a file's exports are its top-level `var`s and functions) and call the main
# file's init(). Any import or export the legacy form doesn't know is an error, so that neither
# form can ship with an import the other lacks.
# The classes GNOME Shell 45 and later give (Extension, ExtensionPreferences) are stood in for by
# legacy_<name>.js of SHIMS; GNOME Shell 43 and 44 call an extension's init(), and its
# preferences' init() and fillPreferencesWindow().
# Usage: cmake -DSOURCE=file.js -DSHIMS=dir -DFORM=module|legacy -DOUTPUT=file -P write_gnome_extension.cmake
cmake_policy(VERSION 3.25)
file(READ "${SOURCE}" text)
if(FORM STREQUAL "module")
  file(WRITE "${OUTPUT}.tmp" "${text}")
else()
  set(legacy "")
  set(class "")
  set(base "")
  set(local FALSE)
  # file(STRINGS) drops empty lines; the text is walked line by line instead. Brackets would
  # keep a list's items together across lines: they are stood in for while it is walked.
  string(REPLACE "[" "@QUILLANE_OPEN@" text "${text}")
  string(REPLACE "]" "@QUILLANE_CLOSE@" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^import ([A-Za-z]+) from 'gi://([A-Za-z]+)';$")
      string(APPEND legacy "const ${CMAKE_MATCH_1} = imports.gi.${CMAKE_MATCH_2};\n")
    elseif(line MATCHES "^import ([A-Za-z]+) from '([a-z]+)';$")
      string(APPEND legacy "const ${CMAKE_MATCH_1} = imports.${CMAKE_MATCH_2};\n")
    elseif(line MATCHES "^import \\* as ([A-Za-z]+) from 'resource:///org/gnome/shell/ui/([A-Za-z/]+)\\.js';$")
      string(REPLACE "/" "." module "${CMAKE_MATCH_2}")
      string(APPEND legacy "const ${CMAKE_MATCH_1} = imports.ui.${module};\n")
    elseif(line STREQUAL "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';" OR
           line STREQUAL "import {ExtensionPreferences} from 'resource:///org/gnome/Shell/Extensions/js/extensions/prefs.js';")
      string(REGEX MATCH "/([a-z]+)\\.js';$" shimName "${line}")
      file(READ "${SHIMS}/legacy_${CMAKE_MATCH_1}.js" shim)
      string(REPLACE ";" "\\;" shim "${shim}")
      string(APPEND legacy "${shim}")
    elseif(line MATCHES "^import ({[A-Za-z, ]+}) from '\\./([A-Za-z]+)\\.js';$")
      string(APPEND legacy "const ${CMAKE_MATCH_1} = Me.imports.${CMAKE_MATCH_2};\n")
      set(local TRUE)
    elseif(line MATCHES "^export default class ([A-Za-z]+)(.*)$")
      set(class ${CMAKE_MATCH_1})
      string(APPEND legacy "class ${CMAKE_MATCH_1}${CMAKE_MATCH_2}\n")
      string(REGEX MATCH "extends ([A-Za-z]+)" base "${CMAKE_MATCH_2}")
      set(base ${CMAKE_MATCH_1})
    elseif(line MATCHES "^export class ([A-Za-z]+)(.*)$")
      string(APPEND legacy "var ${CMAKE_MATCH_1} = class ${CMAKE_MATCH_1}${CMAKE_MATCH_2}\n")
    elseif(line MATCHES "^export (const|let) (.*)$")
      string(APPEND legacy "var ${CMAKE_MATCH_2}\n")
    elseif(line MATCHES "^export (function .*)$")
      string(APPEND legacy "${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^(import|export)[ {]")
      message(FATAL_ERROR "${SOURCE}: the legacy form has no match for: ${line}")
    else()
      string(APPEND legacy "${line}\n")
    endif()
  endforeach()
  # The extension's own files, as GNOME Shell 43 finds them.
  if(local)
    set(legacy "const Me = imports.misc.extensionUtils.getCurrentExtension()\\;\n${legacy}")
  endif()
  if(class AND base STREQUAL "ExtensionPreferences")
    string(APPEND legacy "\n// GNOME Shell 43 and 44 fill the preferences' window through these.\n"
                         "function init() {}\n\n"
                         "function fillPreferencesWindow(window) {\n    new ${class}().fillPreferencesWindow(window)\\;\n}\n")
  elseif(class)
    string(APPEND legacy "\n// GNOME Shell 43 and 44 make the extension through init().\n"
                         "function init(metadata) {\n    return new ${class}(metadata)\\;\n}\n")
  endif()
  string(REPLACE "\\;" ";" legacy "${legacy}")
  string(REPLACE "@QUILLANE_OPEN@" "[" legacy "${legacy}")
  string(REPLACE "@QUILLANE_CLOSE@" "]" legacy "${legacy}")
  file(WRITE "${OUTPUT}.tmp" "${legacy}")
endif()
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
