#include "app/services/promo/recipe/set_import.h"

#include "app/core/utils.h"
#include "app/data/busy_retry.h"
#include "app/data/md_texts.h"
#include "app/data/project_store.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/recipe/recipe.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <coroutine>

using namespace core;
using namespace data;
using namespace models;

namespace promo {

Q_LOGGING_CATEGORY(lcImport, "clipforge.import")

namespace {

// Imports of one set take turns: one that starts while another runs waits for its end, so
// each reads the folder as the one before left the rows (two at once, the set view's and the
// project screen's scan, could write back a video the later one no longer found).
class ImportTurn {
public:
    // What an import awaits before it starts.
    struct Wait {
        QString key;
        bool await_ready() const
        {
            if (waiting().contains(key))
                return false;
            waiting().insert(key, {});
            return true;
        }
        void await_suspend(std::coroutine_handle<> self) const { waiting()[key].append(self); }
        void await_resume() const noexcept {}
    };

    explicit ImportTurn(QString key) : _key(std::move(key)) {}
    ImportTurn(const ImportTurn&) = delete;
    ImportTurn& operator=(const ImportTurn&) = delete;
    // Hands the set to the next import waiting, if any.
    ~ImportTurn()
    {
        const auto it = waiting().find(_key);
        if (it == waiting().end())
            return;
        if (it->isEmpty()) {
            waiting().erase(it);
            return;
        }
        const std::coroutine_handle<> next = it->takeFirst();
        QMetaObject::invokeMethod(qApp, [next] { next.resume(); }, Qt::QueuedConnection);
    }

    Wait wait() const { return Wait{_key}; }

private:
    // By set folder, while an import of it runs: the imports that wait for it, in order.
    static QHash<QString, QList<std::coroutine_handle<>>>& waiting()
    {
        static QHash<QString, QList<std::coroutine_handle<>>> turns;
        return turns;
    }

    QString _key;
};

QString normalised(const QString& path)
{
    return path.isEmpty() ? QString() : QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path)));
}

// A regular file inside the set, reached from the project folder without leaving it:
// anything else counts as absent.
bool fileInSet(const VideoSet& set, const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path) && !setPathInside(set.dir, path).isEmpty()
           && support::regularInside(ProjectStore::projectOfSet(set.dir), path);
}

SetVideo foundVideo(const QString& setId, const QString& vid, VideoKind kind, int ord, const QString& file)
{
    SetVideo v;
    v.setId = setId;
    v.vid = vid;
    v.kind = kind;
    v.ord = ord;
    v.day = ord;
    v.file = file;
    return v;
}

SetVideo merged(const SetVideo& imported, const std::optional<SetVideo>& stored, const QString& textsDir,
                bool& writeText)
{
    writeText = true;
    if (!stored)
        return imported;
    if (!stored->edited) {
        const std::optional<SetVideo> fromFile = MdTexts::read(textsDir, imported);
        if (fromFile && fromFile->description != stored->description) {
            SetVideo v = *fromFile;
            v.edited = true;
            return v;
        }
        return imported;
    }
    writeText = false;
    SetVideo v = *stored;
    v.ord = imported.ord;
    v.file = imported.file;
    v.poster = imported.poster;
    v.recipe = imported.recipe;
    v.duration = imported.duration;
    return v;
}

// The stored recipe path of a video when that file exists but is not a JSON object: the
// folder search cannot tell whose recipe it is, and dropping the path would hide the file
// from the user who is to repair it.
QString unparsedRecipe(const VideoSet& set, const std::optional<SetVideo>& stored)
{
    if (!stored || !fileInSet(set, stored->recipe))
        return {};
    const std::optional<support::Json> json = readRecipeJson(set.dir, stored->recipe);
    return json && json->is_object() ? QString() : stored->recipe;
}

// The agent's plan is copied over the texts folder's plan.md only when the agent's file
// changed since its last copy (modification time and size, kept per set in the store's
// meta table) or the copy is missing, so that the user's edit of the copy survives later
// imports until the agent rewrites its plan. True when it copied the plan.
bool copyPlan(ProjectStore& store, const Manifest& manifest, const VideoSet& set)
{
    const QString plan = manifest.plan.isEmpty() ? QDir(set.dir).filePath(QStringLiteral("plan.md")) : manifest.plan;
    const QFileInfo info(plan);
    if (!fileInSet(set, plan))
        return false;
    const QString target = QDir(store.textsDir()).filePath(set.id + QStringLiteral("/plan.md"));
    const QString key = QStringLiteral("plan_copy_") + set.id;
    const QString stamp =
        QString::number(info.lastModified().toMSecsSinceEpoch()) + u':' + QString::number(info.size());
    if (QFileInfo(target).isFile() && store.metaValue(key) == stamp)
        return false;
    const std::optional<QByteArray> text =
        support::readInside(ProjectStore::projectOfSet(set.dir), plan, support::readCap::text);
    if (!text)
        return false;
    QString error;
    if (!support::writeAtomic(target, *text, &error, store.path())) {
        qCWarning(lcImport) << "cannot copy the plan of" << set.id << error;
        return false;
    }
    store.setMeta(key, stamp);
    return true;
}

} // namespace

QCoro::Task<Manifest> importSet(ProjectStore& store, VideoSet set)
{
    const ImportTurn turn(QDir::cleanPath(set.dir));
    co_await turn.wait();
    // Read and parsed on a worker: a hostile manifest costs the window nothing.
    const Manifest manifest = co_await QtConcurrent::run(readManifest, set);

    QList<SetVideo> list;
    QSet<QString> noted;
    VidNames taken;
    int shorts = 0;
    for (SetVideo v : manifest.videos) {
        if (!fileInSet(set, v.file))
            continue;
        v.file = normalised(v.file);
        noted.insert(v.file);
        taken.take(v.vid);
        if (v.kind == VideoKind::short_)
            ++shorts;
        list << v;
    }

    // Videos found in the folder keep the id a stored row of the same file has.
    QHash<QString, QString> storedIds;
    for (const SetVideo& v : store.videos(set.id))
        storedIds.insert(normalised(v.file), v.vid);
    const auto folderVid = [&](const QString& file, const QString& fallback) {
        const QString stored = storedIds.value(file);
        return taken.claim(stored.isEmpty() ? fallback : stored);
    };

    const bool hasMain = std::any_of(list.begin(), list.end(), [](const SetVideo& v) { return v.kind == VideoKind::main; });
    if (!hasMain && !set.dir.isEmpty()) {
        const QStringList mains = filesIn(set.dir, QDir(set.dir).filePath(QStringLiteral("video")), isVideoFile);
        const QString file = mains.isEmpty() ? QString() : normalised(mains.first());
        if (!file.isEmpty() && !noted.contains(file)) {
            list.prepend(foundVideo(set.id, folderVid(file, QStringLiteral("main")), VideoKind::main, 0, file));
        }
    }
    if (!set.dir.isEmpty()) {
        for (const QString& file : filesIn(set.dir, QDir(set.dir).filePath(QStringLiteral("shorts")), isVideoFile)) {
            if (noted.contains(normalised(file)))
                continue;
            ++shorts;
            const QString path = normalised(file);
            list << foundVideo(set.id, folderVid(path, QStringLiteral("s") + twoDigits(shorts)), VideoKind::short_, shorts,
                               path);
        }
    }

    const QString textsDir = store.textsDir();
    // The recipes are read and parsed on a worker too.
    QFuture<QHash<QString, QString>> finding = QtConcurrent::run(findRecipes, set.dir);
    const QHash<QString, QString> recipes = co_await finding;
    QSet<QString> keep;
    // The listeners hear of the import once, and only when it changed a row or the plan.
    bool wrote = false;
    for (SetVideo v : list) {
        if (!fileInSet(set, v.recipe))
            v.recipe = recipes.value(v.file);
        if (v.recipe.isEmpty()) {
            QFuture<QString> reading = QtConcurrent::run(unparsedRecipe, set, store.video(set.id, v.vid));
            v.recipe = co_await reading;
        }
        if (!fileInSet(set, v.poster)) {
            v.poster = posterBeside(set.dir, v.file);
            if (v.poster.isEmpty())
                v.poster = co_await MediaTools::makePoster(v.file, ProjectStore::projectOfSet(set.dir));
        }
        if (v.duration <= 0)
            v.duration = co_await MediaTools::duration(v.file);

        // A set deleted meanwhile (its view's Delete, another copy) gets no row nor text again.
        if (!store.setById(set.id))
            co_return manifest;
        bool writeText = true;
        const std::optional<SetVideo> stored = store.video(set.id, v.vid);
        const SetVideo saved = merged(v, stored, textsDir, writeText);
        if (writeText)
            MdTexts::write(textsDir, saved); // a text file that cannot be written is left as it was
        keep.insert(saved.vid);
        if (stored == saved)
            continue;
        // Named: GCC 12 destroys a lambda temporary of a co_await expression twice.
        const std::function<void()> saveVideo = [&store, saved] {
            if (store.setById(saved.setId)) // not deleted while the write waited
                store.saveVideo(saved, false);
        };
        co_await whileBusy(saveVideo);
        wrote = true;
    }
    // Each write waits out a database another program holds (busy_retry.h).
    const std::function<void()> dropOthers = [&store, &set, &keep, &wrote] {
        wrote = store.deleteVideosExcept(set.id, keep) > 0 || wrote;
    };
    if (!list.isEmpty())
        co_await whileBusy(dropOthers);

    const std::function<void()> plan = [&store, &manifest, &set, &wrote] {
        wrote = (store.setById(set.id) && copyPlan(store, manifest, set)) || wrote;
    };
    co_await whileBusy(plan);

    QString title;
    for (const SetVideo& v : list) {
        if (v.kind == VideoKind::main && noted.contains(v.file)) {
            title = v.title;
            break;
        }
    }
    bool setChanged = false; // then updateSet() notified
    const std::function<void()> update = [&store, &set, &manifest, &title, &setChanged] {
        store.updateSet(set.id, [&](const VideoSet& s) {
            VideoSet u = s;
            if (!manifest.summary.isEmpty())
                u.summary = manifest.summary;
            if (!title.isEmpty())
                u.title = title;
            setChanged = !(u == s);
            return u;
        });
    };
    co_await whileBusy(update);
    if (wrote && !setChanged)
        store.notify();
    co_return manifest;
}

} // namespace promo
