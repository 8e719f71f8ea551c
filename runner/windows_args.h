#pragma once
// Windows only: the program's arguments as UTF-8, one string per argument.
#ifdef _WIN32
#include <string>
#include <vector>

// UTF-8 of at most 32767 UTF-16 units of `text`; "" for no text and for text that is not
// valid UTF-16 (an unpaired surrogate).
std::string utf8FromUtf16(const wchar_t* text);

// The arguments after the program's path in `commandLine`, split as the system splits
// them; an argument that cannot be converted keeps its place as "". Empty when the line
// cannot be split.
std::vector<std::string> argumentsOf(const wchar_t* commandLine);

// argumentsOf the process's own command line.
std::vector<std::string> commandLineArguments();
#endif
