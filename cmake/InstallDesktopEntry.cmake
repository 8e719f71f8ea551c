# Installs the menu entry CF_DESKTOP_ENTRY with its Exec line naming the installed program
# by its full path under the install prefix.
include(${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cmake)
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/clipforge.desktop")
message(STATUS "Installing: ${target}")
cf_write_desktop_entry("${CF_DESKTOP_ENTRY}" "${CMAKE_INSTALL_PREFIX}/bin/clipforge" "${target}")
