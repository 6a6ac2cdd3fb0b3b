# CPack: the native build gives the Debian package (cpack -G DEB), the
# Windows build the zip (cpack -G ZIP); both carry project()'s version.
set(CPACK_PACKAGE_NAME peel)
set(CPACK_PACKAGE_VENDOR "peel developers")
set(CPACK_PACKAGE_CONTACT "peel developers <peel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "page-peel video transition")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A corner of the outgoing picture lifts and rolls back along a straight fold,\n"
    "revealing the incoming picture. A frei0r transition for MLT-based editors\n"
    "(melt, Kdenlive) with Kdenlive's panel for it, an OBS Studio scene\n"
    "transition (libobs), peel-preview, a command-line preview, and peel-join,\n"
    "which joins video clips with the peel.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME peel-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)  # the zip keeps peel.dll exactly as the wine tests ran it
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # peel_<version>_<arch>.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)   # the libraries the binaries link, as dpkg finds them
  set(CPACK_DEBIAN_PACKAGE_ENHANCES "melt, kdenlive, obs-studio")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")  # peel-preview's GIF and MP4 output
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION share/doc/peel)
endif()

include(CPack)
