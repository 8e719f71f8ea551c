/*
 * Turns one line said by a render tool into text for the interface. `toolWords` strips the tool's
 * prefix and tries the line against an ordered table of patterns; the first match builds a
 * translated sentence from the captured names and numbers. A line that matches nothing is kept as
 * it came, behind the caller's headline. Supporting another message means adding one pattern with
 * its function to the table.
 */
#include "app/services/promo/render/tool_words.h"

#include "app/l10n/tr.h"

#include <QRegularExpression>
#include <vector>

namespace promo {

namespace {

// The file a framegrab message names by its role in the recipe.
QString roleText(const QString& what)
{
    // These words come out of the `(\w+)` group of the patterns below. A role not listed here is
    // still shown, in quotes, so a new one degrades to plain text rather than getting lost.
    if (what == u"source")
        return l10n::tr(QStringLiteral("исходное видео"), QStringLiteral("the source video"));
    if (what == u"recipe")
        return l10n::tr(QStringLiteral("рецепт"), QStringLiteral("the recipe"));
    if (what == u"recording")
        return l10n::tr(QStringLiteral("запись"), QStringLiteral("the recording"));
    return l10n::tr(QStringLiteral("файл «%1»"), QStringLiteral("the file \"%1\"")).arg(what);
}

struct Known {
    QRegularExpression pattern;
    // A plain function pointer, so the lambdas in the table must capture nothing; all they need
    // has to come from the match.
    QString (*text)(const QRegularExpressionMatch&);
};

const std::vector<Known>& knownMessages()
{
    // Built once, on first use, because compiling the expressions for each message would be
    // wasteful. The translations are looked up inside the functions, at the time of a match, so
    // the table does not fix the language.
    static const std::vector<Known> known{
        {QRegularExpression(QStringLiteral("^the (\\w+) (.+) does not exist$")),
         [](const QRegularExpressionMatch& m) {
             // Both values go into one `arg` call, so a path that itself contains "%1" or "%2" is
             // not taken for a placeholder. "the source a.mp4 does not exist" becomes "The file is
             // not there: the source video (a.mp4)".
             return l10n::tr(QStringLiteral("Нет файла: %1 (%2)"), QStringLiteral("The file is not there: %1 (%2)"))
                 .arg(roleText(m.captured(1)), m.captured(2));
         }},
        {QRegularExpression(QStringLiteral("^the (\\w+) (.+) is not a regular file$")),
         [](const QRegularExpressionMatch& m) {
             return l10n::tr(QStringLiteral("Это не обычный файл: %1 (%2)"), QStringLiteral("Not a regular file: %1 (%2)"))
                 .arg(roleText(m.captured(1)), m.captured(2));
         }},
        {QRegularExpression(QStringLiteral("^the (\\w+) (.+) is outside the set folder (.+)$")),
         [](const QRegularExpressionMatch& m) {
             // The third capture, the set folder, is matched but left out of the text.
             return l10n::tr(QStringLiteral("Файл вне папки набора: %1 (%2)"), QStringLiteral("The file is outside the set's folder: %1 (%2)"))
                 .arg(roleText(m.captured(1)), m.captured(2));
         }},
        {QRegularExpression(QStringLiteral("^the recipe names no (\\w+)$")),
         [](const QRegularExpressionMatch& m) {
             return l10n::tr(QStringLiteral("Рецепт не называет %1"), QStringLiteral("The recipe names no %1"))
                 .arg(roleText(m.captured(1)));
         }},
        {QRegularExpression(QStringLiteral("^recipe is not a JSON object$")),
         [](const QRegularExpressionMatch&) {
             return l10n::tr(QStringLiteral("Рецепт — не объект JSON"), QStringLiteral("The recipe is not a JSON object"));
         }},
        {QRegularExpression(QStringLiteral("^the recipe leaves nothing to render$")),
         [](const QRegularExpressionMatch&) {
             return l10n::tr(QStringLiteral("По рецепту нечего собирать"), QStringLiteral("The recipe leaves nothing to render"));
         }},
        {QRegularExpression(QStringLiteral("^the source has no frame at (.+) s$")),
         [](const QRegularExpressionMatch& m) {
             return l10n::tr(QStringLiteral("В исходном видео нет кадра на %1 с"), QStringLiteral("The source video has no frame at %1 s"))
                 .arg(m.captured(1));
         }},
        {QRegularExpression(QStringLiteral("^ffprobe cannot read (.+)$")),
         [](const QRegularExpressionMatch& m) {
             return l10n::tr(QStringLiteral("Не удалось прочитать видео: %1"), QStringLiteral("The video cannot be read: %1"))
                 .arg(m.captured(1));
         }},
        {QRegularExpression(QStringLiteral("^(ffmpeg|npm ci) failed: (.+)$")),
         [](const QRegularExpressionMatch& m) {
             return l10n::tr(QStringLiteral("%1 завершился с ошибкой: %2"), QStringLiteral("%1 failed: %2"))
                 .arg(m.captured(1), m.captured(2));
         }},
        {QRegularExpression(QStringLiteral("^(\\S+) exited with code (-?\\d+)$")),
         [](const QRegularExpressionMatch& m) {
             // `\S+` takes a program name without spaces, and the sign is optional because an exit
             // code can be negative: "ffmpeg exited with code -2" keeps its -2.
             return l10n::tr(QStringLiteral("%1 завершился с кодом %2"), QStringLiteral("%1 exited with code %2"))
                 .arg(m.captured(1), m.captured(2));
         }},
        {QRegularExpression(QStringLiteral("^Chromium not found")),
         [](const QRegularExpressionMatch&) {
             // The pattern has no end anchor, so whatever follows the first words is accepted and
             // dropped in favour of the advice.
             return l10n::tr(QStringLiteral("Не найден Chromium: установите его"), QStringLiteral("Chromium is not found: install it"));
         }},
    };
    return known;
}

} // namespace

QString toolWords(const QString& said, const QString& headline)
{
    QString words = said.trimmed();
    // The prefix is 11 characters long, its trailing space included. It has to go before the
    // matching, since the patterns are anchored at the start of the line.
    if (words.startsWith(QLatin1String("framegrab: ")))
        words.remove(0, 11);
    if (words.isEmpty())
        return headline;
    // A known message is returned without the headline, since its sentence is complete by itself.
    for (const Known& k : knownMessages())
        if (const QRegularExpressionMatch m = k.pattern.match(words); m.hasMatch())
            return k.text(m);
    return headline.isEmpty() ? words : headline + QStringLiteral(": ") + words;
}

} // namespace promo
