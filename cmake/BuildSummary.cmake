# One summary at the end of configuring: what will be built and what is left
# out and why. Folders add to it with peel_builds(WHAT) and
# peel_leaves_out(WHAT WHY); the package build reads the same list (PEEL_LEFT_OUT).
function(peel_builds what)
  set_property(GLOBAL APPEND PROPERTY PEEL_BUILT "${what}")
endfunction()

function(peel_leaves_out what why)
  set_property(GLOBAL APPEND PROPERTY PEEL_LEFT_OUT "${what}: ${why}")
  set_property(GLOBAL APPEND PROPERTY PEEL_LEFT_OUT_PARTS "${what}")
endfunction()

function(peel_print_summary)
  get_property(built GLOBAL PROPERTY PEEL_BUILT)
  get_property(left GLOBAL PROPERTY PEEL_LEFT_OUT)
  set(text "peel ${PROJECT_VERSION} will build:")
  foreach(line IN LISTS built)
    string(APPEND text "\n     ${line}")
  endforeach()
  if(left)
    string(APPEND text "\n   and leaves out:")
    foreach(line IN LISTS left)
      string(APPEND text "\n     ${line}")
    endforeach()
  else()
    string(APPEND text "\n   and leaves nothing out")
  endif()
  message(STATUS "${text}")
endfunction()
