/*
 * Copies a project's videos, posters and texts to Yandex Disk, and measures, indexes and deletes
 * that copy. A backup goes from syncProject to runBackup, which gathers candidates from the store,
 * drops those that both the upload records and the Disk confirm, sends the rest one by one and
 * writes the index last. Upload records link the runs: runBackup adds them, deleteFromCloud
 * removes by them and then forgets them, and pushIndex does nothing without them. Progress and
 * measured sizes are kept per project in two maps, and the changed signal tells listeners to read
 * them again.
 */
#include "app/services/yandex/cloud_sync.h"

#include "app/core/detached.h"
#include "app/data/failure_reason.h"
#include "app/data/md_texts.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/models/json_forms.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/services/yandex/yandex_account.h"
#include "support/json.h"
#include "support/link_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>

using namespace core;
using namespace data;
using namespace models;
using promo::SetFileKind;
using promo::setFileOf;

namespace yandex {

namespace {

// The least time between two changed signals while one file is being sent, so that frequent upload
// callbacks do not flood the listeners.
constexpr qint64 kNoticeMs = 300;

// One file of a backup run.
struct Outgoing {
    QString local;
    QString remote;
    qint64 size = 0;
    qint64 mtime = 0;
    bool recorded = false; // its upload record matches: sent only when the Disk lacks it
};

// The path of `file` inside `dir` with "/" separators; empty when it lies elsewhere.
QString relativeInside(const QString& dir, const QString& file)
{
    // An empty dir would make QDir stand for the current directory and the answer depend on where
    // the program was started.
    if (dir.isEmpty())
        return {};
    const QString rel = QDir(QDir::cleanPath(dir)).relativeFilePath(QDir::cleanPath(file));
    // For dir /p/s, the file /p/s/video/a.mp4 gives video/a.mp4, while /p/x.mp4 gives ../x.mp4 and
    // is turned away. The folder itself comes out as "." and is no file. An absolute result means
    // there is no relative way, as between two Windows drives.
    if (rel.isEmpty() || rel == u"." || rel.startsWith(QStringLiteral("../")) || rel == u".." ||
        QDir::isAbsolutePath(rel))
        return {};
    return rel;
}

qint64 mtimeOf(const QFileInfo& info)
{
    return info.lastModified().toMSecsSinceEpoch();
}

QString cloudFolderOf(ProjectStore& store)
{
    return store.meta().cloudFolder();
}

// A video or a poster of the set as the backup takes it (setFileOf); empty for a file that is
// not there or is refused, which is logged.
QString backedUp(const VideoSet& set, const QString& path, SetFileKind kind)
{
    QString why;
    const QString file = path.isEmpty() ? QString() : setFileOf(set.dir, path, kind, &why);
    // A path that is empty or names nothing passes silently. The link check is needed besides
    // exists(), which follows links and so says no for a link whose target is gone.
    if (file.isEmpty() && (QFileInfo::exists(path) || support::isLink(path)))
        qCWarning(lcYandex).noquote() << "not backed up:" << why;
    return file;
}

// The files of one set in the backup's order, each marked when its upload record matches.
// Only the set's own files go: its videos and posters as backedUp takes them, its text files
// as regular files of the project's texts folder reached without leaving the project.
QList<Outgoing> setFiles(ProjectStore& store, const VideoSet& set, const QString& cloud,
                         const QHash<QString, UploadRecord>& uploads)
{
    QList<Outgoing> out;
    // The leading cloud folder makes these full remote names, the form that upload records are
    // keyed by. In the index, remoteName leaves that folder out.
    const QString base = cloud + u'/' + set.id + u'/';
    auto consider = [&](const QString& local, const QString& remote) {
        const QFileInfo info(local);
        Outgoing file{local, remote, info.size(), mtimeOf(info)};
        const auto known = uploads.constFind(remote);
        // Size and time must both equal the record. A file recorded with 500 bytes that now has
        // 500 bytes but a newer time counts as changed and is sent again.
        file.recorded = known != uploads.constEnd() && known->size == file.size && known->mtime == file.mtime;
        out << file;
    };
    auto considerText = [&](const QString& local, const QString& remote) {
        // Missing texts are passed over without a log line, since a video or a set need not have
        // any.
        if (!local.isEmpty() && QFileInfo::exists(local) && support::regularInside(store.path(), local))
            consider(local, remote);
    };
    for (const SetVideo& video : store.videos(set.id)) {
        for (const QString& file : {backedUp(set, video.file, SetFileKind::video),
                                    backedUp(set, video.poster, SetFileKind::image)})
            if (!file.isEmpty())
                consider(file, cloud + u'/' + CloudSync::remoteName(set, file));
        considerText(MdTexts::fileFor(store.textsDir(), set.id, video.vid),
                     base + QStringLiteral("texts/") + video.vid + QStringLiteral(".md"));
    }
    considerText(store.textsDir() + u'/' + set.id + QStringLiteral("/plan.md"), base + QStringLiteral("texts/plan.md"));
    return out;
}

// What the Disk holds in the folders of `remotes`, by remote name; a folder it lacks holds
// nothing.
QCoro::Task<QHash<QString, DiskEntry>> onDisk(YandexDisk& disk, QStringList remotes)
{
    // Each folder is listed once however many files it holds: for c/s1/video/a.mp4 and
    // c/s1/video/a.jpg the one folder c/s1/video is asked for.
    QStringList folders;
    for (const QString& remote : remotes)
        if (const QString folder = remote.section(u'/', 0, -2); !folders.contains(folder))
            folders << folder;
    QHash<QString, DiskEntry> out;
    for (const QString& folder : folders) {
        const QList<DiskEntry> entries = co_await disk.list(folder);
        for (const DiskEntry& e : entries)
            if (!e.isDir)
                out.insert(e.name, e);
    }
    co_return out;
}

// Whether the Disk's file is the one an upload record names: its size, and its MD5 when
// both the record and the Disk say one.
bool isRecorded(const DiskEntry* entry, const UploadRecord& record)
{
    // A null entry, meaning the Disk has no such file, never matches. When either MD5 is missing
    // the size alone decides, so a record whose mark is empty still counts as held at an equal
    // size.
    return entry && entry->size == record.size &&
           (record.mark.isEmpty() || entry->md5.isEmpty() || entry->md5 == record.mark);
}

// The MD5 of a file of the project, lower-case hex; empty when it cannot be read.
QString markOf(const QString& project, const QString& file)
{
    QString why;
    const std::unique_ptr<QFile> f = support::openInside(project, file, &why);
    if (!f)
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // The hash reads from the open file itself, so a large video need not be loaded into memory
    // first. A read error gives an empty mark, not the hash of a part.
    return hash.addData(f.get()) ? QString::fromLatin1(hash.result().toHex()) : QString();
}

// Whether `remote` names a file inside the cloud folder `cloud`, by its own segments.
bool inFolder(const QString& cloud, const QString& remote)
{
    // The slash matters: with cloud clone-1, the name clone-10/a.mp4 must not pass as being inside
    // it.
    if (!remote.startsWith(cloud + u'/'))
        return false;
    // A name can begin correctly and still lead out, as clone-1/../x does, so its parts are
    // checked too. An empty part, as in clone-1//x or clone-1/ itself, is refused as well.
    // deleteFromCloud relies on this before it removes anything.
    const QStringList segments = remote.mid(cloud.size() + 1).split(u'/');
    return std::none_of(segments.begin(), segments.end(),
                        [](const QString& s) { return s.isEmpty() || s == u"." || s == u".."; });
}

// markOf on a worker (built outside the coroutines, which GCC 12 miscompiles lambdas in).
QFuture<QString> markLater(const QString& project, const QString& file)
{
    // Project and file are captured by value, because the worker may run after the caller's
    // strings are gone.
    return QtConcurrent::run([project, file] { return markOf(project, file); });
}

} // namespace

double SyncProgress::fraction() const
{
    // A run with nothing to send has a total of 0, and this also avoids dividing by it.
    if (total < 1)
        return 0;
    // With 50 of 200 bytes sent this gives 0.25. The total comes from sizes read before sending,
    // so a file that grew meanwhile could push done past it; the clamp holds the result at 1.
    return std::clamp(double(done) / double(total), 0.0, 1.0);
}

QString SyncProgress::errorText() const
{
    // "auth" and "backup failed" are codes that runBackup sets, so they must be spelled the same
    // in both places. Other values are messages of the exception that stopped the run.
    if (error.isEmpty())
        return {};
    if (error == u"auth")
        return l10n::tr(QStringLiteral("Яндекс Диск не принял вход: войдите снова"),
                        QStringLiteral("Yandex Disk refused the sign-in: sign in again"));
    if (error == u"backup failed")
        return l10n::tr(QStringLiteral("копирование прервалось"), QStringLiteral("the copying stopped"));
    return data::failureReason(error);
}

CloudSync& CloudSync::instance()
{
    static CloudSync* sync = new CloudSync(YandexAccount::instance()); // lives as long as the program
    return *sync;
}

CloudSync::CloudSync(YandexAccount& account)
    : _account(account)
{
}

// Asking about an unknown project adds an idle entry to the map, which is why this method is not
// const, unlike busy.
SyncProgress CloudSync::progressOf(const QString& project) { return _progress[project]; }

bool CloudSync::busy(const QString& project) const
{
    const auto it = _progress.find(project);
    return it != _progress.end() && it->second.running;
}

std::optional<qint64> CloudSync::remoteBytes(const QString& project) const
{
    // No value means not measured yet, which differs from 0, the figure deleteFromCloud stores.
    const auto it = _remoteBytes.find(project);
    return it == _remoteBytes.end() ? std::nullopt : std::optional<qint64>(it->second);
}

QString CloudSync::remoteName(const VideoSet& set, const QString& file)
{
    // For set good, the file video/a.mp4 in its folder becomes good/video/a.mp4. An empty file
    // name gives an empty result, which buildIndex uses for files the backup refuses.
    const QString inside = relativeInside(set.dir, file);
    return inside.isEmpty() ? QString() : set.id + u'/' + inside;
}

QCoro::Task<bool> CloudSync::syncProject(QString project, std::optional<QString> setId)
{
    SyncProgress& progress = _progress[project];
    // Nothing suspends between this check and setting running below, so a second call on the same
    // thread finds the project busy. False here leaves the progress and the last error as they
    // were.
    if (progress.running || !_account.signedIn())
        co_return false;
    // Clears the previous run's error, since an empty error is what counts as success below.
    progress = SyncProgress{true, 0, 0, QString(), QString()};
    Q_EMIT changed();
    co_await runBackup(project, std::move(setId), progress);
    co_return progress.error.isEmpty();
}

// Does the run and turns its failures into progress.error. The progress passed in is the project's
// own entry in _progress, so what is written here shows at once through progressOf and busy.
QCoro::Task<void> CloudSync::runBackup(QString project, std::optional<QString> setId, SyncProgress& progress)
{
    std::unique_ptr<YandexDisk> disk = _account.client();
    bool signOut = false;
    bool sentAny = false;
    QString cloud;
    try {
        ProjectStore& store = ProjectStore::of(project);
        const ProjectMeta meta = store.meta();
        cloud = meta.cloudFolder();
        // Read once before sending; the records added during this run do not affect what it
        // chooses.
        const QHash<QString, UploadRecord> uploads = store.uploads();
        QList<Outgoing> candidates;
        for (const VideoSet& set : store.sets())
            if (!setId || set.id == *setId)
                candidates << setFiles(store, set, cloud, uploads);
        // A record is trusted only for a file the Disk still holds as it was sent (another
        // machine or the user may have removed it).
        QStringList recorded;
        // The Disk is asked just about files whose records match. The others are sent in any case,
        // so a first backup needs no listing at all.
        for (const Outgoing& f : candidates)
            if (f.recorded)
                recorded << f.remote;
        QHash<QString, DiskEntry> held;
        if (!recorded.isEmpty())
            held = co_await onDisk(*disk, recorded);
        QList<Outgoing> files;
        for (const Outgoing& f : candidates) {
            const auto entry = held.constFind(f.remote);
            // A file is left out when both checks agree: the local file equals its record, and the
            // Disk's file does too. If the user removed it from the Disk, entry is the end and it
            // is sent again.
            if (!f.recorded || !isRecorded(entry == held.constEnd() ? nullptr : &*entry, uploads.value(f.remote)))
                files << f;
        }
        // The index is not counted, so done reaches total shortly before the run ends.
        for (const Outgoing& f : files)
            progress.total += f.size;
        Q_EMIT changed();

        co_await disk->mkdirs(cloud);
        QElapsedTimer sinceNotice;
        sinceNotice.start();
        qint64 finished = 0;
        for (const Outgoing& file : files) {
            progress.current = QFileInfo(file.local).fileName();
            // Hashed before the upload, on a worker, so that reading a long video does not hold up
            // this thread.
            QFuture<QString> marking = markLater(store.path(), file.local);
            const QString mark = co_await marking;
            co_await disk->uploadFile(file.remote, file.local, [&](qint64 sent, qint64) {
                // Sent counts within the current file. With 1000 bytes finished and 250 of this
                // one sent, done is 1250.
                progress.done = finished + sent;
                if (sinceNotice.elapsed() > kNoticeMs) {
                    Q_EMIT changed();
                    sinceNotice.restart();
                }
            });
            // Adds the size that went into total, so the two figures agree once the last file is
            // through.
            finished += file.size;
            progress.done = finished;
            sentAny = true;
            // Recorded after each completed upload, so a run that stops at the third file leaves
            // records for two and the next run can skip them. The time and size are those read
            // when the files were gathered: a later change to the file will not match them and
            // gets it sent again.
            store.recordUpload(file.remote, UploadRecord{file.local, file.mtime, file.size, mark});
            Q_EMIT changed();
        }
        // Goes last, so a run that stops earlier leaves the previous index in place. It describes
        // the project's sets even when one set was backed up, and meta is read anew because the
        // uploads may have taken long.
        co_await disk->writeBytes(cloud + QStringLiteral("/project.json"), indexText(store, store.meta()));
        sentAny = true;
    } catch (const YandexAuthError& e) {
        qCWarning(lcYandex) << "backup of" << project << "refused:" << e.what();
        progress.error = QStringLiteral("auth");
        signOut = true;
    } catch (const std::exception& e) {
        qCWarning(lcYandex) << "backup of" << project << "failed:" << e.what();
        progress.error = QString::fromUtf8(e.what());
        // An exception without a message must still leave an error, or syncProject would report
        // success.
        if (progress.error.isEmpty())
            progress.error = QStringLiteral("backup failed");
    }
    // After a refused sign-in there is no point in asking the Disk for a size. The measuring
    // stands outside the handlers because C++ does not allow co_await inside a catch block.
    if (signOut)
        _account.signOut();
    else if (sentAny && disk)
        co_await noteRemoteBytes(*disk, project, cloud);
    // Cleared after the measuring, so the project counts as busy until then and a new backup can't
    // overlap it.
    progress.running = false;
    progress.current.clear();
    if (disk)
        disk->close();
    Q_EMIT changed();
    // Not awaited: syncProject finishes while the refresh may still be running, so the account has
    // to outlive it.
    startDetached(_account.refreshInfo(), QStringLiteral("refreshing the Disk information"));
}

// What the Disk itself holds of the project after a run that sent something (also one that
// stopped part-way); the upload records' sum when the Disk cannot be asked.
QCoro::Task<void> CloudSync::noteRemoteBytes(YandexDisk& disk, QString project, QString cloud)
{
    std::optional<qint64> bytes;
    try {
        bytes = co_await disk.folderSize(cloud);
    } catch (const std::exception& e) {
        qCInfo(lcYandex) << "measuring" << project << "after the backup failed:" << e.what();
    }
    try {
        // If the records can't be read either, the exception leaves the earlier figure standing.
        _remoteBytes[project] = bytes ? *bytes : ProjectStore::of(project).uploadedBytes();
    } catch (const std::exception& e) {
        qCWarning(lcYandex) << "uploads of" << project << "unreadable:" << e.what();
    }
}

QCoro::Task<void> CloudSync::pushIndex(QString project)
{
    std::unique_ptr<YandexDisk> disk = _account.client();
    if (!disk)
        co_return;
    try {
        ProjectStore& store = ProjectStore::of(project);
        const ProjectMeta meta = store.meta();
        // Without upload records there is no backup to describe, so a project that was never sent,
        // or was deleted from the cloud, gets no lone index.
        if (!store.uploads().isEmpty())
            co_await disk->writeBytes(meta.cloudFolder() + QStringLiteral("/project.json"), indexText(store, meta));
    } catch (const std::exception& e) {
        qCInfo(lcYandex) << "index of" << project << "not written:" << e.what();
    }
    disk->close();
}

QCoro::Task<std::optional<qint64>> CloudSync::measure(QString project)
{
    std::unique_ptr<YandexDisk> disk = _account.client();
    if (!disk)
        co_return std::nullopt;
    std::optional<qint64> bytes;
    try {
        bytes = co_await disk->folderSize(cloudFolderOf(ProjectStore::of(project)));
        // Set just on success: a failed measuring returns nothing but keeps the last known size.
        _remoteBytes[project] = *bytes;
    } catch (const std::exception& e) {
        qCInfo(lcYandex) << "measuring" << project << "failed:" << e.what();
    }
    disk->close();
    if (bytes)
        Q_EMIT changed();
    co_return bytes;
}

QCoro::Task<bool> CloudSync::deleteFromCloud(QString project)
{
    std::unique_ptr<YandexDisk> disk = _account.client();
    if (!disk)
        co_return false;
    bool deleted = false;
    try {
        ProjectStore& store = ProjectStore::of(project);
        const QString cloud = cloudFolderOf(store);
        // Only what this installation sent, and only while the Disk holds it as it was sent:
        // a file another machine or the user put there since stays.
        const QHash<QString, UploadRecord> uploads = store.uploads();
        QStringList sent;
        // Records outside the present cloud folder are passed over. Their keys come from the
        // project's database, which may have been copied from elsewhere.
        for (auto it = uploads.begin(); it != uploads.end(); ++it)
            if (inFolder(cloud, it.key()))
                sent << it.key();
        sent.sort();
        QHash<QString, DiskEntry> held;
        if (!sent.isEmpty())
            held = co_await onDisk(*disk, sent);
        for (const QString& remote : sent) {
            const auto entry = held.constFind(remote);
            // A file sent with 500 bytes that now has 620 on the Disk is someone's newer version,
            // so it stays and is logged.
            if (isRecorded(entry == held.constEnd() ? nullptr : &*entry, uploads.value(remote)))
                co_await disk->remove(remote);
            else
                qCInfo(lcYandex).noquote() << "not deleted from the Disk, it is not the file this machine sent:" << remote;
        }
        // The index has no upload record to compare with, so it is removed by its name.
        co_await disk->remove(cloud + QStringLiteral("/project.json"));
        // Comes after the removals: if one of them throws, the records remain and the deletion can
        // be tried again. Files already gone then fail the isRecorded check and are skipped.
        store.forgetUploads();
        _remoteBytes[project] = 0;
        deleted = true;
    } catch (const std::exception& e) {
        qCWarning(lcYandex) << "deleting the backup of" << project << "failed:" << e.what();
    }
    disk->close();
    if (deleted)
        Q_EMIT changed();
    co_return deleted;
}

// Builds the description from the store as it stands, asking backedUp about each file again, so
// the index and the backup follow the same rules on what may be sent.
support::Json CloudSync::buildIndex(ProjectStore& store, const ProjectMeta& meta)
{
    using support::toStd;
    support::Json index = support::Json::object();
    index["version"] = 1;
    index["id"] = toStd(meta.id);
    index["name"] = toStd(meta.name);
    index["name_en"] = toStd(meta.nameEn);
    index["color"] = meta.color;
    index["summary"] = toStd(meta.summary);
    index["links"] = toStd(meta.links);
    index["updated"] = toStd(isoLocal(QDateTime::currentDateTime()));
    support::Json channels = support::Json::array();
    for (const Channel& c : store.channels())
        channels.push_back(c.toJson());
    index["channels"] = channels;
    support::Json sets = support::Json::array();
    for (const VideoSet& set : store.sets()) {
        const QList<SetVideo> videos = store.videos(set.id);
        // A set without videos is left out, even if its plan.md was sent.
        if (videos.isEmpty())
            continue;
        support::Json s = support::Json::object();
        s["id"] = toStd(set.id);
        s["lang"] = toStd(set.lang);
        s["template"] = toStd(set.templateId);
        s["title"] = toStd(set.title);
        s["summary"] = toStd(set.summary);
        s["created"] = toStd(isoLocal(set.created));
        s["status"] = toStd(setStatusName(set.status));
        support::Json list = support::Json::array();
        for (const SetVideo& v : videos) {
            support::Json j = v.toJson();
            // What the backup takes, by its remote path; a file it refuses is named by none.
            const QString file = backedUp(set, v.file, SetFileKind::video);
            // Replaces the row's own path, which means something on this machine only. A refused
            // file leaves an empty text here and a size of 0.
            j["file"] = toStd(remoteName(set, file));
            j["poster"] = toStd(remoteName(set, backedUp(set, v.poster, SetFileKind::image)));
            j["size"] = file.isEmpty() ? 0 : QFileInfo(file).size();
            list.push_back(j);
        }
        s["videos"] = list;
        sets.push_back(s);
    }
    index["sets"] = sets;
    support::Json placements = support::Json::array();
    for (const Placement& p : store.placements())
        placements.push_back(p.toJson());
    index["placements"] = placements;
    return index;
}

QByteArray CloudSync::indexText(ProjectStore& store, const ProjectMeta& meta)
{
    return support::dumpJson(buildIndex(store, meta), 1);
}

} // namespace yandex
