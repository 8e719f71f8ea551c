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

// A program of the system itself by its full path, never looked up on the search path or
// in a working folder: on Windows `name` + ".exe" in the system folder (explorer in the
// Windows folder), from SystemRoot; elsewhere "/bin/" + `name` (the caller passes "sh").
QString systemProgram(const QString& name);

// The entries of a search path that name a folder in full: a relative entry ("." or
// "node_modules/.bin") would find programs in whatever folder a child works in.
QStringList absoluteEntries(const QString& searchPath);

// The program's own environment with only absoluteEntries on its search path.
QProcessEnvironment environmentWithFullPaths();

// A program given by its full path as it is; a bare name looked up on the program's search
// path by lookUpProgram (program_lookup.h); empty when not found.
QString findProgram(const QString& name);

// Starts a program detached, by its full path, in the temporary folder, with
// environmentWithFullPaths; false when it could not start.
bool startDetachedQuietly(const QString& program, const QStringList& arguments);

// Whether a program file is at `path` (a regular file; on Unix also executable).
bool isProgramFile(const QString& path);

} // namespace platform
