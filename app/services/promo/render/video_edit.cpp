/*
 * Runs the framegrab script through Node.js to re-render a set's video from its recipe, list its
 * versions and restore one, and keeps the stored record and `manifest.json` in step with the
 * result. `rebuild` checks paths, takes the video's render lock, submits a queue job and starts
 * detached after-work, which holds the lock until the record is updated or the leftovers are
 * removed. `settled` waits for that after-work through a table keyed by job id. `repairProject`
 * does the same clean-up and update for renders whose after-work never ran. Reading recipes and
 * patching the manifest mostly happen on worker threads.
 */
#include "app/services/promo/render/video_edit.h"

#include "app/core/child_process.h"
#include "app/core/detached.h"
#include "app/core/lock_file.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/media/tools_installer.h"
#include "app/services/promo/recipe/manifest.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/services/promo/render/partial_files.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/render/video_export.h"
#include "support/file_stamp.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <coroutine>
#include <qcoro/qcorofuture.h>
#include <vector>

using namespace core;
using namespace data;
using namespace models;

namespace promo {

using support::Json;
using namespace std::chrono_literals;

namespace {

// `Recipe::load` as a function of two arguments, for a worker.
std::optional<Recipe> loadRecipe(const QString& path, const QString& root) { return Recipe::load(path, root); }

// The after-work of one re-render job; awaited by any number of `settled` calls.
struct AfterWork {
    bool done = false;
    // Coroutines suspended in `settled`. The handles are not owned here; each is resumed once by
    // `finish`.
    std::vector<std::coroutine_handle<>> waiting;

    // `done` is set before the list is emptied, so a coroutine arriving later does not suspend at
    // all. The resumptions are queued to the application's thread, so no waiter runs inside this
    // call. Nothing here is locked: `finish` and the awaiter must run on the same thread.
    void finish()
    {
        done = true;
        for (std::coroutine_handle<> h : std::exchange(waiting, {}))
            QMetaObject::invokeMethod(qApp, [h] { h.resume(); }, Qt::QueuedConnection);
    }
};

// Shares ownership of the work, so the state stays alive as long as anyone waits on it.
struct AfterWorkAwaiter {
    std::shared_ptr<AfterWork> work;
    bool await_ready() const noexcept { return work->done; }
    void await_suspend(std::coroutine_handle<> h) { work->waiting.push_back(h); }
    void await_resume() const noexcept {}
};

// After-work by job id. Entries stay when the work is over, and a later `settled` finds `done` set
// and returns at once.
QHash<QString, std::shared_ptr<AfterWork>>& afterTable()
{
    static QHash<QString, std::shared_ptr<AfterWork>> table;
    return table;
}

// What removeUnfinished removes, once the caller knows no other render of the video runs.
QStringList clearUnfinished(const QString& setDir, const SetVideo& video, const QStringList& more)
{
    // Without a project there is no root to confine the deletion to, so nothing is removed.
    const QString root = ProjectStore::projectOfSet(setDir);
    if (root.isEmpty())
        return {};
    QStringList targets = more;
    targets << video.file << video.poster;
    // Exports of the same video leave partial files too, one possible name for each preset key, so
    // all of them are offered along with the video and its poster.
    for (const ExportSpec& spec : exportPresets(false))
        targets << exportPath(setDir, video.vid, spec.key);
    return partial_files::removeUnfinished(targets, video.setId, root);
}

// `lock` (the video's render lock) is held until the after-work has ended.
QCoro::Task<void> runAfterWork(std::shared_ptr<AfterWork> work, RenderJobPtr job, ProjectStore* store,
                               VideoSet set, SetVideo video, Recipe recipe, std::shared_ptr<QLockFile> lock)
{
    // A wait may end while the job is still active, as a render may take up to two hours, so the
    // status is asked again each time.
    while (job->isActive())
        co_await job->wait(600s);
    if (job->status == RenderStatus::done) {
        // An exception must not leave this coroutine early: the lock would be let go, but `finish`
        // would be skipped and the `settled` callers would wait forever.
        try {
            co_await VideoEdit::afterRebuild(*store, set, video, recipe);
        } catch (const std::exception& e) {
            qWarning().noquote() << "re-render after-work failed:" << e.what();
        }
    } else { // a stopped framegrab leaves its partial files (a failing one removes them)
        clearUnfinished(set.dir, video,
                        {setPathInside(set.dir, recipe.output()), setPathInside(set.dir, recipe.posterOutput())});
    }
    // Released before the waiters are woken, so one that starts another render at once does not
    // find this lock still held.
    lock.reset();
    work->finish();
}

// The recipe file's bytes when setting the current rendering aside would not keep them:
// framegrab keeps the recipe the video was rendered from (rendered.json beside its
// versions, when not older than the video), else the recipe file itself, and nothing
// when there is no rendering.
std::optional<QByteArray> recipeNotKeptWithRendering(const QString& setDir, const SetVideo& video)
{
    const QString root = ProjectStore::projectOfSet(setDir);
    QByteArray now;
    if (root.isEmpty() || !support::readStamped(video.recipe, kMaxRecipeBytes, &now, nullptr, root))
        return std::nullopt;
    const QFileInfo recipe(video.recipe);
    // For `recipes/intro.json` this is `recipes/.versions/intro/rendered.json`. `completeBaseName`
    // drops only the last suffix, so `intro.v2.json` maps to `intro.v2`.
    const QFileInfo rendered(recipe.dir().filePath(QStringLiteral(".versions/") + recipe.completeBaseName()
                                                   + QStringLiteral("/rendered.json")));
    const std::optional<Recipe> current = Recipe::load(video.recipe, root);
    // A recipe that cannot be loaded leaves this path empty, which counts as no rendering, so its
    // bytes are returned for keeping as well.
    const QFileInfo output(current ? setPathInside(setDir, current->output()) : QString());
    if (!output.isFile())
        return now; // no rendering is set aside, so nothing keeps the recipe
    // With no record, or one older than the video, framegrab keeps the recipe file itself, so a
    // copy made here would be a duplicate.
    if (!rendered.isFile() || rendered.lastModified() < output.lastModified())
        return std::nullopt;
    QByteArray made;
    if (!support::readStamped(rendered.filePath(), kMaxRecipeBytes, &made, nullptr, root) || made == now)
        return std::nullopt;
    // Equal bytes were ruled out above; comparing the parsed values also ignores differences in
    // spacing, so a recipe that was only reformatted is not kept twice. If either text does not
    // parse, they count as different.
    const std::optional<Json> a = support::parseJson(made);
    const std::optional<Json> b = support::parseJson(now);
    if (a && b && *a == *b)
        return std::nullopt;
    // The recipe was edited after the last render, and a restore would overwrite those edits.
    return now;
}

// The video's render lock, taken; none when the folder cannot hold one (a render there
// fails with its own error). Throws when another render holds it.
std::shared_ptr<QLockFile> takeRenderLock(const SetVideo& video)
{
    // Shared because the lock travels from `rebuild` into the detached after-work and `QLockFile`
    // cannot be copied; the last owner to let go releases it.
    auto lock = std::make_shared<QLockFile>(VideoEdit::renderLockPath(video));
    switch (takeLock(*lock)) {
    case LockTaken::yes:
        return lock;
    case LockTaken::heldByAnother:
        throw std::runtime_error(VideoEdit::renderedElsewhereText().toStdString());
    case LockTaken::notALock:
        throw std::runtime_error(support::linkedFileError(lock->fileName()).toStdString());
    case LockTaken::failed:
        break;
    }
    return nullptr;
}

// Brings two spellings of one path to the same text, such as `a/./b.mp4` and `a/b.mp4`. It works
// on the text alone and does not resolve links.
QString cleanPath(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

} // namespace

QString VideoEdit::framegrab()
{
    return ToolsInstaller::framegrabScript();
}

QCoro::Task<EnvMap> VideoEdit::env(QString projectPath, QString setDir)
{
    const std::optional<QString> ffmpeg = co_await MediaTools::ffmpeg();
    const std::optional<QString> ffprobe = co_await MediaTools::ffprobe();
    EnvMap env;
    env.insert(QStringLiteral("CF_OUT"), realPath(setDir));
    env.insert(QStringLiteral("CF_PROJECT"), realPath(projectPath));
    // A tool that was not found still gets its variable, with an empty value.
    env.insert(QStringLiteral("CF_REAL_FFMPEG"), ffmpeg.value_or(QString()));
    env.insert(QStringLiteral("CF_REAL_FFPROBE"), ffprobe.value_or(QString()));
    co_return env;
}

QString VideoEdit::tagOf(const SetVideo& video)
{
    // For set `s1` and video `intro` this is `edit:s1/intro`. `activeJob` finds jobs by exactly
    // this text, so submitting and looking up must both go through here.
    return QStringLiteral("edit:") + video.setId + u'/' + video.vid;
}

QCoro::Task<std::optional<QString>> VideoEdit::findNode()
{
    // Awaited before the lookup, so that the search for `node` happens after the installer has had
    // its turn.
    co_await ToolsInstaller::install();
    std::optional<QString> node = co_await ShellEnv::which(QStringLiteral("node"));
    co_return node;
}

QCoro::Task<std::optional<ChildSpec>> VideoEdit::framegrabSpec(QString projectPath, QString setDir,
                                                              QStringList args)
{
    const std::optional<QString> node = co_await findNode();
    // No Node.js is reported as an empty result, not as an exception; `versions` and `restore`
    // each turn it into their own answer.
    if (!node)
        co_return std::nullopt;
    const EnvMap vars = co_await env(projectPath, setDir);
    ChildSpec spec;
    spec.program = *node;
    // Node.js takes the script as its first argument, and the script gets everything after it.
    spec.arguments = QStringList{framegrab()} + args;
    spec.workingDir = realPath(projectPath);
    spec.environment = ShellEnv::processEnvironment(vars, false, true);
    co_return spec;
}

QCoro::Task<RenderJobPtr> VideoEdit::rebuild(ProjectStore& store, QString projectPath, VideoSet set,
                                             SetVideo video, Recipe recipe)
{
    store.requireSet(set.id); // a lost project or a deleted set gets nothing made again
    const std::optional<QString> node = co_await findNode();
    // A null job tells the caller that Node.js is missing; refused paths and a held lock are
    // reported by throwing instead. Nothing has been locked or deleted at this point.
    if (!node)
        co_return RenderJobPtr{};
    const QString output = setPathInside(set.dir, recipe.output());
    // The recipe handed over is a regular file of the set, and no folder on the way from the
    // project folder to the output's leads out of it, so that the render neither reads nor
    // writes elsewhere.
    QString refused;
    // The recipe is checked first and the output's folder only if the recipe passed, so `refused`
    // holds the reason of the check that failed. An empty output path skips the folder check.
    if (setFileOf(set.dir, video.recipe, SetFileKind::any, &refused).isEmpty()
        || (!output.isEmpty()
            && !support::confineFolder(ProjectStore::projectOfSet(set.dir), QFileInfo(output).absolutePath(), true,
                                       &refused)))
        throw std::runtime_error(refused.toStdString());
    // Taken before the clean-up, because partial files found while another render holds the lock
    // may be that render's work in progress. If anything below throws, the shared pointer releases
    // it.
    std::shared_ptr<QLockFile> lock = takeRenderLock(video);
    clearUnfinished(set.dir, video, {output, setPathInside(set.dir, recipe.posterOutput())});
    RenderSubmitOptions options;
    options.program = *node;
    options.output = output;
    options.timeout = 7200s;
    options.env = co_await env(projectPath, set.dir);
    const QStringList args{framegrab(), QStringLiteral("rebuild"), realPath(video.recipe)};
    RenderJobPtr job = RenderQueue::instance().submit(args, realPath(projectPath),
                                                      QStringLiteral("framegrab rebuild ") + video.vid,
                                                      tagOf(video), options);
    // Entered in the table before the job is returned, so a caller that goes straight to `settled`
    // with it finds the after-work.
    auto work = std::make_shared<AfterWork>();
    afterTable().insert(job->id, work);
    // The lock is moved, leaving the after-work as its only owner. The store goes in as a pointer
    // and must outlive the render, while set, video and recipe are handed over by value.
    startDetached(runAfterWork(work, job, &store, set, video, recipe, std::move(lock)),
                  QStringLiteral("re-render after-work"));
    co_return job;
}

QCoro::Task<SetVideo> VideoEdit::afterRebuild(ProjectStore& store, VideoSet set, SetVideo video, Recipe recipe)
{
    const QString out = setPathInside(set.dir, recipe.output());
    const QString poster = setPathInside(set.dir, recipe.posterOutput());
    // Zero stands for an unknown length: the record then keeps its old duration and the manifest
    // is not touched.
    double duration = 0;
    if (!out.isEmpty() && support::regularInside(ProjectStore::projectOfSet(set.dir), out))
        duration = co_await MediaTools::duration(out);
    // Read again after the wait above, since the record may have been changed meanwhile; saving
    // the `video` passed in would undo that. Only file, poster and duration are replaced, each
    // falling back to the earlier value.
    SetVideo copy = store.video(video.setId, video.vid).value_or(video);
    copy.file = out.isEmpty() ? video.file : out;
    copy.poster = !poster.isEmpty() && QFileInfo::exists(poster) ? poster : video.poster;
    copy.duration = duration > 0 ? duration : video.duration;
    store.saveVideo(copy);
    // The manifest is outside JSON of any size: read, patched and written on a worker.
    QFuture<void> patching = QtConcurrent::run(patchManifest, set.dir, out, duration);
    co_await patching;
    co_return copy;
}

QCoro::Task<std::optional<SetVideo>> VideoEdit::repairAfterRender(ProjectStore& store, VideoSet set, SetVideo video)
{
    // A running job of the set will do its own after-work, and repairing now could record a
    // half-finished state.
    if (video.recipe.isEmpty() || partial_files::setHasActiveJob(video.setId))
        co_return std::nullopt;
    const QFileInfo manifest(QDir(set.dir).filePath(QStringLiteral("manifest.json")));
    if (!manifest.isFile() || setFileOf(set.dir, video.recipe, SetFileKind::any).isEmpty())
        co_return std::nullopt;
    QFuture<std::optional<Recipe>> loading = QtConcurrent::run(loadRecipe, video.recipe, ProjectStore::projectOfSet(set.dir));
    std::optional<Recipe> recipe = co_await loading;
    if (!recipe)
        co_return std::nullopt;
    const QFileInfo out(setPathInside(set.dir, recipe->output()));
    // The manifest's time serves as the mark of the last update, because the after-work patches it
    // once the video is finished. A video newer than the manifest means that step was missed;
    // equal times count as up to date.
    if (out.filePath().isEmpty() || !out.isFile() || out.lastModified() <= manifest.lastModified())
        co_return std::nullopt;
    qInfo().noquote() << "bringing the record of" << video.vid << "up to date with its last render";
    SetVideo saved = co_await afterRebuild(store, set, video, *recipe);
    co_return saved;
}

QCoro::Task<void> VideoEdit::repairProject(QString projectPath)
{
    // Checked before `ProjectStore::of`, so no store is asked for on behalf of a folder that is
    // not a project.
    if (!ProjectStore::isProject(projectPath))
        co_return;
    ProjectStore& store = ProjectStore::of(projectPath);
    for (const VideoSet& set : store.sets()) {
        for (const SetVideo& video : store.videos(set.id)) {
            // Finding the targets means reading the recipe file, so it is done on a worker. An
            // unreadable recipe gives an empty list, and the clean-up still covers the stored
            // file, the poster and the exports.
            QFuture<QStringList> reading = QtConcurrent::run(renderTargets, set.dir, video);
            const QStringList targets = co_await reading;
            removeUnfinished(set.dir, video, targets);
            // Videos are handled one after another, each clean-up before its repair, so a large
            // project does not start many probes at once.
            co_await repairAfterRender(store, set, video);
        }
    }
}

QCoro::Task<void> VideoEdit::settled(RenderJobPtr job)
{
    // A null job and a job not started by `rebuild` both have no entry, and there is nothing to
    // wait for.
    const auto it = job ? afterTable().constFind(job->id) : afterTable().constEnd();
    if (it == afterTable().constEnd())
        co_return;
    // Copies the shared pointer out of the table before suspending, so inserts made in the
    // meantime, which can invalidate the iterator, do no harm.
    AfterWorkAwaiter awaiter{*it}; // a named awaiter: GCC 12 destroys braced temporaries twice
    co_await awaiter;
}

RenderJobPtr VideoEdit::activeJob(const SetVideo& video)
{
    const QString tag = tagOf(video);
    RenderJobPtr newest;
    // Of several active jobs the latest created wins; with equal times, the one further down the
    // queue's list.
    for (const RenderJobPtr& job : RenderQueue::instance().jobs())
        if (job->tag == tag && job->isActive() && (!newest || job->createdAt >= newest->createdAt))
            newest = job;
    return newest;
}

double VideoEdit::progressOf(const RenderJob& job)
{
    static const QRegularExpression line(QStringLiteral(R"(rebuild: ([\d.]+) of ([\d.]+) s)"));
    // Searched from the end, because the last progress line is the current one. "rebuild: 12.5 of
    // 50 s" gives 0.25.
    for (auto it = job.logTail.crbegin(); it != job.logTail.crend(); ++it) {
        const QRegularExpressionMatch m = line.match(*it);
        if (!m.hasMatch())
            continue;
        const double done = m.captured(1).toDouble();
        const double total = m.captured(2).toDouble();
        // Written as a negation so that NaN is caught together with zero and negative totals,
        // before the division.
        if (!(total > 0))
            return 0;
        return std::clamp(done / total, 0.0, 1.0);
    }
    return 0;
}

QList<RecipeVersion> VideoEdit::parseVersions(const QByteArray& json)
{
    const std::optional<Json> list = support::parseJson(json.trimmed());
    // Output that is not a JSON array gives an empty list, the same answer as no versions.
    if (!list || !list->is_array())
        return {};
    QList<RecipeVersion> versions;
    for (const Json& item : *list) {
        if (!item.is_object())
            continue;
        RecipeVersion v;
        if (const Json* name = support::jsonMember(item, "name"))
            v.name = support::jsonValueText(*name, recipeText);
        const QString at = support::jsonString(item, "at");
        v.at = QDateTime::fromString(at, Qt::ISODateWithMs);
        // A missing or unreadable time does not drop the version: it gets 1 January 2000, so the
        // entry stays listed and can still be restored by name.
        if (!v.at.isValid())
            v.at = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
        // JSON numbers may carry a fraction, which is cut off: 1024.9 becomes 1024.
        v.size = qint64(std::trunc(support::jsonNumber(item, "size")));
        versions << v;
    }
    return versions;
}

QCoro::Task<QList<RecipeVersion>> VideoEdit::versions(QString projectPath, QString setDir, SetVideo video)
{
    // Every failure in this method, from a refused recipe to a process that fails or exceeds 20
    // seconds, ends in an empty list, so the caller cannot tell it from a video without versions.
    if (setFileOf(setDir, video.recipe, SetFileKind::any).isEmpty())
        co_return QList<RecipeVersion>{};
    const QStringList args{QStringLiteral("versions"), realPath(video.recipe), QStringLiteral("--json")};
    std::optional<ChildSpec> spec = co_await framegrabSpec(projectPath, setDir, args);
    if (!spec)
        co_return QList<RecipeVersion>{};
    const ChildResult result = co_await ChildProcess::run(std::move(*spec), 20000);
    if (!result.ok())
        co_return QList<RecipeVersion>{};
    QFuture<QList<RecipeVersion>> parsing = QtConcurrent::run(parseVersions, result.out);
    QList<RecipeVersion> versions = co_await parsing;
    co_return versions;
}

QCoro::Task<std::optional<QString>> VideoEdit::restore(QString projectPath, QString setDir, SetVideo video,
                                                       QString name, QString* kept)
{
    // As for a rebuild: framegrab writes the recipe and its versions, never through a link.
    if (QString refused; setFileOf(setDir, video.recipe, SetFileKind::any, &refused).isEmpty())
        co_return refused;
    // Done before framegrab runs, because the restore replaces the recipe file. If the copy cannot
    // be written, the restore is given up with that error and the recipe stays as it is. `kept` is
    // set only when a copy was made.
    if (const std::optional<QByteArray> now = recipeNotKeptWithRendering(setDir, video)) {
        QString error;
        const QString copy = support::keepVersion(video.recipe, *now, ProjectStore::projectOfSet(setDir), &error);
        if (copy.isEmpty())
            co_return error;
        if (kept)
            *kept = copy;
    }
    // The version's name is a folder name of the project: after "--" it is never an option.
    const QStringList args{QStringLiteral("restore"), realPath(video.recipe), QStringLiteral("--"), name};
    std::optional<ChildSpec> spec = co_await framegrabSpec(projectPath, setDir, args);
    if (!spec)
        co_return l10n::tr(QStringLiteral("не найден Node.js"), QStringLiteral("Node.js is not found"));
    const ChildResult result = co_await ChildProcess::run(std::move(*spec), 30000);
    // A process that never started or ran out of time has no meaningful exit code, so its own
    // error is returned; otherwise the exit decides.
    if (!result.started || result.timedOut)
        co_return result.error;
    co_return result.exitFailure(QStringLiteral("framegrab restore"));
}

QStringList VideoEdit::renderTargets(const QString& setDir, const SetVideo& video)
{
    const std::optional<Recipe> recipe = setFileOf(setDir, video.recipe, SetFileKind::any).isEmpty()
                                             ? std::nullopt
                                             : Recipe::load(video.recipe, ProjectStore::projectOfSet(setDir));
    if (!recipe)
        return {};
    return {setPathInside(setDir, recipe->output()), setPathInside(setDir, recipe->posterOutput())};
}

QString VideoEdit::renderLockPath(const SetVideo& video)
{
    // The lock lies beside the recipe under a fixed name, so videos whose recipes share a folder
    // also share one lock and cannot be rendered at the same time.
    return QFileInfo(video.recipe).dir().filePath(QStringLiteral(".render.lock"));
}

QString VideoEdit::renderedElsewhereText()
{
    return l10n::tr(QStringLiteral("Этот ролик сейчас пересобирается в другом окне Clipforge — дождитесь, пока там закончится"),
                    QStringLiteral("This video is being rendered in another Clipforge window — wait until it is done there"));
}

QStringList VideoEdit::removeUnfinished(const QString& setDir, const SetVideo& video, const QStringList& more)
{
    // The lock is tried only if its file already exists, so a clean-up does not leave lock files
    // in folders where nothing was rendered. A video without a recipe has no lock to ask about.
    if (const QString held = video.recipe.isEmpty() ? QString() : renderLockPath(video); QFileInfo::exists(held)) {
        QLockFile lock(held);
        if (takeLock(lock) == LockTaken::heldByAnother)
            return {}; // its files are another render's work in progress
    }
    return clearUnfinished(setDir, video, more);
}

void VideoEdit::patchManifest(const QString& setDir, const QString& out, double duration)
{
    const QString file = QDir(setDir).filePath(QStringLiteral("manifest.json"));
    // An unknown duration must not replace a known one, and a missing manifest is not created.
    if (!(duration > 0) || out.isEmpty() || !QFileInfo::exists(file))
        return;
    const QString root = ProjectStore::projectOfSet(setDir);
    const std::optional<QByteArray> text = support::readInside(root, file, kMaxManifestBytes);
    std::optional<Json> manifest = text ? support::parseJson(*text) : std::nullopt;
    if (!manifest || !manifest->is_object())
        return;
    const QString target = cleanPath(out);
    // Kept to hundredths of a second: 12.3456 becomes 12.35.
    const double rounded = std::round(duration * 100) / 100;
    bool changed = false;
    // Compares resolved, cleaned paths, since an entry may spell the file differently from `out`.
    // Entries that are not objects, or whose path does not resolve inside the set, are passed
    // over. A match counts as a change even if the duration is the same, so the manifest is
    // rewritten and becomes newer than the video, which `repairAfterRender` relies on.
    const auto patch = [&](Json& entry) {
        if (!entry.is_object())
            return;
        const QString inside = pathInside(setDir, support::jsonString(entry, "file"));
        if (!inside.isEmpty() && cleanPath(inside) == target) {
            entry["duration"] = rounded;
            changed = true;
        }
    };
    if (auto main = manifest->find("video"); main != manifest->end())
        patch(*main);
    if (auto shorts = manifest->find("shorts"); shorts != manifest->end() && shorts->is_array())
        for (Json& entry : *shorts)
            patch(entry);
    // With no entry for this video the file keeps its bytes and its time.
    if (!changed)
        return;
    QString error;
    // A failure is only logged: the store's record was saved before this step and does not depend
    // on the manifest.
    if (!support::writeAtomic(file, support::dumpJson(*manifest, 2) + '\n', &error, root))
        qWarning().noquote() << "manifest duration not written:" << error;
}

} // namespace promo
