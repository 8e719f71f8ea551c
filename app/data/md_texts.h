#pragma once
// The per-video Markdown text file: title, tags, pinned comment and hook in a front
// matter block, the description as the body and one section per platform post.
#include "app/models/set_video.h"

#include <QString>
#include <optional>

namespace data {

class MdTexts {
public:
    // <textsDir>/<set id>/<video id>.md; empty when either id is not one file name
    // (support::isOneName), which write() refuses and read() takes as a missing file.
    static QString fileFor(const QString& textsDir, const QString& setId, const QString& vid);
    static QString render(const models::SetVideo& video);
    // Writes the file whole (through a temporary file); false and `error` on failure,
    // the old file then stays as it was. The texts folder lies in a project's data folder:
    // no folder between the project folder and the file may lead outside the project.
    static bool write(const QString& textsDir, const models::SetVideo& video, QString* error = nullptr);
    // The video with its texts from the file; none when the file is missing, unreadable
    // or not UTF-8. A file too large or not UTF-8 is set aside (support::setAside), so
    // the write that follows loses nothing of it.
    static std::optional<models::SetVideo> read(const QString& textsDir, const models::SetVideo& video);
    // The video with title, tags, pinned comment, hook, description and posts from `text`.
    static models::SetVideo parse(const QString& text, const models::SetVideo& video);

    // A platform key in the form the marker lines accept: lower case, white space removed,
    // any other character outside a-z, 0-9, "_" and "-" replaced by "_" ("vk video" gives
    // "vkvideo"). Empty when nothing is left.
    static QString postKey(const QString& key);

    static QString escape(const QString& value);
    static QString unescape(const QString& value);
};

} // namespace data
