# The Debian packages: `cpack -G DEB` in a Release build folder. quillane: the program, its
# desktop entry and icon (installed by the main list), the AppStream metadata, the manual page
# made from the manual; quillane-kwin: KWin's effect, where it was built; and
# gnome-shell-extension-quillane: the GNOME Shell extension. Each with the copyright and
# changelog, and library dependencies from dpkg-shlibdeps.

install(FILES resources/org.quillane.Quillane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(CPACK_DEBIAN_QUILLANE_PACKAGE_NAME quillane)
set(CPACK_DEBIAN_KWIN_PACKAGE_NAME quillane-kwin)
set(CPACK_DEBIAN_GNOME_PACKAGE_NAME gnome-shell-extension-quillane)

# Compressed without names or times, so that the same sources give the same package.
function(gzipped variable input name)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${input} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${input})
  set(${variable} ${copy}.gz PARENT_SCOPE)
endfunction()
gzipped(CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/resources/changelog changelog)
get_cmake_property(components COMPONENTS)
foreach(component IN LISTS components)
  string(TOUPPER ${component} COMPONENT)
  install(FILES resources/copyright ${CHANGELOG}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME} COMPONENT ${component})
endforeach()

find_program(GO_MD2MAN go-md2man)
set(MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/packaging/quillane.1.gz)
if(GO_MD2MAN)
  add_custom_command(OUTPUT ${MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_CURRENT_SOURCE_DIR}/README.md
            -DMANUAL=${CMAKE_CURRENT_SOURCE_DIR}/docs/usage.md -DVERSION=${PROJECT_VERSION}
            -DGO_MD2MAN=${GO_MD2MAN} -DOUTPUT=${MAN_PAGE} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS README.md docs/usage.md cmake/man_page.cmake)
  install(FILES ${MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "go-md2man not found: no manual page")
  set(MAN_PAGE)
endif()
add_custom_target(package_files ALL DEPENDS ${CHANGELOG} ${MAN_PAGE})

set(CPACK_PACKAGE_NAME quillane)
set(CPACK_PACKAGE_VENDOR "Quillane developers")
set(CPACK_PACKAGE_CONTACT "Quillane developers <developers@quillane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen privacy filter readable only through coloured glasses")
set(CPACK_PACKAGE_DESCRIPTION "Quillane covers the screen with a live, re-drawn copy of itself: the page
becomes a fine pattern of coloured dots that reads as noise to the naked eye,
while a wearer of red, green or blue glasses sees the text. It runs in the
system tray of an X11 desktop, or of Plasma's or GNOME's Wayland session with
quillane-kwin or gnome-shell-extension-quillane, and is switched by a hot
key, the tray menu, or quillane --on, --off and --toggle.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Qt loads its X11 and Wayland platforms and image readers as plug-ins, which dpkg-shlibdeps
# can't see.
set(CPACK_DEBIAN_QUILLANE_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_QUILLANE_PACKAGE_RECOMMENDS "qt6-wayland, qt6-image-formats-plugins")
# KWin loads an effect built against its own release only (its C++ interface changes between
# them): the KWin of the build, up to its next minor release.
set(kwinDepends kwin-wayland)
execute_process(COMMAND dpkg-query -W -f=\${Version} kwin-wayland OUTPUT_VARIABLE kwinVersion ERROR_QUIET)
if(kwinVersion MATCHES "^([0-9]+:)?([0-9]+)\\.([0-9]+)")
  math(EXPR nextMinor "${CMAKE_MATCH_3} + 1")
  set(kwinDepends "kwin-wayland (>= ${CMAKE_MATCH_1}${CMAKE_MATCH_2}.${CMAKE_MATCH_3}), kwin-wayland (<< ${CMAKE_MATCH_1}${CMAKE_MATCH_2}.${nextMinor}~)")
endif()
set(CPACK_DEBIAN_KWIN_PACKAGE_DEPENDS "quillane (= ${PROJECT_VERSION}), ${kwinDepends}")
# The extension's form that the package holds: the older one for 43 and 44, the module form after.
if(QUILLANE_GNOME_INSTALLED_FORM STREQUAL "legacy")
  set(CPACK_DEBIAN_GNOME_PACKAGE_DEPENDS "quillane (= ${PROJECT_VERSION}), gnome-shell (>= 43), gnome-shell (<< 45~)")
else()
  set(CPACK_DEBIAN_GNOME_PACKAGE_DEPENDS "quillane (= ${PROJECT_VERSION}), gnome-shell (>= 45)")
endif()
set(CPACK_DEBIAN_GNOME_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_QUILLANE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_COMPONENT_KWIN_DESCRIPTION "Quillane's effect for KWin, which draws the privacy filter on Plasma's Wayland
session, where Quillane can't put overlays of its own over the screen.")
set(CPACK_COMPONENT_GNOME_DESCRIPTION "Quillane's GNOME Shell extension, which draws the privacy filter on GNOME's
Wayland session, where Quillane can't put overlays of its own over the screen.")
include(CPack)
