/*
 * Runs ffprobe and ffmpeg as child processes to read a video's duration and shown size and to cut
 * one poster frame from it. Each operation takes the program's path from a shared cache, builds
 * its arguments around input() and starts the child through runQuiet(), which carries the time
 * limit. A missing program, a missing file, a timeout or unreadable output all end in the neutral
 * result. makePoster() also relies on duration() to choose the frame's time.
 */
#include "app/services/promo/media/media_tools.h"

#include "app/core/child_process.h"
#include "app/core/platform/program_lookup.h"
#include "app/core/shell_env.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

using namespace core;

namespace promo {

namespace {

// An empty slot means not found so far, and lookup() searches again on the next call.
struct Cache {
    std::optional<QString> ffmpeg;
    std::optional<QString> ffprobe;
};

Cache& cache()
{
    static Cache c;
    return c;
}

// Only a hit is kept, so a program installed during the run is found by a later call. A kept path
// is not checked against the disk again.
std::optional<QString> lookup(std::optional<QString>& slot, const QString& name)
{
    // A project opened since the last look-up may hold what was found then.
    if (!slot || platform::insideProductFolder(*slot))
        slot = ShellEnv::whichNow(name);
    return slot;
}

// Built outside the coroutines: GCC 12 rejects braced lists of literals inside them.
QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* word : list)
        out << QString::fromUtf8(word);
    return out;
}

// The parameters are taken by value because the coroutine outlives the caller's temporaries while
// it is suspended. The child runs in ShellEnv::quietDir(), so a relative media path would be
// resolved from there and not from this process's folder.
QCoro::Task<ChildResult> runQuiet(QString program, QStringList arguments, int limitMs)
{
    ChildSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    spec.workingDir = ShellEnv::quietDir();
    spec.environment = QProcessEnvironment::systemEnvironment();
    co_return co_await ChildProcess::run(std::move(spec), limitMs);
}

} // namespace

QStringList MediaTools::input(MediaInput kind, const QString& path)
{
    // Demuxer names as ffmpeg knows them: "mov" is mov/mp4/m4a/3gp, "matroska" is mkv/webm.
    const QString formats = kind == MediaInput::video ? QStringLiteral("mov,matroska")
                                                      : QStringLiteral("mov,matroska,mp3,wav,ogg,flac,aac");
    // The whitelist has to stand before "-i", since ffmpeg applies an option to the input that
    // follows it.
    return {QStringLiteral("-format_whitelist"), formats, QStringLiteral("-i"), path};
}

void MediaTools::resetCache()
{
    cache() = {};
}

QCoro::Task<std::optional<QString>> MediaTools::ffmpeg()
{
    co_return lookup(cache().ffmpeg, QStringLiteral("ffmpeg"));
}

QCoro::Task<std::optional<QString>> MediaTools::ffprobe()
{
    co_return lookup(cache().ffprobe, QStringLiteral("ffprobe"));
}

QCoro::Task<double> MediaTools::duration(QString path, MediaToolLimits limits)
{
    const std::optional<QString> probe = co_await ffprobe();
    if (!probe || path.isEmpty() || !QFileInfo::exists(path))
        co_return 0.0;
    // "csv=p=0" drops the section name, so the output is the bare number, such as "2.9".
    const QStringList arguments =
        words({"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0"}) + input(MediaInput::video, path);
    const ChildResult result = co_await runQuiet(*probe, arguments, limits.probeMs);
    if (!result.started || result.timedOut)
        co_return 0.0;
    bool ok = false;
    const double seconds = QString::fromUtf8(result.out).trimmed().toDouble(&ok);
    co_return ok && std::isfinite(seconds) ? seconds : 0.0;
}

QCoro::Task<std::optional<VideoSize>> MediaTools::size(QString path, MediaToolLimits limits)
{
    const std::optional<QString> probe = co_await ffprobe();
    if (!probe || path.isEmpty() || !QFileInfo::exists(path))
        co_return std::nullopt;
    const QStringList arguments = words({"-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=width,height:stream_side_data=rotation", "-of", "json"})
                                  + input(MediaInput::video, path);
    const ChildResult result = co_await runQuiet(*probe, arguments, limits.probeMs);
    if (!result.started || result.timedOut)
        co_return std::nullopt;
    const std::optional<support::Json> json = support::parseJson(result.out);
    if (!json || !json->is_object() || !json->contains("streams") || !(*json)["streams"].is_array()
        || (*json)["streams"].empty())
        co_return std::nullopt;
    const support::Json& stream = (*json)["streams"][0];
    // A missing width or height reads as 0 and is turned away by the check below.
    const qint64 width = support::jsonInt(stream, "width", 0);
    const qint64 height = support::jsonInt(stream, "height", 0);
    if (width <= 0 || height <= 0)
        co_return std::nullopt;
    double rotation = 0;
    if (stream.contains("side_data_list") && stream["side_data_list"].is_array())
        for (const support::Json& side : stream["side_data_list"])
            if (side.is_object() && side.contains("rotation"))
                rotation = support::jsonNumber(side, "rotation", 0);
    // The sign does not matter and a half turn keeps the shape: -90 and 270 both leave 90 and swap
    // the sides, while 180 leaves 0. Rounding first lets a value such as 89.99 count as 90.
    const bool quarterTurn = std::lround(std::abs(rotation)) % 180 == 90;
    co_return quarterTurn ? VideoSize{int(height), int(width)} : VideoSize{int(width), int(height)};
}

QString MediaTools::posterPath(const QString& videoPath)
{
    // Both separators are looked for, so a dot in a folder name is not taken for an extension. In
    // "/v/set.v2/clip" the last dot is at 6 and the name starts at 10, so ".jpg" is appended. A
    // dot that starts the name, as in "/v/.hidden", is treated the same way.
    const qsizetype slash = std::max(videoPath.lastIndexOf(u'/'), videoPath.lastIndexOf(u'\\'));
    const qsizetype nameStart = slash + 1;
    const qsizetype dot = videoPath.lastIndexOf(u'.');
    if (dot <= nameStart)
        return videoPath + QStringLiteral(".jpg");
    return videoPath.left(dot) + QStringLiteral(".jpg");
}

QCoro::Task<QString> MediaTools::makePoster(QString videoPath, QString root, MediaToolLimits limits)
{
    const std::optional<QString> program = co_await ffmpeg();
    if (!program || videoPath.isEmpty() || !QFileInfo::exists(videoPath))
        co_return QString();
    if (root.isEmpty())
        root = QFileInfo(videoPath).absolutePath();
    const QString poster = posterPath(videoPath);
    // These checks come before duration() hands the video to ffprobe and before anything is
    // removed or written.
    if (!support::regularInside(root, videoPath) || !support::confineFolder(root, QFileInfo(poster).absolutePath(), false))
        co_return QString();
    // ffmpeg would write through a link standing at the poster's name, even a dangling one.
    if (support::isLink(poster))
        co_return QString();
    // An existing poster is answered without running ffmpeg and without comparing its age with the
    // video's.
    if (QFileInfo::exists(poster))
        co_return support::regularInside(root, poster) ? poster : QString();
    // ffmpeg writes to a hidden name beside the poster (as renders do, partial_files.h), renamed
    // over the poster's name only when whole: a run killed meanwhile leaves no half-written
    // frame to pass for a poster later. What stands there from an earlier run goes first.
    // The hidden name holds no "%" (ffmpeg's image writer reads one as a frame number), and
    // "-update 1" writes the one image to the name as given.
    const QFileInfo info(poster);
    // A poster "50%d.jpg" is first written as ".50_d.tmp.jpg".
    const QString base = info.completeBaseName().replace(u'%', u'_');
    const QString partial = info.dir().filePath(u'.' + base + QStringLiteral(".tmp.jpg"));
    // Were a leftover to stay, a run that exits with 0 but writes nothing would have it accepted
    // as the new frame below.
    QFile::remove(partial);
    const double seconds = co_await duration(videoPath);
    // An unknown duration arrives as 0 and so takes the first frame, as does a clip of exactly 3
    // s.
    const QString seek = seconds > 3 ? QStringLiteral("1.5") : QStringLiteral("0");
    // "-ss" before the input makes ffmpeg seek in the file instead of decoding up to that time.
    // The height -2 keeps the proportions and is made even: 240x320 becomes 640x854.
    const QStringList arguments = words({"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-ss"}) << seek
                                  << input(MediaInput::video, videoPath)
                                  << words({"-frames:v", "1", "-vf", "scale=640:-2", "-q:v", "4", "-update", "1"})
                                  << partial;
    const ChildResult result = co_await runQuiet(*program, arguments, limits.posterMs);
    // The order matters: ffmpeg can exit with 0 and leave no file, so the partial is checked
    // before it replaces anything.
    if (!result.ok() || !support::regularInside(root, partial) || !support::replaceFile(partial, poster)) {
        QFile::remove(partial);
        co_return QString();
    }
    co_return poster;
}

} // namespace promo
