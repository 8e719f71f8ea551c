# Writing the menu entry: the Exec value that starts a program by its full path, and the
# entry file with that value in place of its Exec line.

# cf_desktop_exec(<out-var> <program>): the Exec value that runs <program> with no arguments.
# A path holding a reserved character (blank, tab, newline, " ' \ > < ~ | & ; $ * ? # ( ) `)
# is quoted, and inside the quotes " ` $ \ take a backslash; a % becomes %% so it is never
# a field code. Then the string-value escapes of the entry format apply: \ is written \\ and
# tab, newline and carriage return as \t, \n, \r.
function(cf_desktop_exec out program)
  set(value "${program}")
  string(REPLACE "%" "%%" value "${value}")
  string(ASCII 9 tab)
  string(ASCII 10 newline)
  string(ASCII 13 return)
  string(ASCII 59 semicolon)
  set(reserved " ${tab}${newline}\"'\\><~|&${semicolon}$*?#()`")
  set(quote OFF)
  string(LENGTH "${reserved}" count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${reserved}" ${i} 1 c)
    string(FIND "${value}" "${c}" at)
    if(at GREATER_EQUAL 0)
      set(quote ON)
      break()
    endif()
  endforeach()
  if(quote)
    string(REPLACE "\\" "\\\\" value "${value}")
    foreach(c "\"" "`" "$")
      string(REPLACE "${c}" "\\${c}" value "${value}")
    endforeach()
    set(value "\"${value}\"")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "${tab}" "\\t" value "${value}")
  string(REPLACE "${newline}" "\\n" value "${value}")
  string(REPLACE "${return}" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# cf_write_desktop_entry(<source> <program> <target>): writes the entry <source> to <target>
# with its Exec line replaced by one that runs <program>.
function(cf_write_desktop_entry source program target)
  cf_desktop_exec(exec "${program}")
  file(READ "${source}" entry)
  string(REGEX MATCH "\nExec=[^\n]*" line "${entry}")
  if(NOT line)
    message(FATAL_ERROR "${source} has no Exec line")
  endif()
  # A plain replace: the value may hold characters that a regular expression's
  # replacement would read as escapes.
  string(REPLACE "${line}" "\nExec=${exec}" entry "${entry}")
  file(WRITE "${target}" "${entry}")
endfunction()
