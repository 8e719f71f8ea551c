#pragma once
// Replacing the installed program folder with a newer one, while the user keeps working.
//
// `download` first checks the manifest's signature of its version and digest against the
// release key ("foreign" before any byte is fetched), then fetches the archive into a
// private work folder through the program's HTTP stack (the digest taken while it
// streams; more bytes than the manifest's size stop it as "partial" at once), checks its
// length and digest against the manifest, and unpacks it beside the program folder
// ("<folder>.new"). A download that fails or is refused is removed. `applyAndRestart`
// starts the swap script, detached, and ends the program; the script swaps the folders
// once the program has exited and starts the new one.
//
// Failures never throw: they end in the phase `failed` with a short error code:
// "unsupported", "http:<status>", "partial", "foreign", "unpack", "noexe", "stalled"
// (no byte for the stall limit), "nothing", "perm:<folder>", "swap" (the last swap was
// undone), or the text of an unexpected failure.
#include "app/services/update/update_checker.h"

#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace update {

enum class UpdatePhase { idle, downloading, unpacking, ready, failed };

class SelfUpdate : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultConnectMs = 30000;
    static constexpr int defaultStallMs = 60000;
    static constexpr qint64 reportEvery = 102400;

    struct Options {
        // The running program file; the application's file when empty.
        QString programPath;
        // The raw Ed25519 public key archives are signed with; the release key when empty.
        QByteArray publicKey;
        // No answer this long after the request ends a download as "stalled" (the site
        // could not be reached in time).
        int connectMs = defaultConnectMs;
        // No byte for this long ends a download as "stalled"; a download that keeps
        // arriving has no time limit.
        int stallMs = defaultStallMs;
        // The private work folder; "clipforge-update" in the user's cache folder when empty.
        QString workFolder;
        // The marker the swap script leaves when it undid a swap; in the data folder when empty.
        QString markerPath;
        // Ends the program once the swap script runs; QCoreApplication::exit(0) when unset.
        std::function<void()> exit;
    };

    static SelfUpdate& instance();
    SelfUpdate();
    explicit SelfUpdate(Options options);

    // False when the program file's path has a folder named "build" or no `data` folder
    // with the application library beside it.
    bool supported() const;
    // "" when supported, else the program file's path.
    QString unsupportedReason() const;
    QString bundleDir() const;
    QString exeName() const;
    QString workFolder() const;
    // Where a download is unpacked: beside the program folder, so that the swap is a rename.
    QString stagingDir() const;

    // Starts `download` unless that version is already downloading, unpacking or ready.
    void startDownload(const UpdateInfo& update);
    // True when the update has become ready; false on failure (see phase and error).
    QCoro::Task<bool> download(UpdateInfo update);
    bool isReadyFor(const QString& version) const;
    // Starts the swap and ends the program: gives "" then; else "nothing" or "perm:<folder>".
    QCoro::Task<QString> applyAndRestart();
    void failWith(const QString& error);

    // Removes the work folder and a staged folder of an earlier run, and reports a swap
    // that was undone ("swap"). Errors are logged, never raised.
    static QCoro::Task<void> cleanLeftovers();
    QCoro::Task<void> removeLeftovers();

    UpdatePhase phase() const { return _phase; }
    double progress() const { return _progress; }
    QString error() const { return _error; }
    QString stagedDir() const { return _stagedDir; }
    QString readyVersion() const { return _readyVersion; }
    QString targetVersion() const { return _targetVersion; }

Q_SIGNALS:
    void changed();

private:
    struct Received;
    QCoro::Task<bool> stage(QString archive, QString version);
    QCoro::Task<QString> fetch(const UpdateInfo& update, QString archive, Received& got);
    QString accept(const UpdateInfo& update, const QString& archive, const Received& got) const;
    bool fail(const QString& error);
    void set(UpdatePhase phase, double progress = 0, const QString& error = {});
    QString markerPath() const;

    Options _options;
    UpdatePhase _phase = UpdatePhase::idle;
    double _progress = 0;
    QString _error;
    QString _stagedDir;
    QString _readyVersion;
    QString _targetVersion;
};

} // namespace update
