/*
 * Turns a count into an English or Russian phrase and picks the language object that does it.
 * Russian wording goes through ruPluralCategory, while English only separates exactly 1 from the
 * rest. Both language objects are function-local statics, so callers get references they don't
 * own.
 */
#include "app/l10n/app_l10n.h"

#include "app/l10n/tr.h"
#include "support/number_text.h"

#include <cmath>

namespace l10n {

namespace {

QString countText(double count)
{
    return support::numberToString(count);
}

} // namespace

RuPlural ruPluralCategory(double count)
{
    // Fractions, infinities and NaN leave here, since the casts to qint64 below need finite
    // values.
    if (!std::isfinite(count) || count != std::floor(count))
        return RuPlural::other;
    const double n = std::fabs(count);
    // The remainder is taken before the cast, so even a count too large for qint64 converts within
    // range.
    const qint64 mod10 = qint64(std::fmod(n, 10.0));
    const qint64 mod100 = qint64(std::fmod(n, 100.0));
    // 21 leaves 1 and 21, so it is one; 111 leaves 1 and 11 and ends as many.
    if (mod10 == 1 && mod100 != 11)
        return RuPlural::one;
    if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14))
        return RuPlural::few;
    return RuPlural::many;
}

QString AppL10nEn::shortsCount(double count) const
{
    return countText(count) + (count == 1 ? QStringLiteral(" short") : QStringLiteral(" shorts"));
}

QString AppL10nRu::shortsCount(double count) const
{
    switch (ruPluralCategory(count)) {
    case RuPlural::one:
        return countText(count) + QStringLiteral(" шортс");
    case RuPlural::few:
    case RuPlural::other:
        return countText(count) + QStringLiteral(" шортса");
    case RuPlural::many:
        break;
    }
    return countText(count) + QStringLiteral(" шортсов");
}

const AppL10n& lookupAppL10n(const QString& languageCode)
{
    static const AppL10nEn en;
    static const AppL10nRu ru;
    // The cast gives both branches a common type; the two classes are otherwise unrelated and the
    // conditional would not compile.
    return languageCode == u"ru" ? static_cast<const AppL10n&>(ru) : en;
}

bool AppL10n::Delegate::isSupported(const QLocale& locale)
{
    return locale.language() == QLocale::English || locale.language() == QLocale::Russian;
}

const AppL10n& AppL10n::Delegate::load(const QLocale& locale)
{
    return lookupAppL10n(locale.language() == QLocale::Russian ? QStringLiteral("ru")
                                                               : QStringLiteral("en"));
}

const AppL10n& AppL10n::current()
{
    // The root applies the same setting to every window's locale, so the flag and a
    // widget's locale always agree.
    return lookupAppL10n(l10n::uiRu() ? QStringLiteral("ru") : QStringLiteral("en"));
}

} // namespace l10n
