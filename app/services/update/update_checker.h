#pragma once
// Looks for a newer version of the program on the update site: once at start and every
// 12 hours, or at once when the user asks (checkNow).
//
// The site's manifest of this platform's builds (manifestPath()) is an object with `version` (text), and, read only
// when that version is newer than the running one, `build` (number), `url` (text), `size`
// (number), `sha256` (hex text) and `sig` (base64 text). A check gives true (newer),
// false (nothing newer) or nothing (the check failed: network, status, body, a member of
// the wrong type); it never throws. A failed check keeps what an earlier one found and
// does not notify.
#include "app/services/update/whats_new.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace update {

// Where the update site keeps the manifest of this platform's builds:
// `/downloads/windows.json` on Windows, `/downloads/linux.json` elsewhere.
QString manifestPath();

// The newer version the checker found.
struct UpdateInfo {
    QString version;
    QString url;      // "" when the manifest has none
    qint64 size = 0;  // the archive's length in bytes, 0 when absent
    QStringList notes; // in the interface language; empty when the changelog has none
    QString sha256;   // of the archive, lower-case hex
    QString sig;      // base64 signature of the version and the digest
    bool operator==(const UpdateInfo&) const = default;
};

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    static constexpr int periodSeconds = 43200;

    struct Options {
        // "version+build" of the running program; the compiled-in text when empty.
        QString versionText;
        // "ru" or "en"; the interface language when not set.
        std::function<QString()> language;
        // The manifest's and the changelog's connection, answer and body limits.
        net::ExchangeWaits manifestWaits{std::chrono::seconds(15), std::chrono::seconds(20), std::chrono::seconds(20)};
        net::ExchangeWaits changelogWaits = update::changelogWaits;
    };

    static UpdateChecker& instance();
    UpdateChecker();
    explicit UpdateChecker(Options options);

    // The update site's base address (CF_UPDATE_SITE, else the product's site).
    static QString site();
    // Whether `offered` is newer than `installed`: parts split at ".", compared as whole
    // numbers from the left (a missing or non-numeric part counts as 0); "" never is.
    static bool isNewer(const QString& offered, const QString& installed);

    // One check at once (not awaited) and a periodic check; a second call restarts the period.
    void start();
    QCoro::Task<std::optional<bool>> check();
    // check() with the checking flag set while it runs (notified both ways).
    QCoro::Task<std::optional<bool>> checkNow();

    bool isRunning() const { return _timer.isActive(); }
    int checksStarted() const { return _checks; }

    std::optional<QString> offeredVersion() const { return _offered; }
    std::optional<UpdateInfo> info() const { return _info; }
    QString installedVersion() const { return _installedVersion; }
    QString installedBuild() const { return _installedBuild; }
    bool checking() const { return _checking; }
    std::optional<QDateTime> lastCheck() const { return _lastCheck; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> checkInBackground();
    QString language() const;

    Options _options;
    QTimer _timer;
    int _checks = 0;
    std::optional<QString> _offered;
    std::optional<UpdateInfo> _info;
    QString _installedVersion;
    QString _installedBuild;
    bool _checking = false;
    std::optional<QDateTime> _lastCheck;
};

} // namespace update
