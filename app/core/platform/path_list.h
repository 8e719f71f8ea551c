#pragma once
// The platform's search-path conventions: list separator, program suffixes and the
// folders where the program's outside tools are usually installed.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace platform {

// ";" on Windows, ":" elsewhere.
QString pathListSeparator();

// Suffixes tried, in order, after a bare program name (".exe", ".cmd", ".bat", ".ps1", ""
// on Windows; only "" elsewhere).
QStringList programSuffixes();

// Usual install folders, in order, for the given home folder and environment. Entries
// whose variable is unset are left out; whether a folder exists is not checked here, but
// on Linux the folder of nvm's newest installed node is found by listing nvm's folder.
QStringList usualInstallDirs(const QString& home, const QProcessEnvironment& environment);

// Whether a program file is at `path` (a regular file; on Unix also executable).
bool isProgramFile(const QString& path);

} // namespace platform
