# Installs the menu entry CF_DESKTOP_ENTRY with its Exec line naming the installed program
# by its full path under the install prefix (quoted when the path holds a blank or quote).
set(program "${CMAKE_INSTALL_PREFIX}/bin/clipforge")
if(program MATCHES "[ \t\"\\\\`$]")
  string(REGEX REPLACE "([\"\\\\`$])" "\\\\\\1" program "${program}")
  set(program "\"${program}\"")
endif()
file(READ "${CF_DESKTOP_ENTRY}" entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=${program}" entry "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/clipforge.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
