#pragma once
// Re-rendering a video from its edited recipe with `framegrab rebuild` as a render job,
// bringing the video's record and the set's manifest up to date afterwards, and the
// earlier renderings that framegrab keeps as versions.
#include "app/core/child_process.h"
#include "app/core/shell_env.h"
#include "app/models/set_video.h"
#include "app/models/video_set.h"
#include "app/services/promo/recipe/recipe.h"
#include "app/services/promo/render/render_job.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace data {
class ProjectStore;
} // namespace data

namespace promo {

// One earlier rendering as framegrab lists it.
struct RecipeVersion {
    QString name; // the handle restore takes
    QDateTime at;
    qint64 size = 0; // bytes

    bool operator==(const RecipeVersion&) const = default;
};

class VideoEdit {
public:
    // framegrab.mjs in the tools folder.
    static QString framegrab();
    // CF_OUT, CF_PROJECT, CF_REAL_FFMPEG and CF_REAL_FFPROBE for every framegrab run.
    static QCoro::Task<core::EnvMap> env(QString projectPath, QString setDir);
    // "edit:<set id>/<vid>".
    static QString tagOf(const models::SetVideo& video);

    // Installs the node tools and looks up node; none when there is no node.
    static QCoro::Task<std::optional<QString>> findNode();
    // `node framegrab.mjs <args>` in the project folder with the tool environment; none
    // when there is no node.
    static QCoro::Task<std::optional<core::ChildSpec>> framegrabSpec(QString projectPath, QString setDir, QStringList args);

    // Submits the re-render; none (nothing submitted) when node cannot be found. The
    // record and manifest are brought up to date once the job is done. The set must still
    // be in the store and its project folder in place (ProjectStore::requireSet), and no
    // other window may be rendering the video: each throws its reason.
    static QCoro::Task<RenderJobPtr> rebuild(data::ProjectStore& store, QString projectPath, models::VideoSet set,
                                             models::SetVideo video, Recipe recipe);
    // Updates the record (file, poster, duration) and the manifest from the rendered
    // files; returns the saved record.
    static QCoro::Task<models::SetVideo> afterRebuild(data::ProjectStore& store, models::VideoSet set, models::SetVideo video,
                                                      Recipe recipe);
    // Catches up with a render whose after-work never ran (the program ended between the
    // two): when the recipe's output is newer than the set's manifest.json and no job of
    // the set is under way, does what afterRebuild does. The saved record, or none when
    // there was nothing to do. Called at start-up and when the video's pane opens.
    static QCoro::Task<std::optional<models::SetVideo>> repairAfterRender(data::ProjectStore& store, models::VideoSet set,
                                                                           models::SetVideo video);
    // What a re-render of the video writes (its recipe's output and poster); none without a
    // readable recipe.
    static QStringList renderTargets(const QString& setDir, const models::SetVideo& video);
    // For every video of the project's sets: removeUnfinished (with the render's own
    // targets), then repairAfterRender; a store error is thrown.
    static QCoro::Task<void> repairProject(QString projectPath);
    // Completes when the job's after-work has ended; at once for a job without one.
    static QCoro::Task<void> settled(RenderJobPtr job);
    // The newest queued or running job with the video's edit tag.
    static RenderJobPtr activeJob(const models::SetVideo& video);
    // Fraction done (0..1) from the job's newest "rebuild: <done> of <total> s" line.
    static double progressOf(const RenderJob& job);

    // The recipe must be a regular file of the set, reached without links, as for rebuild:
    // else versions answers none and restore the refusal.
    static QCoro::Task<QList<RecipeVersion>> versions(QString projectPath, QString setDir, models::SetVideo video);
    // None on success, else a one-line error. framegrab sets the current rendering aside
    // as a version with the recipe it was rendered from; the recipe file as it is now is
    // kept as a version too whenever it differs from that one (saved, or changed outside,
    // since the render), its path in `kept`. When it cannot be kept nothing is restored.
    static QCoro::Task<std::optional<QString>> restore(QString projectPath, QString setDir, models::SetVideo video,
                                                       QString name, QString* kept = nullptr);

    // The lock a re-render holds in the video's recipe folder from its start to the end of
    // its after-work, so that another window or copy of the program neither renders the
    // video into the same temporary files meanwhile nor removes them as unfinished.
    static QString renderLockPath(const models::SetVideo& video);
    static QString renderedElsewhereText();

    // Removes what unfinished renders and exports of the video left beside its files (the
    // video, its poster and its exported copies), unless a job of its set is under way
    // here or a render of the video holds its lock elsewhere.
    // Called at start-up, when the project takes a tab or is found at a new place, when the
    // video is opened and before it is rendered.
    static QStringList removeUnfinished(const QString& setDir, const models::SetVideo& video,
                                        const QStringList& more = {});

    // Sets "duration" (to hundredths) of the manifest entries whose file is `out`.
    static void patchManifest(const QString& setDir, const QString& out, double duration);
    // The versions of framegrab's `versions --json` answer.
    static QList<RecipeVersion> parseVersions(const QByteArray& json);
};

} // namespace promo
