// The physical-quantity converter of \pu: a number with an optional power of ten, then
// units with exponents, products and a "//" fraction.
#include "orin_latex/src/macros/extensions/mhchem/mhchem.h"

#include "orin_latex/src/diagnostics/work_meter.h"

#include "support/es_text.h"
#include "support/regex.h"

namespace orin {
namespace {

// Rewrites a quantity such as "5 kg" as TeX source in a single pass. puToTex takes the leading
// number and power of ten off the front and hands the rest to unitsOrFraction, which splits at
// "//" and passes each side to units. There, adjoining unit letters gather into one upright run,
// and other characters end it.
bool isUnitLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'\u00B5' || c == u'\u03A9' ||
           c == u'\u00C5' || c == u'\u00B0' || c == u'%';
}

QString units(const QString& text)
{
    WorkMeter::add(text.size());
    // Matched where they stand (matchAt), never on a copy of the rest of the text.
    static const support::Regex exponent(QStringLiteral("[-+\u2212]?\\d+(?![\\d.,])"));
    static const support::Regex caret(QStringLiteral("\\^\\s*([-+\u2212]?\\d+)"));
    static const support::Regex word(QStringLiteral("\\\\[A-Za-z]+"));
    QString out, letters;
    // Writes the gathered letters as one upright group, so "kg" becomes \mathrm{kg}. It must run
    // before anything else is appended, or the letters would land after what follows them.
    auto flush = [&] {
        if (!letters.isEmpty())
            out += QStringLiteral("\\mathrm{") + letters + u'}';
        letters.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (isUnitLetter(c)) {
            letters += c == u'%' ? QStringLiteral("\\%") : QString(c);
            ++i;
            if (c == u'%')
                continue;
            // Digits right after a letter are its exponent: "m2" gives \mathrm{m}^{2} and "s-1"
            // gives \mathrm{s}^{-1}. The lookahead refuses a number that runs on into "." or ",",
            // and its \d stops "m12.5" from matching just the "1".
            if (const support::RegexMatch m = exponent.matchAt(text, i); m.hasMatch()) {
                flush();
                out += QStringLiteral("^{") + m.captured(0) + u'}';
                i += m.length(0);
            }
            continue;
        }
        flush();
        if (c == u'^') {
            const support::RegexMatch m = caret.matchAt(text, i);
            // A caret with no number behind it passes through alone, so in "^{2}" the braces and
            // digit follow as plain characters.
            out += m.hasMatch() ? QStringLiteral("^{") + m.captured(1) + u'}' : QStringLiteral("^");
            i += m.hasMatch() ? m.length(0) : 1;
        } else if (c == u'*' || c == u'.' || c == u'\u00B7') {
            out += QStringLiteral("\\cdot ");
            ++i;
        } else if (c == u' ') {
            // Flushing came first, so an empty result here means a leading space, which is
            // dropped.
            if (!out.isEmpty())
                out += QStringLiteral("\\,");
            ++i;
        } else if (c == u'\\') {
            const support::RegexMatch m = word.matchAt(text, i);
            const QString w = m.hasMatch() ? m.captured(0) : QStringLiteral("\\");
            out += QStringLiteral("\\mathrm{") + w + u'}';
            i += w.size();
        } else {
            out += c;
            ++i;
        }
    }
    flush();
    return out;
}

QString unitsOrFraction(const QString& text)
{
    // The first "//" makes the fraction; later ones stay in the denominator as plain slashes.
    // Trimming both sides keeps the space in "m // s" from becoming a \, after the m.
    const qsizetype slash = text.indexOf(QStringLiteral("//"));
    if (slash < 0)
        return units(text);
    return QStringLiteral("\\frac{") + units(support::esTrim(text.left(slash))) + QStringLiteral("}{") +
           units(support::esTrim(text.mid(slash + 2))) + u'}';
}

}  // namespace

QString puToTex(const QString& text)
{
    static const support::Regex quantity(
        QStringLiteral("^\\s*([-+\u2212]?\\d+(?:[.,]\\d+)?(?:\\(\\d+\\))?)(?:\\s*(e|E|\\*\\s*10\\^|[x\u00D7]\\s*10\\^)\\s*([-+\u2212]?\\d+))?"));
    const support::RegexMatch m = quantity.match(text);
    if (!m.hasMatch())
        return unitsOrFraction(support::esTrim(text));
    // Braces around the comma stop TeX from adding punctuation space: "1,5" becomes 1{,}5.
    QString out = m.captured(1).replace(u',', QStringLiteral("{,}"));
    // The power needs digits after its marker, so "5 eV" is the number 5 with the unit eV, while
    // "5e3 V" gives 5\cdot 10^{3}\,\mathrm{V}.
    if (m.matched(2)) {
        const QString marker = m.captured(2);
        out += marker == u"e" || marker.startsWith(u'*') ? QStringLiteral("\\cdot") : QStringLiteral("\\times");
        out += QStringLiteral(" 10^{") + m.captured(3) + u'}';
    }
    const QString rest = support::esTrim(text.mid(m.end(0)));
    if (!rest.isEmpty())
        out += QStringLiteral("\\,") + unitsOrFraction(rest);
    return out;
}

}  // namespace orin
