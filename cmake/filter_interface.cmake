# The bus interface between the application and its plug-ins in the compositors, described once
# in plugins/filter_interface.xml, whose version is the value of its local.quillane.Version
# annotation.
function(filter_interface_version xml variable)
  file(READ ${xml} text)
  if(NOT text MATCHES "<annotation name=\"local.quillane.Version\" value=\"([0-9]+)\"/>")
    message(FATAL_ERROR "${xml} names no version")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${xml})
endfunction()
