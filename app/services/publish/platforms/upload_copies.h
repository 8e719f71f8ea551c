#pragma once
// Copies of a video that a platform takes when the original does not fit: shrunk under
// 49 MiB for a bot, or cut as a 15-second 720×1280 story. Re-encoding runs as jobs of
// the program-wide render queue; results live in the given folder (the set's
// delivery/<platform> folder) under names of their own source (shrunkPath, storyPath)
// and are reused while they are newer than their source, as regular files reached from the
// project folder through the guarded door (support/link_guard.h). A copy is rendered under a
// temporary name and takes its own only when whole, so a cancelled or failed job leaves
// nothing that could be uploaded later.
//
// Errors: fitVideo and storyCut throw PublishError (not retryable); probeVideo gives none.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace publish {

struct VideoInfo {
    int width = 0;  // as displayed (after rotation)
    int height = 0;
    double duration = 0; // seconds from the container; 0 when it gives none
    bool operator==(const VideoInfo&) const = default;
};

class UploadCopies {
public:
    static constexpr qint64 sizeLimit = 51380224; // 49 MiB

    static QCoro::Task<std::optional<VideoInfo>> probeVideo(QString path);
    // The file itself when small enough, else a shrunk copy in `folder`. `duration` is the
    // video's length as far as the caller knows it (0: unknown).
    static QCoro::Task<QString> fitVideo(QString path, QString folder, QString tag, double duration);
    // The first 15 seconds, fitted into 720×1280 with black bars, at 30 fps.
    static QCoro::Task<QString> storyCut(QString path, QString folder, QString tag);

    // ffprobe's JSON output read as a VideoInfo; none when it lacks a video size.
    static std::optional<VideoInfo> readProbe(const QByteArray& json);
    // kbit/s of the first try: 92 % of the limit over the duration less 128 for sound,
    // at least 150.
    static int firstBitrate(double duration);
    // kbit/s of the next try after a result of `size` bytes.
    static int nextBitrate(int bitrate, qint64 size);
    // The copies' names: "<base name>-<8 hex digits of the source path's SHA-1>.mp4"
    // and "…_story.mp4", the base name shortened so that every name fits 255 bytes.
    static QString shrunkPath(const QString& source, const QString& folder);
    static QString storyPath(const QString& source, const QString& folder);
    // The folder of the copies for a platform inside a set folder, with this system's
    // separator.
    static QString deliveryFolder(const QString& setDir, const QString& platform);
};

} // namespace publish
