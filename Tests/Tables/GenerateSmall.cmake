# Generates the small tables that the table tests share, with the tool as a
# user runs it: cmake -DTOOL=... -DDIR=... -P GenerateSmall.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
foreach(pair "3;3" "3;4" "4;4")
  execute_process(COMMAND ${TOOL} generate --dir ${DIR} --pair ${pair} --threads 4
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "morris_tables generate --pair ${pair} failed: ${result}")
  endif()
endforeach()
execute_process(COMMAND ${TOOL} check --dir ${DIR} --threads 4 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "morris_tables check failed: ${result}")
endif()
# The placing phase of a start of three pieces each, over them.
foreach(command "place;--start;3" "check-placing")
  execute_process(COMMAND ${TOOL} ${command} --dir ${DIR} --threads 4 RESULT_VARIABLE result
                  OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "morris_tables ${command} failed: ${result}")
  endif()
endforeach()
