# cmake -DGLSL=glsl/peel.glsl -DTEMPLATE=obs/data/peel.effect.in -DOUT=peel.effect -P make_effect.cmake
# The OBS effect of the GLSL transition: GLSL's vector types in OBS's names
# and each `const float NAME = VALUE;` written in place of NAME (the names
# are no prefix of another), the rest as it stands.
file(READ ${GLSL} glsl)
# (Matched without their semicolons, which would split CMake's list.)
string(REGEX MATCHALL "const float [A-Za-z]+ = [-0-9.e]+" constants "${glsl}")
if(NOT constants)
  message(FATAL_ERROR "${GLSL}: no constants found")
endif()
foreach(line IN LISTS constants)
  string(REGEX REPLACE "const float ([A-Za-z]+) = ([-0-9.e]+)" "\\1" name "${line}")
  string(REGEX REPLACE "const float ([A-Za-z]+) = ([-0-9.e]+)" "\\2" value "${line}")
  string(REPLACE "${line};" "" glsl "${glsl}")
  string(REPLACE "${name}" "(${value})" glsl "${glsl}")
endforeach()
foreach(n 2 3 4)
  string(REPLACE "vec${n}" "float${n}" glsl "${glsl}")
endforeach()
file(READ ${TEMPLATE} effect)
string(REPLACE "@PEEL_TRANSITION@" "${glsl}" effect "${effect}")
file(WRITE ${OUT} "${effect}")
