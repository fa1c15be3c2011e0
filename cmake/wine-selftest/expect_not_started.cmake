# Runs PROGRAM through EMULATOR (a list joined with '|'), with the environment
# assignments ENV, and passes only when the runner fails the run and reports
# by name that Wine did not start the program.
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${ENV} ${emulator} "${PROGRAM}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
get_filename_component(name "${PROGRAM}" NAME)
string(REPLACE "." "\\." name_pattern "${name}")
if(code EQUAL 0)
  message(FATAL_ERROR "a program that Wine did not start passed\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NOT err MATCHES "wine-run: Wine did not start [^\n]*${name_pattern}")
  message(FATAL_ERROR "the runner did not report the start failure by name\nstdout:\n${out}\nstderr:\n${err}")
endif()
