# Fails unless every function that OBJECTS define for the linker is one of
# the AVX2 loops (Engine::run_frames_wide). Data (tables) may be shared.
execute_process(COMMAND ${NM} --defined-only -g -C ${OBJECTS}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${OBJECTS}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(foreign "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>": T, W and i are functions.
  if(line MATCHES "^[0-9a-fA-F]+ [TWi] (.*)$")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "Engine::run_frames_wide<")
      string(APPEND foreign "\n  ${name}")
    endif()
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "the AVX2 loop's object defines functions that baseline callers could bind to:${foreign}")
endif()
file(TOUCH ${STAMP})
