# Read by cpack before it packages (CPACK_PROJECT_CONFIG_FILE), after the
# configure step's findings above: one line and a failure instead of a
# package without a part, or one whose Depends dpkg-shlibdeps could not make.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(_peel_why "")
  if(PEEL_LEFT_OUT AND NOT PEEL_PARTIAL_PACKAGE)
    set(_peel_why "the packages would lack ${PEEL_LEFT_OUT}; configure with -DPEEL_PARTIAL_PACKAGE=ON to package only what was built")
  endif()
  foreach(_peel_program dpkg-shlibdeps:dpkg-dev file:file)
    string(REPLACE ":" ";" _peel_pair ${_peel_program})
    list(GET _peel_pair 0 _peel_name)
    list(GET _peel_pair 1 _peel_debian)
    find_program(_peel_found_${_peel_name} ${_peel_name})
    if(NOT _peel_found_${_peel_name} AND NOT _peel_why)
      set(_peel_why "${_peel_name} not found (Debian: ${_peel_debian}): the packages' Depends are made with it")
    endif()
  endforeach()
  if(_peel_why)
    # Indented: CMake prints it as one line, unwrapped.
    message(FATAL_ERROR " ${_peel_why}")
  endif()
endif()
