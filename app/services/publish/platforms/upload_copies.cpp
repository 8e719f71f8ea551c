/*
 * Makes the video files a platform takes when the source is too large or of the wrong shape.
 * fitVideo and storyCut follow one path: name the copy after its source, return a ready one if it
 * is still good, otherwise render to a partial file through the render queue and rename that to
 * the final name. fitVideo also needs the video's length, from the caller or from ffprobe, because
 * the bitrate is worked out from it. The methods share no state in memory; what lasts between
 * calls is the files in the delivery folder.
 */
#include "app/services/publish/platforms/upload_copies.h"

#include "app/core/child_process.h"
#include "app/core/shell_env.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/publish/publish_errors.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "support/utf8_text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

using namespace core;
using namespace promo;

namespace publish {

using namespace std::chrono_literals;

namespace {

QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* word : list)
        out << QString::fromUtf8(word);
    return out;
}

// The project folder of a delivery folder <set>/delivery/<platform>: the root its copies are
// reached from, so no folder on the way (a linked delivery/ or set folder) leads elsewhere.
QString rootOf(const QString& folder)
{
    // Two steps up from <set>/delivery/<platform> is <set>. cleanPath works on the text alone and
    // resolves no links, so the root does not depend on where a linked folder points.
    return data::ProjectStore::projectOfSet(QDir::cleanPath(folder + QStringLiteral("/../..")));
}

// A regular file of the delivery folder reached through the door, newer than the source and,
// when a limit is given, within it.
bool reusable(const QString& target, const QString& folder, const QString& source, qint64 limit = -1)
{
    // exists() follows links and is false for a dangling one, so the link test sends such a name
    // on to the door check instead of treating it as absent.
    if (!QFileInfo::exists(target) && !support::isLink(target))
        return false;
    if (!support::regularInside(rootOf(folder), target))
        return false;
    const QFileInfo t(target);
    if (limit >= 0 && t.size() > limit)
        return false;
    // Strictly newer: a copy with the same time as its source is rendered again.
    return t.lastModified() > QFileInfo(source).lastModified();
}

QString reasonOf(const RenderJob& job)
{
    // A job that ended without an error text, such as a cancelled one, still gives the user its
    // status name.
    return job.error.isEmpty() ? renderStatusName(job.status) : job.error;
}

// Where a copy is rendered until it is whole: what a cancelled or failed job leaves is
// never taken for the copy.
constexpr QLatin1String partialEnding(".partial.mp4");

QString partialOf(const QString& target)
{
    // Drops the four characters of ".mp4", so the target must end in it, as both endings given to
    // copyPath do. "a.mp4" becomes "a.partial.mp4", still an .mp4 name from which ffmpeg picks the
    // container.
    return target.chopped(4) + partialEnding;
}

// "<base name>-<8 hex digits of the source path's SHA-1><ending>" in the folder: two
// sources of one base name (clip.webm and clip.mkv, or clips in two subfolders) get
// copies of their own. A long base name is shortened so that the copy's partial name too
// fits the 255 bytes a file name may have.
QString copyPath(const QString& source, const QString& folder, const QString& ending)
{
    const QFileInfo info(source);
    // The hash is taken of the cleaned absolute path, so different spellings of one path, such as
    // "x/../clip.mkv" and "clip.mkv", lead to the same copy.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(QDir::cleanPath(info.absoluteFilePath()).toUtf8(),
                                                                      QCryptographicHash::Sha1)
                                                 .toHex()
                                                 .left(8));
    const QString suffix = u'-' + hash + ending;
    // The partial name is 12 - 4 = 8 bytes longer than the final one. For ".mp4" the suffix takes
    // 1 + 8 + 4 = 13 bytes, which leaves 255 - 13 - 8 = 234 for the base name; for "_story.mp4" it
    // leaves 228.
    const qsizetype room = 255 - support::utf8Length(suffix) - (partialEnding.size() - 4);
    const QString base = info.completeBaseName();
    return QDir(folder).filePath((support::utf8Length(base) <= room ? base : support::cutToUtf8Bytes(base, room - 3))
                                 + suffix);
}

// Makes a delivery folder (<set>/delivery/<platform>) with no folder on the way from the
// project folder leading out of it, so ffmpeg's output cannot land elsewhere through a
// planted link.
void makeDeliveryFolder(const QString& folder)
{
    QString error;
    if (!support::confineFolder(rootOf(folder), folder, true, &error))
        throw PublishError(error);
}

// The partial file becomes the copy.
bool takePartial(const QString& partial, const QString& target)
{
    // QFile::rename does not overwrite, so an outdated copy has to go first. If the rename then
    // fails, no copy is left and the caller gets false.
    QFile::remove(target);
    return QFile::rename(partial, target);
}

// Runs one ffmpeg job in the render queue and waits for its end.
QCoro::Task<RenderJobPtr> render(QStringList args, QString folder, QString name, QString tag)
{
    RenderJobPtr job = RenderQueue::instance().submit(args, folder, name, tag);
    // The wait is taken in slices of ten minutes; a longer render goes round again, so the job is
    // handed back only once it is no longer active.
    while (job->isActive())
        co_await job->wait(600s);
    co_return job;
}

} // namespace

// Needs a first stream with a numeric width and height; without them the answer is none. A missing
// or unreadable duration is tolerated and stays 0, which fitVideo takes as unknown.
std::optional<VideoInfo> UploadCopies::readProbe(const QByteArray& json)
{
    const std::optional<support::Json> doc = support::parseJson(json);
    if (!doc || !doc->is_object())
        return std::nullopt;
    const support::Json* streams = support::jsonMember(*doc, "streams");
    if (!streams || !streams->is_array() || streams->empty() || !(*streams)[0].is_object())
        return std::nullopt;
    const support::Json& stream = (*streams)[0];
    const support::Json* w = support::jsonMember(stream, "width");
    const support::Json* h = support::jsonMember(stream, "height");
    if (!w || !h || !w->is_number() || !h->is_number())
        return std::nullopt;
    VideoInfo info;
    info.width = int(w->get<double>());
    info.height = int(h->get<double>());
    if (const support::Json* side = support::jsonMember(stream, "side_data_list"); side && side->is_array())
        for (const support::Json& entry : *side) {
            if (!entry.is_object())
                continue;
            const qint64 rotation = support::jsonInt(entry, "rotation", 0);
            // A quarter turn either way swaps the sides: 1920×1080 with rotation -90 is shown as
            // 1080×1920. A half turn keeps them.
            if (rotation == 90 || rotation == -90 || rotation == 270 || rotation == -270)
                std::swap(info.width, info.height);
        }
    if (const support::Json* format = support::jsonMember(*doc, "format")) {
        bool ok = false;
        const support::Json* d = support::jsonMember(*format, "duration");
        // The duration may come as a JSON string or as a number; both are turned into text and
        // parsed the same way.
        const QString text = !d ? QString() : d->is_string() ? support::fromStd(d->get<std::string>())
                                                              : QString::fromUtf8(support::dumpJson(*d));
        const double value = text.toDouble(&ok);
        if (ok && std::isfinite(value))
            info.duration = value;
    }
    return info;
}

QCoro::Task<std::optional<VideoInfo>> UploadCopies::probeVideo(QString path)
{
    const std::optional<QString> ffprobe = co_await MediaTools::ffprobe();
    if (!ffprobe)
        co_return std::nullopt;
    ChildSpec spec;
    spec.program = *ffprobe;
    // v:0 picks the first video stream, the one readProbe looks at, so cover art or sound tracks
    // do not stand in for it.
    spec.arguments = words({"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height:stream_side_data=rotation:format=duration", "-of", "json"})
                     + MediaTools::input(MediaInput::video, path);
    spec.workingDir = ShellEnv::quietDir();
    const MediaToolLimits limits;
    const ChildResult result = co_await ChildProcess::run(std::move(spec), limits.probeMs);
    if (!result.ok())
        co_return std::nullopt;
    co_return readProbe(result.out);
}

int UploadCopies::firstBitrate(double duration)
{
    // For 60 s: 378158448.64 / 60 / 1000 gives 6302, less 128 is 6174. For 1800 s it would be 210
    // - 128 = 82, so the floor of 150 applies and the result may exceed the limit; the later tries
    // in fitVideo deal with that. The duration must be above 0.
    return qMax(150, int(std::trunc(378158448.64 / duration / 1000)) - 128);
}

int UploadCopies::nextBitrate(int bitrate, qint64 size)
{
    // Scales the bitrate by how far the result missed, aiming at 90 % of the limit. 6174 kbit/s
    // that gave 55 MiB leads to 6174 × 49 × 0.9 / 55, cut to 4950.
    return int(std::trunc(double(bitrate) * double(sizeLimit) * 0.9 / double(size)));
}

QString UploadCopies::shrunkPath(const QString& source, const QString& folder)
{
    return copyPath(source, folder, QStringLiteral(".mp4"));
}

QString UploadCopies::storyPath(const QString& source, const QString& folder)
{
    return copyPath(source, folder, QStringLiteral("_story.mp4"));
}

QString UploadCopies::deliveryFolder(const QString& setDir, const QString& platform)
{
    // The depth matters: rootOf climbs exactly two levels from here to find the set folder.
    return QDir(setDir).filePath(QStringLiteral("delivery") + QDir::separator() + platform);
}

QCoro::Task<QString> UploadCopies::fitVideo(QString path, QString folder, QString tag, double duration)
{
    const QFileInfo source(path);
    // A file of exactly the limit still passes, and the original is then sent with no loss of
    // quality.
    if (source.size() <= sizeLimit)
        co_return path;
    const QString target = shrunkPath(path, folder);
    // Checked before the length is needed, so a ready copy can be used even where ffprobe is
    // missing. The size limit is passed in so that an oversized file under this name is not taken.
    if (reusable(target, folder, path, sizeLimit))
        co_return target;
    if (duration <= 0) {
        const std::optional<VideoInfo> info = co_await probeVideo(path);
        duration = info ? info->duration : 0;
    }
    if (duration <= 0)
        throw PublishError(l10n::tr(QStringLiteral("Ролик больше, чем принимает площадка, а длительность узнать нечем (нет ffprobe) — ужать не выйдет."),
                                    QStringLiteral("The video is larger than the platform accepts, and there is no ffprobe to learn its length — it cannot be compressed.")));
    makeDeliveryFolder(folder);
    const QString name = l10n::tr(QStringLiteral("ужать для площадки: "), QStringLiteral("compress for the platform: ")) +
                         source.fileName();
    const QString partial = partialOf(target);
    // Clears what a run that never reached its cleanup, such as a killed program, may have left.
    QFile::remove(partial);
    // Whatever ends the work, no partial file stays behind.
    struct Cleanup {
        QString file;
        ~Cleanup() { QFile::remove(file); }
    } cleanup{partial};
    // At most three renders. Each one starts again from the source, not from the previous result,
    // so encoding losses do not add up.
    int bitrate = firstBitrate(duration);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString rate = QString::number(bitrate) + u'k';
        QStringList args = MediaTools::input(MediaInput::video, path);
        // With maxrate and bufsize equal to the target rate, peaks stay close to the average, and
        // the file size follows bitrate times duration as firstBitrate assumes.
        args << words({"-c:v", "libx264", "-preset", "medium", "-b:v"}) << rate << QStringLiteral("-maxrate")
             << rate << QStringLiteral("-bufsize") << rate
             << words({"-pix_fmt", "yuv420p", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "128k"}) << partial;
        const RenderJobPtr job = co_await render(args, folder, name, tag);
        // A failed or cancelled job ends the work at once; only a finished but too large result
        // leads to another try.
        if (job->status != RenderStatus::done)
            throw PublishError(l10n::tr(QStringLiteral("Ужать ролик под предел площадки не вышло: "),
                                        QStringLiteral("Could not compress the video to the platform limit: ")) +
                               reasonOf(*job));
        const qint64 size = QFileInfo(partial).size();
        // After the rename the partial name no longer exists, so the cleanup has nothing to remove
        // and the copy stays.
        if (size <= sizeLimit && takePartial(partial, target))
            co_return target;
        bitrate = nextBitrate(bitrate, size);
        // Below 100 kbit/s it gives up early. A 150 kbit/s try that gave 80 MiB leads to 82, so no
        // further render is made.
        if (bitrate < 100)
            break;
    }
    throw PublishError(l10n::tr(QStringLiteral("Ужатый ролик всё ещё больше, чем принимает площадка."),
                                QStringLiteral("The compressed video is still larger than the platform accepts.")));
}

QCoro::Task<QString> UploadCopies::storyCut(QString path, QString folder, QString tag)
{
    const QFileInfo source(path);
    const QString target = storyPath(path, folder);
    // No size limit here: a story copy is judged by its age and place alone.
    if (reusable(target, folder, path))
        co_return target;
    makeDeliveryFolder(folder);
    const QString partial = partialOf(target);
    QFile::remove(partial);
    struct Cleanup {
        QString file;
        ~Cleanup() { QFile::remove(file); }
    } cleanup{partial};
    // Placed before the input, -t limits what is read, so ffmpeg stops after 15 seconds of the
    // source instead of decoding all of it.
    QStringList args = words({"-t", "15"}) + MediaTools::input(MediaInput::video, path);
    // The picture is scaled to fit inside the frame and then padded: 1920×1080 becomes 720×405
    // with bars above and below. setsar=1 makes the pixels square, so players do not stretch the
    // result.
    args << words({"-vf", "scale=720:1280:force_original_aspect_ratio=decrease,pad=720:1280:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1",
                   "-r", "30", "-c:v", "libx264", "-preset", "medium", "-b:v", "4000k", "-maxrate", "4000k",
                   "-bufsize", "8000k", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-c:a", "aac",
                   "-b:a", "128k"})
         << partial;
    const QString name = l10n::tr(QStringLiteral("история: "), QStringLiteral("story: ")) + source.fileName();
    const RenderJobPtr job = co_await render(args, folder, name, tag);
    // A job reported as done is not enough: the file must be there and must have taken its final
    // name.
    if (job->status == RenderStatus::done && QFileInfo::exists(partial) && takePartial(partial, target))
        co_return target;
    throw PublishError(l10n::tr(QStringLiteral("Сделать версию для истории не вышло: "),
                                QStringLiteral("Could not make the story version: ")) +
                       reasonOf(*job));
}

} // namespace publish
