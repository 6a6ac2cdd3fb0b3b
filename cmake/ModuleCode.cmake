# Code that ends up in the Windows module: no exceptions and no RTTI, so no
# exception can cross an export and nothing of the C++ runtime's exception
# machinery (which allocates at load) is linked in.
function(peel_module_code target)
  if(WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  endif()
endfunction()
