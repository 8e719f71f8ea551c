#pragma once
// The localisation object of the view tree: English or Russian, with the messages that
// need plural forms.
#include <QLocale>
#include <QString>

namespace l10n {

class AppL10n {
public:
    virtual ~AppL10n() = default;

    // "en" or "ru".
    virtual QString localeName() const = 0;
    bool isRu() const { return localeName() == u"ru"; }

    // "1 short" / "2 shorts"; Russian by the CLDR plural rules.
    virtual QString shortsCount(double count) const = 0;

    // The localisation of the program's interface language (one for every window).
    static const AppL10n& current();

    // Localisation lookup for the supported languages.
    struct Delegate {
        static bool isSupported(const QLocale& locale);
        static const AppL10n& load(const QLocale& locale);
        static bool shouldReload() { return false; }
    };
};

class AppL10nEn final : public AppL10n {
public:
    QString localeName() const override { return QStringLiteral("en"); }
    QString shortsCount(double count) const override;
};

class AppL10nRu final : public AppL10n {
public:
    QString localeName() const override { return QStringLiteral("ru"); }
    QString shortsCount(double count) const override;
};

// The localisation object of a language code ("ru" gives Russian, anything else English).
const AppL10n& lookupAppL10n(const QString& languageCode);

// Russian plural category of a count (CLDR): one, few, many or other.
enum class RuPlural { one, few, many, other };
RuPlural ruPluralCategory(double count);

} // namespace l10n
