# CPack: the native build gives the Debian packages (cpack -G DEB), the
# Windows build the zip (cpack -G ZIP); both carry project()'s version.
set(CPACK_PACKAGE_NAME peel)
set(CPACK_PACKAGE_VENDOR "peel developers")
set(CPACK_PACKAGE_CONTACT "peel developers <peel-developers@peel.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# The way back out of `cmake --install`.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DPEEL_BINARY_DIR=${PROJECT_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
  COMMENT "removing the files cmake --install installed"
  VERBATIM)

if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "page-peel video transition")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME peel-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

# One package per host, as Debian ships plug-ins, and `peel` for all four.
# component: package name, its folder and what it holds.
set(_peel_parts frei0r mlt obs tools)
set(_peel_frei0r_package frei0r-plugin-peel)
set(_peel_mlt_package mlt-plugin-peel)
set(_peel_obs_package obs-plugin-peel)
set(_peel_tools_package peel-tools)
set(_peel_meta_package peel)
set(_peel_frei0r_target peel_frei0r)
set(_peel_mlt_target peel_mlt)
set(_peel_obs_target peel_obs)
set(_peel_tools_target peel-preview)

# Each description: the summary line, then its paragraphs, wrapped here.
string(CONCAT _peel_about
    "A corner of the outgoing picture lifts and rolls back along a straight\n"
    "fold, revealing the incoming picture. The back of the sheet shows in a\n"
    "chosen colour, shaded along the roll, with smooth edges and a soft shadow.\n\n")
string(CONCAT _peel_frei0r_description
    "page-peel transition for frei0r (MLT, Kdenlive, GStreamer)\n" "${_peel_about}"
    "This package contains the frei0r mixer plug-in peel.so, used by\n"
    "MLT-based editors such as melt and Kdenlive and by GStreamer's frei0r\n"
    "elements, and Kdenlive's panel for it.")
string(CONCAT _peel_mlt_description
    "page-peel transition for MLT (melt, Kdenlive)\n" "${_peel_about}"
    "This package contains the MLT module libmltpeel.so with the transition\n"
    "peel, drawn in the frame's own pixel format, its service description and\n"
    "Kdenlive's panel for it, which takes the place of the frei0r plug-in's.")
string(CONCAT _peel_obs_description
    "page-peel scene transition for OBS Studio\n" "${_peel_about}"
    "This package contains the OBS Studio module peel-obs.so, which adds the\n"
    "peel to OBS's scene transitions, and its texts.")
string(CONCAT _peel_tools_description
    "page-peel preview and clip joiner for the command line\n" "${_peel_about}"
    "This package contains peel-preview, which renders the peel from one\n"
    "picture to another as PNG frames, a contact sheet, a GIF and an MP4,\n"
    "and peel-join, which joins video clips with the peel at each join.")
string(CONCAT _peel_meta_description
    "page-peel transition for video editors, OBS Studio and the shell\n"
    "${_peel_about}"
    "This metapackage depends on the frei0r plug-in with its Kdenlive\n"
    "panel, the native MLT transition, the OBS Studio transition and the two\n"
    "commands.")

# Each package's /usr/share/doc folder: the machine-readable copyright (from
# LICENSE), the changelog, and in the parts the README with the docs it
# links, so that its links resolve where it is installed.
set(_peel_debian ${PROJECT_BINARY_DIR}/debian)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _peel_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _peel_holder "${_peel_license}")
set(_peel_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" _peel_terms "${_peel_license}")
string(REGEX REPLACE "\n+$" "" _peel_terms "${_peel_terms}")
string(REGEX REPLACE "\n\n" "\n.\n" _peel_terms "${_peel_terms}")
string(REGEX REPLACE "\n" "\n " _peel_terms "${_peel_terms}")
file(WRITE ${_peel_debian}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: peel\n"
    "Upstream-Contact: ${CPACK_PACKAGE_CONTACT}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${_peel_holder}\n"
    "License: Expat\n"
    "\n"
    "License: Expat\n"
    " ${_peel_terms}\n")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${_peel_debian}/changelog @ONLY)
add_custom_command(OUTPUT ${_peel_debian}/changelog.gz
  COMMAND gzip -9nc ${_peel_debian}/changelog > ${_peel_debian}/changelog.gz
  DEPENDS ${_peel_debian}/changelog
  VERBATIM)
add_custom_target(peel_changelog ALL DEPENDS ${_peel_debian}/changelog.gz)
# The README as installed: marked as the checkout's, whose scripts/ and build/
# commands are not in the packages.
file(READ ${PROJECT_SOURCE_DIR}/README.md _peel_readme)
file(WRITE ${_peel_debian}/README.md
    "> This README comes with peel's sources. The packages install `peel-preview`,\n"
    "> `peel-join`, the frei0r plug-in and the OBS module; commands that start\n"
    "> with `bash scripts/`, `cmake`, `ctest`, `cpack` or `build/` run only in a\n"
    "> checkout of the sources.\n\n"
    "${_peel_readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE)
file(GLOB _peel_docs ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)

set(_peel_built_parts)
set(_peel_missing_parts)
foreach(part IN LISTS _peel_parts)
  if(TARGET ${_peel_${part}_target})
    list(APPEND _peel_built_parts ${part})
  else()
    list(APPEND _peel_missing_parts ${_peel_${part}_package})
  endif()
endforeach()
foreach(part IN LISTS _peel_built_parts ITEMS meta)
  set(_doc share/doc/${_peel_${part}_package})
  install(FILES ${_peel_debian}/copyright ${_peel_debian}/changelog.gz
          DESTINATION ${_doc} COMPONENT ${part})
  if(NOT part STREQUAL meta)
    install(FILES ${_peel_debian}/README.md DESTINATION ${_doc} COMPONENT ${part})
    install(FILES ${_peel_docs} DESTINATION ${_doc}/docs COMPONENT ${part})
    install(FILES ${PROJECT_SOURCE_DIR}/glsl/README.md ${PROJECT_SOURCE_DIR}/glsl/peel.glsl
            DESTINATION ${_doc}/glsl COMPONENT ${part})
  endif()
  string(TOUPPER ${part} _up)
  set(CPACK_DEBIAN_${_up}_PACKAGE_NAME ${_peel_${part}_package})
  set(CPACK_DEBIAN_${_up}_FILE_NAME DEB-DEFAULT)  # <name>_<version>_<arch>.deb
  set(CPACK_DEBIAN_${_up}_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_${_up}_DESCRIPTION "${_peel_${part}_description}")
  set(CPACK_COMPONENT_${_up}_DESCRIPTION "${_peel_${part}_description}")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)  # the zip keeps peel.dll exactly as the wine tests ran it
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends: the libraries each links, as dpkg-shlibdeps finds them
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FREI0R_PACKAGE_ENHANCES "melt, kdenlive, gstreamer1.0-plugins-bad")
set(CPACK_DEBIAN_MLT_PACKAGE_ENHANCES "melt, kdenlive")
set(CPACK_DEBIAN_OBS_PACKAGE_ENHANCES "obs-studio")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "ffmpeg")  # peel-preview's GIF and MP4
set(_peel_exact)
foreach(part IN LISTS _peel_parts)
  list(APPEND _peel_exact "${_peel_${part}_package} (= ${PROJECT_VERSION})")
endforeach()
string(REPLACE ";" ", " CPACK_DEBIAN_META_PACKAGE_DEPENDS "${_peel_exact}")
set(CPACK_DEBIAN_META_PACKAGE_SHLIBDEPS OFF)

# The package build refuses a package that lacks a part, unless asked for
# one: then only the parts built are packaged, without the metapackage.
option(PEEL_PARTIAL_PACKAGE "cpack -G DEB packages only the parts that were built" OFF)
if(_peel_missing_parts AND PEEL_PARTIAL_PACKAGE)
  set(CPACK_COMPONENTS_ALL ${_peel_built_parts})
else()
  set(CPACK_COMPONENTS_ALL ${_peel_built_parts} meta)
endif()
get_property(_peel_left_out GLOBAL PROPERTY PEEL_LEFT_OUT)
list(FILTER _peel_left_out INCLUDE REGEX "frei0r|MLT|OBS|peel-preview|man pages")
string(REPLACE ";" "; " _peel_left_out "${_peel_left_out}")
set(PEEL_PACKAGE_CHECKS ${PROJECT_BINARY_DIR}/PeelPackageChecks.cmake)
file(WRITE ${PEEL_PACKAGE_CHECKS}
    "set(PEEL_LEFT_OUT [==[${_peel_left_out}]==])\n"
    "set(PEEL_PARTIAL_PACKAGE ${PEEL_PARTIAL_PACKAGE})\n")
file(READ ${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake _peel_checks)
file(APPEND ${PEEL_PACKAGE_CHECKS} "${_peel_checks}")
set(CPACK_PROJECT_CONFIG_FILE ${PEEL_PACKAGE_CHECKS})

include(CPack)
