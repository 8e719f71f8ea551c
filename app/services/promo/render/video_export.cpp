/*
 * Turns an export spec into ffmpeg argument lists and runs them as jobs of the shared render
 * queue. Size, fit and frame rate become the filter chain, while the size limit decides between
 * one constant-quality pass and two passes at a computed bit rate. A run checks that the limit is
 * reachable and the paths stay inside the project, then awaits its passes one after another, all
 * writing to a partial file. That file replaces the output only after the last pass and, with a
 * limit, after its size fits. The pass counters steer job names, job outputs and progress, so they
 * must be set before a pass is submitted.
 */
#include "app/services/promo/render/video_export.h"

#include "app/data/project_store.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/services/promo/render/partial_files.h"
#include "app/services/promo/render/render_queue.h"
#include "support/link_guard.h"
#include "support/number_text.h"
#include "support/regex.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>

namespace promo {

namespace {

// Seconds rounded to whole milliseconds, always with a fraction: 2.0, 1.25.
QString sec(double value)
{
    return support::doubleToString(std::round(value * 1000) / 1000);
}

QString kbit(qint64 value) { return QString::number(value) + u'k'; }

} // namespace

ExportSpec ExportSpec::copyWith(const Changes& c) const
{
    // Key, crf and audio bit rate have no field in Changes, so they carry over from this spec.
    ExportSpec s = *this;
    s.width = c.width.value_or(width);
    s.height = c.height.value_or(height);
    s.fit = c.fit.value_or(fit);
    s.fps = c.fps.value_or(fps);
    s.from = c.from.value_or(from);
    s.to = c.to.value_or(to);
    s.maxMb = c.maxMb.value_or(maxMb);
    return s;
}

double ExportSpec::lengthOf(double duration) const
{
    // An end past the video's length is cut to it. With a duration of 90, from 10 and to 60 the
    // copy lasts 50 s; a start beyond the end gives 0, which a size-limited export refuses.
    const double end = to > 0 ? std::min(duration, to) : duration;
    return std::max(0.0, end - from);
}

std::vector<ExportSpec> exportPresets(bool vertical)
{
    auto preset = [](QString key, int w, int h, double to, double maxMb, int crf, int audio) {
        ExportSpec s;
        s.key = std::move(key);
        s.width = w;
        s.height = h;
        s.to = to;
        s.maxMb = maxMb;
        s.crf = crf;
        s.audioKbps = audio;
        return s;
    };
    // Presets with a size limit are encoded by bit rate, so their crf counts only once the limit
    // is changed to 0.
    return {
        preset("youtube", vertical ? 1080 : 1920, vertical ? 1920 : 1080, 0, 0, 18, 192),
        preset("shorts", 1080, 1920, 60, 0, 19, 160),
        preset("square", 1080, 1080, 0, 0, 20, 160),
        preset("feed", 1080, 1350, 0, 0, 20, 160),
        preset("telegram", vertical ? 720 : 1280, vertical ? 1280 : 720, 0, 50, 23, 128),
        preset("size", 0, 0, 0, 25, 20, 160),
        preset("custom", 0, 0, 0, 0, 20, 160),
    };
}

QString exportPath(const QString& setDir, const QString& vid, const QString& key)
{
    return QDir(setDir).filePath(QStringLiteral("export/") + vid + u'-' + key + QStringLiteral(".mp4"));
}

qint64 exportLimitBytes(double maxMb)
{
    return qint64(std::floor(maxMb * 1024 * 1000));
}

int targetVideoKbps(int audioKbps, double maxMb, double seconds)
{
    if (!(seconds > 0))
        return 0;
    // The limit spread over the seconds, less 3 % held back and the audio. For 25 MB, 60 s and 160
    // kbit/s audio: 204800 × 0.97 / 60 − 160 gives 3150.
    const double rate = std::floor(maxMb * 8 * 1024 * 0.97 / seconds - audioKbps);
    return rate < 150 ? 0 : int(rate);
}

int lowerVideoKbps(int videoKbps, qint64 limit, qint64 size)
{
    if (size <= 0)
        return 0;
    // A pass at 3150 kbit/s that gave 30,000,000 bytes against a limit of 25,600,000 is followed
    // by one at 2419.
    const double rate = std::floor(double(videoKbps) * double(limit) * 0.9 / double(size));
    return rate < 150 ? 0 : int(std::min(rate, double(videoKbps - 1)));
}

QString exportFilter(const ExportSpec& spec)
{
    QStringList parts;
    if (spec.fps > 0)
        parts << QStringLiteral("fps=") + support::numberToString(spec.fps);
    if (spec.width < 1 || spec.height < 1) {
        // One missing dimension is enough to keep the source's size, and the fit is then ignored.
        // Sides are rounded down to even numbers, 1919x1081 to 1918x1080, because yuv420p encoding
        // with libx264 needs them even.
        parts << QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2");
    } else {
        const QString w = QString::number(spec.width);
        const QString h = QString::number(spec.height);
        const QString wh = w + u':' + h;
        switch (spec.fit) {
        case ExportFit::crop:
            // Scales until the frame covers the target, then cuts the overhang equally from both
            // sides.
            parts << "scale=" + wh + ":force_original_aspect_ratio=increase,crop=" + wh;
            break;
        case ExportFit::blur:
            // The frame is used twice: one copy covers the target, blurred and slightly darkened,
            // and the other is fitted whole and centred over it.
            parts << "split=2[bg][fg];[bg]scale=" + wh + ":force_original_aspect_ratio=increase,crop=" + wh
                    + ",gblur=sigma=40,eq=brightness=-0.06[bb];[fg]scale=" + wh
                    + ":force_original_aspect_ratio=decrease[ff];[bb][ff]overlay=(W-w)/2:(H-h)/2";
            break;
        case ExportFit::pad:
            parts << "scale=" + wh + ":force_original_aspect_ratio=decrease,pad=" + wh
                    + ":(ow-iw)/2:(oh-ih)/2:color=black";
            break;
        }
        parts << QStringLiteral("setsar=1");
    }
    // The high profile set in exportPasses cannot hold 4:2:2 or 4:4:4 video, so such sources are
    // converted here.
    parts << QStringLiteral("format=yuv420p");
    return parts.join(u',');
}

QList<QStringList> exportPasses(const ExportSpec& spec, const QString& source, const QString& output,
                                const QString& passLog, double duration, int videoKbps)
{
    const double len = spec.lengthOf(duration);
    QStringList input;
    if (spec.from > 0)
        input << "-ss" << sec(spec.from);
    input << MediaTools::input(MediaInput::video, source);
    // A length, not an end position: from 10 and to 60 give -ss 10.0 and -t 50.0.
    if (spec.to > 0 || spec.from > 0)
        input << "-t" << sec(len);
    const QStringList video{"-map", "0:v:0", "-vf", exportFilter(spec), "-c:v", "libx264",
                            "-preset", "medium", "-profile:v", "high"};
    // The question mark makes the audio stream optional, so a silent video still exports.
    const QStringList audio{"-map", "0:a:0?", "-c:a", "aac", "-b:a", kbit(spec.audioKbps), "-ar", "48000"};
    const QStringList out{"-movflags", "+faststart", output};
    if (!(spec.maxMb > 0))
        return {input + video + QStringList{"-crf", QString::number(spec.crf)} + audio + out};
    const qint64 rate = videoKbps > 0 ? videoKbps : len > 0 ? targetVideoKbps(spec.audioKbps, spec.maxMb, len) : 0;
    const QStringList ratePart{"-b:v", kbit(rate), "-maxrate", kbit(std::llround(rate * 1.5)), "-bufsize",
                               kbit(rate * 2)};
    // The first pass only fills the log and discards its picture. Both passes share input, filter
    // and rate, since the second relies on the log matching its frames.
    return {input + video + ratePart + QStringList{"-pass", "1", "-passlogfile", passLog, "-an", "-f", "null", "-"},
            input + video + ratePart + QStringList{"-pass", "2", "-passlogfile", passLog} + audio + out};
}

VideoExport::VideoExport(ExportSpec spec, QString source, QString output, double duration, QString tag)
    : _spec(std::move(spec)), _source(std::move(source)), _output(std::move(output)), _duration(duration),
      _tag(std::move(tag))
{
}

QCoro::Task<std::optional<QString>> VideoExport::run(std::function<void()> onChange)
{
    const double len = _spec.lengthOf(_duration);
    if (_spec.maxMb > 0 && targetVideoKbps(_spec.audioKbps, _spec.maxMb, len) == 0)
        co_return QStringLiteral("size");
    // The output's folder (<set>/export) is made with no folder on the way from the project
    // folder leading out of it, and the source must be a regular file of the set, so that
    // ffmpeg neither reads nor writes elsewhere through a planted link.
    const QString folder = QFileInfo(_output).absolutePath();
    // The set folder is derived from the output, which must therefore lie directly in a subfolder
    // of the set, as exportPath builds it.
    const QString setDir = QDir::cleanPath(folder + QStringLiteral("/.."));
    const QString root = data::ProjectStore::projectOfSet(setDir);
    QString refused;
    if (!support::confineFolder(root, folder, true, &refused)
        || setFileOf(setDir, _source, SetFileKind::any, &refused).isEmpty())
        co_return refused;
    // Holds the two-pass log, so it must live until the repeated last passes are over too.
    QTemporaryDir temp(QDir(QDir::tempPath()).filePath(QStringLiteral("cf-export-XXXXXX")));
    if (!temp.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    temp.setAutoRemove(true); // removed with its contents whatever happens below

    // The last pass writes beside the output; the earlier copy stays until it is whole.
    partial_files::removeUnfinished({_output}, {}, root);
    const QString partial = partial_files::of(_output);
    if (support::isLink(partial) || support::isLink(_output))
        co_return QStringLiteral("%1 is a link").arg(QDir::toNativeSeparators(support::isLink(partial) ? partial : _output));
    const QString passLog = temp.filePath(QStringLiteral("pass"));
    const QList<QStringList> passes = exportPasses(_spec, _source, partial, passLog, _duration);
    _passes = int(passes.size());
    for (int i = 0; i < _passes; ++i) {
        _pass = i + 1;
        const std::optional<QString> failed = co_await runPass(passes[i], temp.path(), partial, onChange);
        if (failed) {
            QFile::remove(partial);
            co_return failed;
        }
    }
    // Two-pass rate control can overshoot a short clip, more so with many encoder threads:
    // the last pass runs again, from the same first-pass log, at a rate lowered in
    // proportion to the overshoot, at most twice.
    if (_spec.maxMb > 0) {
        const qint64 limit = exportLimitBytes(_spec.maxMb);
        int rate = targetVideoKbps(_spec.audioKbps, _spec.maxMb, len);
        for (int again = 0; QFileInfo(partial).size() > limit; ++again) {
            // The first two rounds lower the rate further each time; a third finding the copy
            // still too big gives up.
            rate = again < 2 ? lowerVideoKbps(rate, limit, QFileInfo(partial).size()) : 0;
            if (rate == 0) {
                QFile::remove(partial);
                co_return QStringLiteral("size");
            }
            const QStringList last = exportPasses(_spec, _source, partial, passLog, _duration, rate).last();
            // Raising both counters together keeps them equal, so runPass still treats this as the
            // last pass and names the partial file as the job's output.
            _pass = ++_passes; // a pass of its own in the name and the progress
            const std::optional<QString> failed = co_await runPass(last, temp.path(), partial, onChange);
            if (failed) {
                QFile::remove(partial);
                co_return failed;
            }
        }
    }
    QString error;
    if (!support::regularInside(root, partial, &error) || !support::replaceFile(partial, _output, &error)) {
        QFile::remove(partial);
        co_return error;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> VideoExport::runPass(QStringList args, QString workDir, QString partial,
                                                        std::function<void()> onChange)
{
    RenderSubmitOptions options;
    options.output = _pass == _passes ? partial : QString();
    options.timeout = std::chrono::seconds(7200);
    const QString name = QStringLiteral("export ") + QFileInfo(_output).fileName()
        + (_passes > 1 ? QStringLiteral(" (%1/%2)").arg(_pass).arg(_passes) : QString());
    _job = RenderQueue::instance().submit(std::move(args), workDir, name, _tag, std::move(options));
    if (onChange)
        onChange();
    const RenderJobPtr job = _job;
    // A wait may end after its 600 s with the job still active, so the status decides, not the
    // wait.
    while (job->isActive())
        co_await job->wait(std::chrono::seconds(600));
    if (job->status == RenderStatus::done)
        co_return std::nullopt;
    co_return job->error.isEmpty() ? renderStatusName(job->status) : job->error;
}

double VideoExport::progress() const
{
    if (!_job)
        return 0;
    switch (_job->status) {
    case RenderStatus::done: return double(_pass) / _passes;
    case RenderStatus::failed:
    case RenderStatus::canceled: return 0;
    default: break;
    }
    static const support::Regex hms(QStringLiteral("(\\d+):(\\d+):([\\d.]+)"));
    const double len = _spec.lengthOf(_duration);
    const auto m = hms.match(_job->time);
    if (!m.hasMatch() || !(len > 0))
        return double(_pass - 1) / _passes;
    const double t = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
    // Finished passes plus the current one's share: 25 s into a 50 s copy on pass 2 of 2 gives
    // 0.75. A repeated pass raises the divisor, so the value falls back from 1 to about 2/3.
    return (_pass - 1 + std::min(std::max(t / len, 0.0), 1.0)) / _passes;
}

qint64 VideoExport::size() const
{
    // Looks at the finished copy, not the partial one, so during a run this is still the earlier
    // copy's size.
    const QFileInfo info(_output);
    return info.exists() ? info.size() : 0;
}

} // namespace promo
