# Fails when the library refers to a process-wide DPI awareness call: a
# plug-in must leave the host's awareness alone (Wine's processes are already
# per-monitor aware, so a window test cannot see such a call).
#   cmake -DNM=... -DLIBRARY=... -P no_process_dpi.cmake
execute_process(COMMAND "${NM}" -u "${LIBRARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
if(NOT symbols MATCHES "SetThreadDpiAwarenessContext")
  message(FATAL_ERROR "expected the thread DPI awareness call in ${LIBRARY}")
endif()
if(symbols MATCHES "SetProcessDpiAwareness|SetProcessDPIAware")
  message(FATAL_ERROR "${LIBRARY} changes the process-wide DPI awareness")
endif()
