/*
 * Takes an offered update from download to restart as a chain of coroutines. download checks the
 * offer, fetch streams the archive and hashes it, accept compares the result with the manifest,
 * and stage unpacks it beside the program folder. Only a successful stage fills the staged folder
 * that applyAndRestart hands to the swap script. Progress and failures go through set, which
 * stores the state and emits changed. removeLeftovers deletes the same work and staging folders a
 * download uses, so it belongs at program start, before a download begins.
 */
#include "app/services/update/self_update.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/platform/path_list.h"
#include "app/services/net/download.h"
#include "app/services/net/transport_error.h"
#include "app/services/update/swap_script.h"
#include "app/services/update/update_archive.h"
#include "app/services/update/update_log.h"
#include "app/services/update/update_signature.h"
#include "app/services/update/update_site.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace core;

namespace update {

namespace {

constexpr const char* workFolderName = "clipforge-update";
constexpr const char* markerName = "update-swap-failed";

#ifdef Q_OS_WIN
constexpr const char* appLibrary = "data/app.dll";
#else
constexpr const char* appLibrary = "data/libapp.so";
#endif

// Makes `path` a folder only this user can enter; refuses a link or another owner's folder.
QString makePrivateFolder(const QString& path)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        return QStringLiteral("cannot create ") + QDir::toNativeSeparators(parent);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no error here: the folder may be left from an earlier run, and the checks below
    // decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create ") + path;
    struct stat st {};
    // lstat looks at the path itself, so a link to a folder fails the S_ISDIR test; stat would
    // follow it and report the target.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return QStringLiteral("not a private folder: ") + path;
    // Tightens a folder that already existed with wider rights, for example 0755 to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return QStringLiteral("cannot make private: ") + path;
#else
    // The link test comes first because mkpath also succeeds on something that already leads to a
    // folder.
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction())
        return QStringLiteral("not a private folder: ") + QDir::toNativeSeparators(path);
    if (!QDir().mkpath(path))
        return QStringLiteral("cannot create ") + QDir::toNativeSeparators(path);
#endif
    return {};
}

// Removes a folder with its contents; a link in its place is removed, never followed.
void removeFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        QFile::remove(path);
        return;
    }
    // A failure is only logged; callers get no result and carry on.
    if (info.exists() && !support::removeTree(path, info.path()))
        qCWarning(lcUpdate) << "cannot remove" << path;
}

// The path is taken by value so that it lives in the coroutine's frame while the worker thread
// runs.
QCoro::Task<void> removeFolderOffThread(QString path)
{
    co_await QtConcurrent::run(removeFolder, path);
}

// Drops the bool, since the outcome already shows in the phase and error, and holds its own copy
// of the update, because startDownload has only a reference that may end before the download does.
QCoro::Task<void> downloadInBackground(SelfUpdate* self, UpdateInfo update)
{
    co_await self->download(std::move(update));
}

} // namespace

// Filled by fetch and read by accept; the digest stays empty unless the transfer completed with
// status 200.
struct SelfUpdate::Received {
    qint64 bytes = 0;
    QString sha256;
};

SelfUpdate& SelfUpdate::instance()
{
    static SelfUpdate* self = new SelfUpdate; // lives for the whole run
    return *self;
}

SelfUpdate::SelfUpdate() : SelfUpdate(Options{}) {}

// Empty options fall back to the real program's values. The program path comes from
// QCoreApplication, so the application object has to exist before the first default instance is
// made.
SelfUpdate::SelfUpdate(Options options) : _options(std::move(options))
{
    if (_options.programPath.isEmpty())
        _options.programPath = QCoreApplication::applicationFilePath();
    if (_options.publicKey.isEmpty())
        _options.publicKey = update::releasePublicKey();
    if (_options.workFolder.isEmpty()) {
#ifdef Q_OS_WIN
        const QString base = QDir::tempPath();
#else
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
#endif
        _options.workFolder = QDir(base).filePath(QString::fromLatin1(workFolderName));
    }
    // QCoreApplication::exit only asks the event loop to end and returns, so applyAndRestart still
    // reaches its own return.
    if (!_options.exit)
        _options.exit = [] { QCoreApplication::exit(0); };
}

bool SelfUpdate::supported() const
{
    const QStringList folders = QDir::fromNativeSeparators(_options.programPath).split(u'/');
    // The last part, the program file's name, is left out: "/work/build/app/clip" is refused,
    // while "/opt/clip/build" is judged by its library alone.
    if (folders.mid(0, folders.size() - 1).contains(QStringLiteral("build")))
        return false;
    const QString dir = bundleDir();
    return !dir.isEmpty() && QFileInfo(QDir(dir).filePath(QString::fromLatin1(appLibrary))).isFile();
}

QString SelfUpdate::unsupportedReason() const
{
    return supported() ? QString() : QDir::toNativeSeparators(_options.programPath);
}

QString SelfUpdate::bundleDir() const
{
    return _options.programPath.isEmpty() ? QString() : QFileInfo(_options.programPath).absolutePath();
}

QString SelfUpdate::exeName() const
{
    return QFileInfo(_options.programPath).fileName();
}

QString SelfUpdate::workFolder() const
{
    return _options.workFolder;
}

QString SelfUpdate::stagingDir() const
{
    const QString dir = bundleDir();
    // "/opt/clip" is staged in "/opt/clip.new".
    return dir.isEmpty() ? QString() : dir + QStringLiteral(".new");
}

QString SelfUpdate::markerPath() const
{
    if (!_options.markerPath.isEmpty())
        return _options.markerPath;
    // The script writes the marker and a later run looks for it, so both runs must arrive at the
    // same path. The fallback lies beside the work folder, not in it, so clearing that folder does
    // not take the marker along.
    QString dir = AppSettings::instance().dataDir();
    if (dir.isEmpty())
        dir = QFileInfo(_options.workFolder).absolutePath();
    return QDir(dir).filePath(QString::fromLatin1(markerName));
}

void SelfUpdate::set(UpdatePhase phase, double progress, const QString& error)
{
    // The three fields are stored before the signal, so a slot sees a matching state; the default
    // arguments clear the error of an earlier attempt.
    _phase = phase;
    _progress = progress;
    _error = error;
    Q_EMIT changed();
}

bool SelfUpdate::fail(const QString& error)
{
    // Returns false so that a coroutine can report and end in one statement, `co_return
    // fail(...)`.
    qCInfo(lcUpdate) << "update failed:" << error;
    set(UpdatePhase::failed, 0, error);
    return false;
}

void SelfUpdate::failWith(const QString& error)
{
    fail(error);
}

bool SelfUpdate::isReadyFor(const QString& version) const
{
    // The phase is tested too because _readyVersion keeps its value when a later download starts
    // or fails.
    return _phase == UpdatePhase::ready && _readyVersion == version;
}

void SelfUpdate::startDownload(const UpdateInfo& update)
{
    // A failed phase counts as neither busy nor ready, so the same version can be tried again.
    const bool busy = _phase == UpdatePhase::downloading || _phase == UpdatePhase::unpacking;
    if ((busy && _targetVersion == update.version) || isReadyFor(update.version))
        return;
    _targetVersion = update.version;
    startDetached(downloadInBackground(this, update), QStringLiteral("the update download"));
}

QCoro::Task<bool> SelfUpdate::download(UpdateInfo update)
{
    if (!supported())
        co_return fail(QStringLiteral("unsupported"));
    // Set here as well because download can be called without startDownload.
    _targetVersion = update.version;
    set(UpdatePhase::downloading, 0);
    // Plain addresses are accepted only while the update site is overridden.
    if (!update::siteOverridden() && QUrl(update.url).scheme() != u"https")
        co_return fail(QStringLiteral("the update address is not https: ") + update.url);
    // The signature covers the version and the digest the manifest states: an offer it
    // does not vouch for is refused before a byte is fetched.
    if (!update::verifySignature(_options.publicKey, update.version, update.sha256.toLower(), update.sig))
        co_return fail(QStringLiteral("foreign"));
    const QString folderError = makePrivateFolder(_options.workFolder);
    if (!folderError.isEmpty())
        co_return fail(folderError);
    // Always a fixed name: nothing taken from the address names a file.
    const QString archive = QDir(_options.workFolder).filePath(QStringLiteral("update.zip"));
    // Clears an archive left by an earlier attempt.
    QFile::remove(archive);
    Received got;
    // `got` lives in this coroutine's frame, so the reference stays valid while fetch is
    // suspended.
    QString refusal = co_await fetch(update, archive, got);
    if (refusal.isEmpty())
        refusal = accept(update, archive, got);
    if (!refusal.isEmpty()) {
        QFile::remove(archive); // a refused or broken download is never kept
        co_return fail(refusal);
    }
    // After a success the archive stays in the work folder until the next download or
    // removeLeftovers clears it.
    const bool staged = co_await stage(archive, update.version);
    if (!staged)
        QFile::remove(archive);
    co_return staged;
}

QCoro::Task<QString> SelfUpdate::fetch(const UpdateInfo& update, QString archive, Received& got)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 lastReport = 0;
    net::DownloadOptions options;
    // connectMs fills the first two waits and stallMs the third; the last has no limit, so a slow
    // download that keeps arriving is not cut off.
    options.waits = {std::chrono::milliseconds(_options.connectMs), std::chrono::milliseconds(_options.connectMs),
                     std::chrono::milliseconds(_options.stallMs), net::ExchangeWaits::none};
    // Past the manifest's size the archive cannot be the one offered: no need to read on.
    options.expectedSize = update.size;
    // Hashing each piece as it arrives saves reading the archive again. The captured locals stay
    // alive because fetch is suspended in the download while this runs.
    options.progress = [&](const QByteArray& piece, qint64 written, qint64 declared) {
        hash.addData(piece);
        // Limits how often changed is emitted. With pieces of 40000 bytes the first report comes
        // at 120000 and the next at 240000; the final piece is reported when the length was
        // declared. Without a declared length the progress is -1.
        if (written - lastReport >= reportEvery || written == declared) {
            lastReport = written;
            set(UpdatePhase::downloading, declared > 0 ? std::clamp(double(written) / double(declared), 0.0, 1.0) : -1.0);
        }
    };
    net::DownloadResult result;
    try {
        result = co_await net::download(QUrl(update.url), archive, options);
    } catch (const net::TransportError& e) {
        // A timeout becomes the fixed code "stalled"; other transport errors pass on their own
        // text.
        if (e.kind() == net::TransportError::Kind::timeout)
            co_return QStringLiteral("stalled");
        co_return e.message();
    }
    got.bytes = result.written;
    // The status is tested before completeness, so a 404 is reported as "http:404" whatever its
    // body looked like.
    if (result.status != 200)
        co_return QStringLiteral("http:") + QString::number(result.status);
    if (result.partial)
        co_return QStringLiteral("partial");
    // toHex writes lower-case digits, which is why accept lowers the manifest's digest before
    // comparing.
    got.sha256 = QString::fromLatin1(hash.result().toHex());
    co_return QString();
}

QString SelfUpdate::accept(const UpdateInfo& update, const QString& archive, const Received& got) const
{
    // Both the bytes counted in transit and the size on disk must match, so a file that was not
    // fully written is refused too.
    if (got.bytes != update.size || QFileInfo(archive).size() != update.size)
        return QStringLiteral("partial");
    // The signature of the stated digest was checked before the download.
    if (got.sha256 != update.sha256.toLower())
        return QStringLiteral("foreign");
    return {};
}

QCoro::Task<bool> SelfUpdate::stage(QString archive, QString version)
{
    set(UpdatePhase::unpacking, 0);
    const QString staged = stagingDir();
    // An older staged version has to go first, or its files could mix with the new ones.
    co_await removeFolderOffThread(staged);
    // Names the folder that holds the program folder, because that is where write access is
    // missing.
    if (!QDir().mkpath(staged))
        co_return fail(QStringLiteral("perm:") + QDir::toNativeSeparators(QFileInfo(bundleDir()).absolutePath()));
    const update::UnpackResult unpacked = co_await QtConcurrent::run(update::unpackZip, archive, staged);
    QString error;
    if (!unpacked.ok) {
        qCWarning(lcUpdate) << "the update archive did not unpack:" << unpacked.error;
        error = QStringLiteral("unpack");
    } else if (!QFileInfo(QDir(staged).filePath(exeName())).isFile()) {
        // The swap script is given this same file name, so an archive without it could not be
        // started.
        error = QStringLiteral("noexe");
    } else if (!QFileInfo(QDir(staged).filePath(QString::fromLatin1(appLibrary))).isFile()) {
        error = QStringLiteral("partial");
    }
    if (!error.isEmpty()) {
        // The half-made folder is gone before the failure is announced.
        co_await removeFolderOffThread(staged);
        co_return fail(error);
    }
    // Both are stored before the phase turns ready, so a slot of changed can read them at once.
    _stagedDir = staged;
    _readyVersion = version;
    set(UpdatePhase::ready, 1);
    co_return true;
}

QCoro::Task<QString> SelfUpdate::applyAndRestart()
{
    const QString bundle = bundleDir();
    // The folder is looked up again because it may have been removed since it was staged.
    if (bundle.isEmpty() || _stagedDir.isEmpty() || !QFileInfo(_stagedDir).isDir())
        co_return QStringLiteral("nothing");
    // The swap renames the program folder itself: that needs write access to its parent.
    const QString parent = QFileInfo(bundle).absolutePath();
    // Tries a real write instead of reading permission flags; removing the probe is part of the
    // test, as a rename needs that right as well.
    QFile probe(QDir(parent).filePath(QStringLiteral(".clipforge-write-test")));
    const bool writable = probe.open(QIODevice::WriteOnly | QIODevice::Truncate) && probe.write("x") == 1;
    probe.close();
    if (!writable || !probe.remove())
        co_return QStringLiteral("perm:") + QDir::toNativeSeparators(parent);

    // Made again because the work folder may have gone since the download.
    QString error = makePrivateFolder(_options.workFolder);
    const QString script = QDir(_options.workFolder).filePath(update::swapScriptName());
    if (error.isEmpty() && !support::writeAtomic(script, update::swapScriptText(), &error))
        error = QStringLiteral("cannot write the swap script: ") + error;
    if (!error.isEmpty())
        co_return error;
    // Only the owner may read, write or run the script.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The order is fixed by the script: process id, program folder, staged folder, program file
    // name, marker. The id tells it which process has to end before the swap.
    const QStringList arguments = update::swapScriptRunnerArguments(script)
        << QString::number(QCoreApplication::applicationPid()) << QDir::toNativeSeparators(bundle)
        << QDir::toNativeSeparators(_stagedDir) << exeName() << QDir::toNativeSeparators(markerPath());
    if (!platform::startDetachedQuietly(update::swapScriptRunner(), arguments))
        co_return QStringLiteral("the swap script could not be started");
    // Suspends without blocking the event loop, leaving the detached script a moment to start
    // before the program ends.
    co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    _options.exit();
    co_return QString();
}

QCoro::Task<void> SelfUpdate::cleanLeftovers()
{
    co_await instance().removeLeftovers();
}

QCoro::Task<void> SelfUpdate::removeLeftovers()
{
    const QString marker = markerPath();
    if (QFile::exists(marker)) {
        // Removed before reporting, so one undone swap is reported in one run only.
        QFile::remove(marker);
        failWith(QStringLiteral("swap"));
    }
    co_await removeFolderOffThread(_options.workFolder);
    // An unsupported program never stages anything, so a ".new" folder beside it is left alone.
    if (supported())
        co_await removeFolderOffThread(stagingDir());
}

} // namespace update
