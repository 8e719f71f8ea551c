# Runs PROGRAM under strace on a formula that names /etc/hostname and fails when any
# system call touches that path.
execute_process(COMMAND ${STRACE} -f -e trace=%file ${PROGRAM} "\\includegraphics{/etc/hostname}" -o ${OUT}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE trace)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "exit ${code}\n${out}${trace}")
endif()
string(FIND "${trace}" "\"/etc/hostname" touched)
if(NOT touched EQUAL -1)
  message(FATAL_ERROR "a system call named /etc/hostname:\n${trace}")
endif()
string(FIND "${trace}" "execve(" ran)
if(ran EQUAL -1)
  message(FATAL_ERROR "strace recorded nothing:\n${trace}")
endif()
message(STATUS "no system call on /etc/hostname")
