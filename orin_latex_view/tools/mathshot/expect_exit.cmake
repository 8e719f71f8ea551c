# Runs PROGRAM with ARGS (separated by |) and fails unless it exits with EXPECTED.
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${arguments} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL EXPECTED)
  message(FATAL_ERROR "exit ${code}, expected ${EXPECTED}\n${out}${err}")
endif()
message(STATUS "exit ${code}: ${err}")
