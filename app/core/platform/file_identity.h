#pragma once
// Which file a path names now: two paths, or one path at two times, name the same file
// when their identities are equal (a file moved away and another put in its place differ).
#include <QString>
#include <optional>

namespace platform {

struct FileIdentity {
    quint64 device = 0;
    quint64 file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what stands at `path`, a link not followed; none when nothing does.
std::optional<FileIdentity> fileIdentity(const QString& path);
// The identity of the folder `path` reaches, links (a symbolic link, a junction, a subst
// drive) followed: one folder reached by any path or mount has one identity. None when
// nothing is there.
std::optional<FileIdentity> folderIdentity(const QString& path);

} // namespace platform
