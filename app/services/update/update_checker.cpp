/*
 * Fetches the manifest, reads it on a worker thread and, when it offers a newer version, fetches
 * the notes before publishing the result. The timer, start() and checkNow() all end up in check(),
 * which alone stores what was found. A failed check returns before the stored offer is touched,
 * though the check count and the installed version are already set by then.
 */
#include "app/services/update/update_checker.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/services/update/app_version.h"
#include "app/services/update/update_log.h"
#include "app/services/update/update_site.h"
#include "app/services/update/whats_new.h"
#include "support/json.h"

#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

using namespace core;

namespace update {

namespace {

// What the manifest offers, once it has been read without a fault.
struct Offer {
    // Filled in even when the version is not newer; check() passes it on only when it is.
    QString version;
    bool newer = false;
    UpdateInfo info; // version, url, size and the authenticity members when newer
};

// A member of `object` as `T`, the fallback when it is absent or null; nothing when it
// has another type.
std::optional<QString> textMember(const support::Json& object, const char* key)
{
    const support::Json* v = support::jsonMember(object, key);
    // Absent gives an empty text, while a wrong type gives nothing, so the caller can tell a
    // missing member from a faulty manifest.
    if (!v || v->is_null())
        return QString();
    if (!v->is_string())
        return std::nullopt;
    return support::fromStd(v->get<std::string>());
}

std::optional<qint64> numberMember(const support::Json& object, const char* key)
{
    const support::Json* v = support::jsonMember(object, key);
    if (!v || v->is_null())
        return 0;
    if (!v->is_number())
        return std::nullopt;
    // A number written as 1.5e3 is parsed as floating point and gives 1500; a fraction is cut off.
    return v->is_number_float() ? qint64(v->get<double>()) : v->get<qint64>();
}

std::optional<Offer> readManifest(const QString& text, const QString& installed)
{
    const auto json = support::parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto version = textMember(*json, "version");
    if (!version)
        return std::nullopt;
    // A manifest without a version gives "", which is never newer, so the check ends as "nothing
    // newer" and not as failed.
    Offer offer{*version, UpdateChecker::isNewer(*version, installed), {}};
    if (!offer.newer)
        return offer;
    const auto build = numberMember(*json, "build");
    const auto url = textMember(*json, "url");
    const auto installer = textMember(*json, "installer_url");
    const auto size = numberMember(*json, "size");
    const auto sha256 = textMember(*json, "sha256");
    const auto sig = textMember(*json, "sig");
    // `build` and `installer_url` are checked for their type only; their values do not go into the
    // offer.
    if (!build || !url || !installer || !size || !sha256 || !sig)
        return std::nullopt;
    // The notes stay empty here and are filled in by check(). The digest is lower-cased to keep
    // the form UpdateInfo promises.
    offer.info = UpdateInfo{*version, *url, *size, {}, sha256->toLower(), *sig};
    return offer;
}

} // namespace

UpdateChecker& UpdateChecker::instance()
{
    // Never deleted, so its timer is not torn down among the static objects at exit.
    static UpdateChecker* checker = new UpdateChecker; // lives for the whole run
    return *checker;
}

UpdateChecker::UpdateChecker() : UpdateChecker(Options{}) {}

UpdateChecker::UpdateChecker(Options options) : _options(std::move(options))
{
    // In milliseconds: 43200 * 1000 = 43,200,000, which fits an int.
    _timer.setInterval(periodSeconds * 1000);
    connect(&_timer, &QTimer::timeout, this, [this] {
        startDetached(checkInBackground(), QStringLiteral("the update check"));
    });
}

QString UpdateChecker::site()
{
    return update::site();
}

bool UpdateChecker::isNewer(const QString& offered, const QString& installed)
{
    if (offered.isEmpty())
        return false;
    const QStringList a = offered.split(u'.');
    const QStringList b = installed.split(u'.');
    const auto part = [](const QStringList& parts, qsizetype i) {
        return i < parts.size() ? parts[i].trimmed().toLongLong() : 0; // not a number: 0
    };
    // The first differing part decides: 1.10 is newer than 1.9 because 10 > 9. The shorter version
    // is filled up with zeros, so 1.2 and 1.2.0 are equal and neither is newer.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (part(a, i) != part(b, i))
            return part(a, i) > part(b, i);
    }
    return false;
}

void UpdateChecker::start()
{
    startDetached(checkInBackground(), QStringLiteral("the update check"));
    _timer.stop();
    _timer.start();
}

QCoro::Task<void> UpdateChecker::checkInBackground()
{
    co_await check();
}

QString manifestPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("/downloads/windows.json");
#else
    return QStringLiteral("/downloads/linux.json");
#endif
}

QString UpdateChecker::language() const
{
    if (_options.language)
        return _options.language();
    // Every locale other than "ru" gets the English notes.
    return AppSettings::instance().localeCode() == u"ru" ? QStringLiteral("ru") : QStringLiteral("en");
}

QCoro::Task<std::optional<bool>> UpdateChecker::check()
{
    ++_checks;
    const update::VersionParts running = update::splitVersion(
        _options.versionText.isEmpty() ? update::versionText() : _options.versionText);
    _installedVersion = running.version;
    _installedBuild = running.build;

    // Kept for the whole check, so the manifest and the notes come from the same site.
    const QString base = site();
    const auto body = co_await update::fetchText(QUrl(base + manifestPath()),
                                                 _options.manifestWaits);
    if (!body)
        co_return std::nullopt;
    // Read on a worker: the answer is outside JSON of any size.
    QFuture<std::optional<Offer>> reading = QtConcurrent::run(readManifest, *body, running.version);
    // The worker has its own copies of the text and the version, so it shares nothing with this
    // object.
    const std::optional<Offer> offer = co_await reading;
    if (!offer) {
        qCInfo(lcUpdate) << "the update manifest is not of the expected form";
        co_return std::nullopt;
    }
    std::optional<UpdateInfo> info;
    if (offer->newer) {
        info = offer->info;
        const auto notes = co_await update::fetchWhatsNew(offer->version, language(), base, _options.changelogWaits);
        // Missing notes do not fail the check; the offer is then published with an empty list.
        if (notes)
            info->notes = notes->notes;
    }
    // Set together after the last co_await, so a listener of changed() never sees half of a
    // result. When nothing is newer, an earlier offer is cleared here.
    _info = info;
    _lastCheck = QDateTime::currentDateTime();
    _offered = offer->newer ? std::optional<QString>(offer->version) : std::nullopt;
    Q_EMIT changed();
    co_return offer->newer;
}

QCoro::Task<std::optional<bool>> UpdateChecker::checkNow()
{
    _checking = true;
    // A successful check notifies three times: here, from check() while the flag is still set, and
    // at the end. A failed one notifies only here and at the end.
    Q_EMIT changed();
    const std::optional<bool> result = co_await check();
    _checking = false;
    Q_EMIT changed();
    co_return result;
}

} // namespace update
