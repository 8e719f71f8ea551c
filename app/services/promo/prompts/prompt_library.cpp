/*
 * Turns three asset texts per language into one constant library and keeps it in a cache keyed by
 * language. A load looks in the cache, lets the event loop run, reads and parses the assets, and
 * inserts the result only after nothing threw. The synchronous lookup sees only what a finished
 * load left behind, so the preload has to complete before code relies on it. The asset root and
 * the cache are shared by all callers, and changing the root does not drop libraries already
 * cached.
 */
#include "app/services/promo/prompts/prompt_library.h"

#include "app/core/app_settings.h"
#include "app/core/utils.h"
#include "app/models/video_lang.h"
#include "app/services/promo/recipe/recipe.h"
#include "support/json.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <chrono>
#include <exception>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

using namespace core;
using namespace models;

namespace promo {

namespace {

// A static inside a function is built at first use, so start-up order between source files does
// not matter; setAssetRoot writes through the returned reference.
QString& assetRoot()
{
    static QString root = QStringLiteral(":/assets/prompts");
    return root;
}

QHash<QString, std::shared_ptr<const PromptLibrary>>& cache()
{
    static QHash<QString, std::shared_ptr<const PromptLibrary>> libraries;
    return libraries;
}

QByteArray readAsset(const QString& lang, const char* name)
{
    const QString path = assetRoot() + u'/' + lang + u'/' + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(support::toStd(QStringLiteral("cannot read %1: %2").arg(path, file.errorString())));
    return file.readAll();
}

// The language and file name go into the error text because the parser's own message cannot tell
// which asset was broken.
support::Json parseAsset(const QString& lang, const char* name, const QByteArray& text)
{
    QString error;
    std::optional<support::Json> json = support::parseJson(text, &error);
    if (!json)
        throw std::runtime_error(support::toStd(QStringLiteral("%1/%2: %3").arg(lang, QLatin1String(name), error)));
    return std::move(*json);
}

const QString* findPart(const QList<std::pair<QString, QString>>& parts, const QString& key)
{
    for (const auto& [k, v] : parts) {
        if (k == key)
            return &v;
    }
    return nullptr;
}

// Until the settings are loaded there is no locale to ask for, so English stands in.
QString interfaceLang()
{
    AppSettings& settings = AppSettings::instance();
    return settings.isLoaded() ? settings.localeCode() : QStringLiteral("en");
}

} // namespace

QString PromptLibrary::libraryLang(const QString& code)
{
    return code == u"ru" ? QStringLiteral("ru") : QStringLiteral("en");
}

void PromptLibrary::setAssetRoot(const QString& root) { assetRoot() = root; }

void PromptLibrary::clearCacheForTests() { cache().clear(); }

PromptLibrary PromptLibrary::fromTexts(const QString& lang, const QString& main, const QByteArray& partsJson,
                                       const QByteArray& templatesJson)
{
    PromptLibrary lib;
    lib.lang = lang;
    lib.main = main;
    const support::Json parts = parseAsset(lang, "parts.json", partsJson);
    if (!parts.is_object())
        throw std::runtime_error(support::toStd(lang + QStringLiteral("/parts.json: not a JSON object")));
    // Values that are not texts are turned into text instead of being refused: 1 becomes "1" and
    // [true] becomes "[true]".
    for (auto it = parts.begin(); it != parts.end(); ++it)
        lib.parts.append({support::fromStd(it.key()), support::jsonValueText(it.value(), recipeText)});
    const support::Json templates = parseAsset(lang, "templates.json", templatesJson);
    if (!templates.is_array())
        throw std::runtime_error(support::toStd(lang + QStringLiteral("/templates.json: not a JSON array")));
    for (const support::Json& t : templates) {
        if (!t.is_object())
            throw std::runtime_error(
                support::toStd(lang + QStringLiteral("/templates.json: an element is not an object")));
        // An absent key and a null both give an empty text, while a number such as 7 gives "7".
        const auto text = [&](const char* key) {
            const auto it = t.find(key);
            return it == t.end() || it->is_null() ? QString() : support::jsonValueText(*it, recipeText);
        };
        const auto changes = t.find("changes");
        // Only the JSON value true sets the flag here; the text "true" leaves it false, unlike in
        // the user's templates.
        lib.builtIns.append({text("id"), text("name"), text("reason"), text("hint"),
                             changes != t.end() && changes->is_boolean() && changes->get<bool>()});
    }
    // templateById falls back to the first built-in template, so a library without one is refused.
    if (lib.builtIns.isEmpty())
        throw std::runtime_error(support::toStd(lang + QStringLiteral("/templates.json: no templates")));
    return lib;
}

QCoro::Task<std::shared_ptr<const PromptLibrary>> PromptLibrary::load(std::optional<QString> lang)
{
    // Codes are reduced before the lookup, so "de" and "en" share one cache entry.
    const QString code = libraryLang(lang ? *lang : interfaceLang());
    if (auto hit = cache().value(code))
        co_return hit;
    // Asset reads are asynchronous for the callers: let the event loop run first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Another load of the same language may have run during the pause; both callers then hold a
    // valid library, since ownership is shared.
    const QByteArray main = readAsset(code, "promo.md");
    const QByteArray parts = readAsset(code, "parts.json");
    const QByteArray templates = readAsset(code, "templates.json");
    auto lib = std::make_shared<const PromptLibrary>(
        fromTexts(code, QString::fromUtf8(main), parts, templates));
    cache().insert(code, lib);
    co_return lib;
}

QCoro::Task<void> PromptLibrary::preload()
{
    co_await load(QStringLiteral("ru"));
    co_await load(QStringLiteral("en"));
}

void PromptLibrary::preloadAtStart()
{
    // waitFor does not pass exceptions on, so the failure is carried out of the coroutine and
    // thrown again once it has ended.
    std::exception_ptr failure;
    QCoro::waitFor([&]() -> QCoro::Task<void> {
        try {
            co_await preload();
        } catch (...) {
            failure = std::current_exception();
        }
    }());
    if (failure)
        std::rethrow_exception(failure);
}

std::shared_ptr<const PromptLibrary> PromptLibrary::current()
{
    return cache().value(libraryLang(interfaceLang()));
}

QList<PromptTemplate> PromptLibrary::templates() const
{
    QList<PromptTemplate> list = builtIns;
    const AppSettings& settings = AppSettings::instance();
    if (!settings.isLoaded())
        return list;
    for (const TemplateFields& fields : settings.customTemplates()) {
        const QString id = fields.value(QStringLiteral("id"));
        // A template stored without an id gets a new random one on each call, so such an id cannot
        // be looked up later.
        list.append({id.isEmpty() ? randomId() : id, fields.value(QStringLiteral("name")),
                     fields.value(QStringLiteral("reason")), fields.value(QStringLiteral("hint")),
                     fields.value(QStringLiteral("changes")) == u"true"});
    }
    return list;
}

PromptTemplate PromptLibrary::templateById(const QString& id) const
{
    // Built-in templates come first in the list, so a user's template with the id "launch" does
    // not replace the built-in one.
    for (const PromptTemplate& t : templates()) {
        if (t.id == id)
            return t;
    }
    return builtIns.isEmpty() ? PromptTemplate{} : builtIns.first();
}

bool PromptLibrary::hasPart(const QString& key) const
{
    return findPart(parts, key) != nullptr;
}

QString PromptLibrary::part(const QString& key, const PromptValues& values) const
{
    const QString* text = findPart(parts, key);
    return text ? fill(*text, values) : QString();
}

QString PromptLibrary::fill(QString text, const PromptValues& values)
{
    // Each key is replaced in the whole text, including values put in earlier: with a = "{{b}}"
    // and then b = "B", "{{a}}" ends as "B"; with b first it ends as "{{b}}".
    for (const auto& [key, value] : values)
        text.replace(QStringLiteral("{{") + key + QStringLiteral("}}"), value);
    return text;
}

QString PromptLibrary::langName(const QString& code) const
{
    const VideoLang l = langOf(code);
    return lang == u"ru" ? l.nameRu : l.nameEn;
}

QString PromptLibrary::toolsDirOf(const QString& folder)
{
    return QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("_tools")));
}

} // namespace promo
