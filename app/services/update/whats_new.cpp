/*
 * Turns changelog JSON into the notes of one version in one language. parseWhatsNew does the
 * reading for both sources: fetchWhatsNew hands it the text downloaded from a site, loadWhatsNew
 * the text of the bundled asset. It checks the form of the whole list first and then looks for the
 * version, so the helpers that pick out notes work on entries already checked. A failure at any
 * step ends as an empty optional, which a caller can't tell from a version without notes.
 */
#include "app/services/update/whats_new.h"

#include "app/services/update/update_log.h"
#include "app/services/update/update_site.h"
#include "support/json.h"
#include "support/utf8_text.h"

#include <QFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace update {

namespace {

// A missing or null member passes as having no notes, while a plain text such as "ru": "Fixed"
// fails and so rejects the whole changelog.
bool isNoteList(const support::Json* member)
{
    return !member || member->is_null() || member->is_array();
}

// An entry the changelog may hold: an object whose `date` is a text and whose notes are lists.
bool wellFormed(const support::Json& entry)
{
    if (!entry.is_object())
        return false;
    const support::Json* date = support::jsonMember(entry, "date");
    return (!date || date->is_string()) && isNoteList(support::jsonMember(entry, "ru"))
        && isNoteList(support::jsonMember(entry, "en"));
}

QStringList notesOf(const support::Json& entry, const char* key)
{
    QStringList notes;
    const support::Json* list = support::jsonMember(entry, key);
    if (!list || !list->is_array())
        return notes;
    // An item that is not a text is kept as its JSON form, so the number 5 becomes the note "5";
    // calling get<std::string> on it would throw.
    for (const support::Json& item : *list)
        notes << support::fromStd(item.is_string() ? item.get<std::string>() : item.dump());
    return notes;
}

} // namespace

std::optional<WhatsNew> parseWhatsNew(const QString& changelog, const QString& version, const QString& language)
{
    const auto json = support::parseJson(changelog);
    if (!json || !json->is_object())
        return std::nullopt;
    const support::Json* versions = support::jsonMember(*json, "versions");
    if (!versions || !versions->is_array())
        return std::nullopt;
    // A pass of its own before the search: one malformed entry rejects the changelog even when the
    // wanted version stands ahead of it.
    for (const support::Json& entry : *versions) {
        if (!wellFormed(entry))
            return std::nullopt;
    }
    for (const support::Json& entry : *versions) {
        const support::Json* v = support::jsonMember(entry, "version");
        // An entry without a text version is skipped and not an error. The match is exact, so
        // "1.2" does not find "1.2.0".
        if (!v || !v->is_string() || support::fromStd(v->get<std::string>()) != version)
            continue;
        QStringList notes = notesOf(entry, language == u"ru" ? "ru" : "en");
        // Keeps the rule that WhatsNew::notes is never empty. There is no falling back to the
        // other language.
        if (notes.isEmpty())
            return std::nullopt;
        return WhatsNew{std::move(notes)};
    }
    return std::nullopt;
}

// The texts are taken by value because the coroutine still needs them after its first co_await,
// when a caller's temporaries may be gone.
QCoro::Task<std::optional<WhatsNew>> fetchWhatsNew(QString version, QString language, QString site,
                                                   net::ExchangeWaits waits)
{
    const auto text = co_await fetchText(QUrl(site + QStringLiteral("/changelog.json")), waits);
    if (!text)
        co_return std::nullopt;
    // Read on a worker: the changelog is outside JSON of any size.
    QFuture<std::optional<WhatsNew>> reading = QtConcurrent::run(parseWhatsNew, *text, version, language);
    // Waiting here suspends the coroutine and leaves its thread free while the worker parses.
    std::optional<WhatsNew> notes = co_await reading;
    co_return notes;
}

std::optional<WhatsNew> loadWhatsNew(const QString& version, const QString& language)
{
    QFile file(QString::fromLatin1(changelogAsset));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcUpdate) << "the changelog asset cannot be read";
        return std::nullopt;
    }
    const auto text = support::decodeUtf8Strict(file.readAll());
    if (!text)
        return std::nullopt;
    return parseWhatsNew(*text, version, language);
}

} // namespace update
