#pragma once
// The program's door to ffmpeg and ffprobe outside the render queue: finding them,
// probing a file's duration and picture size, and making a poster frame beside a video.
// Every operation is asynchronous and never throws; failure gives the neutral result.
// A probe or poster process that passes its limit is ended with its whole tree.
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace promo {

struct VideoSize {
    int width = 0;
    int height = 0;
    bool operator==(const VideoSize&) const = default;
};

// Time limits of the child processes, in milliseconds.
struct MediaToolLimits {
    int probeMs = 20000;
    int posterMs = 30000;
};

// What a project's media file is opened as.
enum class MediaInput { video, audio };

class MediaTools {
public:
    // The arguments that give ffmpeg or ffprobe `path` as an input: "-format_whitelist" with
    // the plain containers of `kind` (video: mov/mp4 and matroska/webm; audio: those and the
    // plain audio formats), then "-i" and the path. A playlist, a concat list, an image
    // sequence or any other container that names further files is then refused by the
    // program ("Format not on whitelist"), never followed to another file. Every input that
    // comes from a project is given this way.
    static QStringList input(MediaInput kind, const QString& path);

    // Full paths, found on ShellEnv's composed path and kept once found.
    static QCoro::Task<std::optional<QString>> ffmpeg();
    static QCoro::Task<std::optional<QString>> ffprobe();

    // Duration in seconds; 0 when unknown.
    static QCoro::Task<double> duration(QString path, MediaToolLimits limits = {});
    // Size of the first video stream as shown (width and height swapped for a
    // quarter-turn rotation); none when unknown.
    static QCoro::Task<std::optional<VideoSize>> size(QString path, MediaToolLimits limits = {});
    // Path of a JPEG poster beside the video (kept when one exists), 640 pixels wide,
    // taken at 1.5 s for videos longer than 3 s, else at 0; empty when none was made.
    // The video must be a regular file inside `root` (the video's folder when empty),
    // reached without links, before ffmpeg is given it; the poster is written only there,
    // never through a link at its name, and whole (to a hidden name beside it, one image
    // written as one file whatever the name holds, then renamed).
    static QCoro::Task<QString> makePoster(QString videoPath, QString root = {}, MediaToolLimits limits = {});

    // The video path with the file name's own extension replaced by ".jpg".
    static QString posterPath(const QString& videoPath);
    // Forgets the found program paths.
    static void resetCache();
};

} // namespace promo
