#pragma once
// Keeping a project's data folder out of git.
#include <QString>

namespace services {

// Whether the folder or one of its ancestors holds an entry named ".git".
bool inGitRepo(const QString& folder);
// Whether the project folder's own .gitignore already names the data folder.
bool dataDirIgnored(const QString& projectFolder);
// Appends the entry for the data folder unless it is there; false and `error` on a read
// or write failure (a .gitignore that is not UTF-8 included).
bool ignoreDataDir(const QString& projectFolder, QString* error = nullptr);

} // namespace services
