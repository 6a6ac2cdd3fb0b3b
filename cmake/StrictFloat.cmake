# Frames must be bit-exact on every compiler and target: IEEE double in the
# order written, no contraction into FMA, no fast-math, SSE2 rather than x87
# on 32-bit x86. -fno-math-errno changes no result: it lets sqrt be the one
# correctly rounded instruction everywhere instead of a call into the C
# library for negative inputs (an x87 routine in mingw's). Target options
# come after CMAKE_CXX_FLAGS, so they win over whatever a user adds there.
function(peel_strict_float target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -ffp-contract=off -fno-fast-math -fno-unsafe-math-optimizations
      -fno-associative-math -fno-reciprocal-math -fno-finite-math-only
      -fsigned-zeros -ftrapping-math -fno-math-errno)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  endif()
endfunction()
