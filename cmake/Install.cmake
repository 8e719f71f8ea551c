# `cmake --install build --prefix P` lays the program out as an installed copy:
#   P/lib/clipforge/clipforge            the runner
#   P/lib/clipforge/data/libapp.so       the application it loads (its assets are compiled in)
#   P/bin/clipforge                      a link to the runner
#   P/share/applications/clipforge.desktop and the icon in the hicolor theme
set(CF_PROGRAM_DIR lib/clipforge)

# The installed program and library are stripped: their debug information stays in the build.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
install(TARGETS clipforge RUNTIME DESTINATION ${CF_PROGRAM_DIR})
install(TARGETS app LIBRARY DESTINATION ${CF_PROGRAM_DIR}/data)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icon/icon.png
  DESTINATION share/icons/hicolor/256x256/apps RENAME clipforge.png)
# The menu entry names the installed program by its full path, so any prefix works.
install(CODE "set(CF_DESKTOP_ENTRY \"${CMAKE_SOURCE_DIR}/scripts/clipforge.desktop\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK ../${CF_PROGRAM_DIR}/clipforge \"\${bin}/clipforge\" SYMBOLIC)
")
