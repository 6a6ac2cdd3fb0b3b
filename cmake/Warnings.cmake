# Product code builds without warnings on g++, clang and mingw-w64.
# PEEL_WERROR (set by the release, windows-i686 and asan presets) turns any
# new one into an error.
option(PEEL_WERROR "Treat warnings of the product targets as errors" OFF)
function(peel_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(PEEL_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
