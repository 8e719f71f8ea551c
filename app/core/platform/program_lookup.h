#pragma once
// The one look-up of a program by name for the program itself (the tools installer, the
// real ffmpeg and ffprobe, a set round's node, the terminal opener, the doctor): the same
// cleaned search path its children get. An entry is taken only when it names a folder in
// full ("." and empty entries never) and lies in no product folder: a project opened in
// this run, or a folder that is one of them or inside one once links are resolved, so that
// a product's node_modules/.bin, .venv/bin or a link to them never lends the program a tool.
#include <QString>
#include <QStringList>

namespace platform {

// Notes a project folder opened in this run (its spelling and its real path are both kept).
void addProductFolder(const QString& folder);
// The folders noted so far.
QStringList productFolders();
// Forgets a folder noted by addProductFolder (its spellings as noted then).
void forgetProductFolder(const QString& folder);

// The full-path entries of `searchPath` that are neither one of `folders` nor inside one
// (their spelling and real paths compared), and those named in `own` wherever they are.
QString entriesOutside(const QString& searchPath, const QStringList& folders, const QStringList& own = {});
// Whether `path` is a product folder or lies inside one (real paths compared too).
bool insideProductFolder(const QString& path);

// `name` on entriesOutside(searchPath, productFolders()); a name with a folder part is taken
// as it is when a file is there. Empty when not found.
QString lookUpProgram(const QString& name, const QString& searchPath);

} // namespace platform
