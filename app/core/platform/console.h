#pragma once
// Command lines for the system's shell: running an install command to its end, and a
// terminal window that runs a command and stays open for the user.
//
// Linux: `/bin/sh -c <line>`; the terminal is $CF_TERMINAL, else x-terminal-emulator, given
// `-e sh -c "<line>; exec sh"`. Windows: `cmd /c <line>` and `cmd /c start cmd /k <line>`,
// cmd by its full path in the system folder.
#include "app/core/platform/system_open.h"

#include <QString>

namespace platform {

// The program and arguments that run `line` through the system's shell.
SystemCommand shellCommand(const QString& line);

// The program and arguments that open a terminal window running `line`, left open.
SystemCommand terminalCommand(const QString& line);

// Starts terminalCommand(line) detached (startDetachedQuietly: its program by its full path,
// in the temporary folder). Failures are logged, never passed on.
void openTerminal(const QString& line);

} // namespace platform
