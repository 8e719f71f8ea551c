#pragma once
// The script that swaps the program folder for the staged one after the program ended.
//
// Arguments, in this order: the program's process id, the program folder, the staged
// folder, the program file's name and the marker file. It waits for the process to end
// (CF_SWAP_TRIES looks, 200 ms apart; 300 when unset), moves the program folder to
// "<folder>.old", the staged one in its place, removes the backup and starts the program
// unless CF_NO_LAUNCH is set. When the process does not end it gives up and changes
// nothing. When a move fails it puts the old folder back, starts the old program and
// writes the marker. Values come only as arguments; folders are taken literally.
#include <QString>

namespace update {

// "swap.sh" on Linux, "swap.ps1" on Windows.
QString swapScriptName();
QString swapScriptText();
// The program and leading arguments that run the script at `path`.
QString swapScriptRunner();
QStringList swapScriptRunnerArguments(const QString& path);

} // namespace update
