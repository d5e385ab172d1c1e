# Runs morris_tables with ARGS (a list) and expects exit code CODE and MESSAGE
# in its standard error: cmake -DTOOL=... -DARGS=... -DCODE=... -DMESSAGE=... -P
execute_process(COMMAND ${TOOL} ${ARGS} RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
if(NOT result EQUAL CODE)
  message(FATAL_ERROR "morris_tables ${ARGS}: exit code ${result}, expected ${CODE}: ${error}")
endif()
string(FIND "${error}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "morris_tables ${ARGS}: '${error}' does not say '${MESSAGE}'")
endif()
