#pragma once
// The texts from which agent prompts are built and the set templates, one library per
// language ("ru", "en"), read from the prompt assets and cached for the program's life.
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace promo {

struct PromptTemplate {
    QString id;
    QString name;
    QString reason; // fills {{reason}} of the main prompt
    QString hint;   // shown by the composer; may be empty
    bool changes = false; // the prompt speaks of what changed since the previous set

    bool operator==(const PromptTemplate&) const = default;
};

// Placeholder key -> value, applied in this order.
using PromptValues = QList<std::pair<QString, QString>>;

class PromptLibrary {
public:
    QString lang;
    QString main;                   // promo.md, with {{placeholders}}
    QList<std::pair<QString, QString>> parts; // parts.json, in file order
    QList<PromptTemplate> builtIns; // templates.json, in file order

    // The library of `lang` (default: the interface language); loaded once, then
    // served from the cache. Throws std::runtime_error for a missing or broken asset,
    // and caches nothing then.
    static QCoro::Task<std::shared_ptr<const PromptLibrary>> load(std::optional<QString> lang = std::nullopt);
    // Loads "ru", then "en".
    static QCoro::Task<void> preload();
    // The start-up step: runs preload to its end; a broken asset throws from here.
    static void preloadAtStart();
    // The cached library of the interface language, or null; never loads.
    static std::shared_ptr<const PromptLibrary> current();

    // Built from the three asset texts; throws std::runtime_error when they are malformed.
    static PromptLibrary fromTexts(const QString& lang, const QString& main, const QByteArray& partsJson,
                                   const QByteArray& templatesJson);

    // Built-in templates, then the user's (setting custom_templates); a new list each time.
    QList<PromptTemplate> templates() const;
    // The first template with that id, else the first built-in one.
    PromptTemplate templateById(const QString& id) const;
    // The part (empty when absent) filled with `values`.
    QString part(const QString& key, const PromptValues& values = {}) const;
    bool hasPart(const QString& key) const;
    // Replaces {{key}} by its value, key after key in order; unknown placeholders stay.
    static QString fill(QString text, const PromptValues& values);
    // The video language's name in this library's language; the code when unknown.
    QString langName(const QString& code) const;
    // `folder` joined with "_tools".
    static QString toolsDirOf(const QString& folder);

    // "ru" for "ru", "en" for every other code.
    static QString libraryLang(const QString& code);
    // Where the assets are read from: ":/assets/prompts" unless a test points elsewhere.
    static void setAssetRoot(const QString& root);
    static void clearCacheForTests();
};

} // namespace promo
