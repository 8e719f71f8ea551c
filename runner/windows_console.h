#pragma once
// Windows only: the console of a program of the graphical subsystem.
#ifdef _WIN32
#include <string>

// Attaches to the parent process's console; when there is none and a debugger is
// present, opens a console of its own (attachDebugConsole).
void attachConsole();
// Allocates a console and binds standard output and error to it.
void attachDebugConsole();
// Writes UTF-8 text to standard error: as UTF-16 characters when it is a console (readable
// whatever the console's code page), as the UTF-8 bytes when it is a file or a pipe.
void writeError(const std::string& text);
#endif
