#pragma once
// Exported copies of a video in platform presets: the spec of one copy, its ffmpeg
// passes (one at constant quality, or two at a bit rate that fits a size limit) and the
// export that runs them as render jobs in a temporary folder. The copy is written to a
// hidden name beside the output and renamed over it only when the last pass is done, so
// a failed or killed export leaves the earlier copy as it was.
#include "app/services/promo/render/render_job.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace promo {

enum class ExportFit { crop, blur, pad };

struct ExportSpec {
    QString key;
    int width = 0;  // 0: the source's own size
    int height = 0;
    ExportFit fit = ExportFit::blur;
    double fps = 0;   // 0: the source's rate
    double from = 0;  // seconds cut off at the start
    double to = 0;    // source time where the copy ends; 0: the end
    double maxMb = 0; // 0: no size limit
    int crf = 20;
    int audioKbps = 160;

    struct Changes {
        std::optional<int> width, height;
        std::optional<ExportFit> fit;
        std::optional<double> fps, from, to, maxMb;
    };
    ExportSpec copyWith(const Changes& changes) const;

    // min(duration, to) when to > 0, else duration; minus from; at least 0.
    double lengthOf(double duration) const;
};

std::vector<ExportSpec> exportPresets(bool vertical);
// <setDir>/export/<vid>-<key>.mp4
QString exportPath(const QString& setDir, const QString& vid, const QString& key);
// The size limit in bytes, in the unit the bit rate is worked out in (maxMb × 8 × 1024 kbit).
qint64 exportLimitBytes(double maxMb);
// The video bit rate in kbit/s that fits the limit; 0 when it cannot be reached.
int targetVideoKbps(int audioKbps, double maxMb, double seconds);
// The rate of another last pass after one gave `size` bytes over `limit`: lowered in
// proportion, with a 10 % margin, and always below `videoKbps`; 0 below 150 kbit/s.
int lowerVideoKbps(int videoKbps, qint64 limit, qint64 size);
QString exportFilter(const ExportSpec& spec);
// The argument lists of the passes, without the program name; `videoKbps` above 0 replaces
// the rate that targetVideoKbps gives.
QList<QStringList> exportPasses(const ExportSpec& spec, const QString& source, const QString& output,
                                const QString& passLog, double duration, int videoKbps = 0);

class VideoExport {
public:
    VideoExport(ExportSpec spec, QString source, QString output, double duration, QString tag);

    // None on success, else the error ("size" when the limit cannot be met, also when the
    // copy stays above it after the last pass is run again twice).
    QCoro::Task<std::optional<QString>> run(std::function<void()> onChange = {});

    // Of all passes so far; a last pass run again counts as one more (named "3/3").
    double progress() const;
    qint64 size() const;
    RenderJobPtr job() const { return _job; }
    int pass() const { return _pass; }

private:
    QCoro::Task<std::optional<QString>> runPass(QStringList args, QString workDir, QString partial,
                                                std::function<void()> onChange);

    ExportSpec _spec;
    QString _source;
    QString _output;
    double _duration;
    QString _tag;
    RenderJobPtr _job;
    int _pass = 0;
    int _passes = 1;
};

} // namespace promo
