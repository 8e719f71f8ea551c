/*
 * Judges an agent's closing text by plain phrases and reads a reset time out of it. The two
 * looksLike functions search a lower-case copy for fixed words, and parseResetAt works on its own,
 * without asking first whether the text is about a limit.
 */
#include "app/services/agents/agent_limits.h"

#include "support/regex.h"

namespace agents {

bool looksLikeLimit(const QString& text)
{
    const QString t = text.toLower();
    // "limit" alone is too common a word, so it counts only together with "reset" or "usage".
    if (t.contains(u"limit") && (t.contains(u"reset") || t.contains(u"usage")))
        return true;
    return t.contains(u"rate limit") || t.contains(u"quota exceeded") || t.contains(u"лимит");
}

bool looksLikeLogin(const QString& text)
{
    const QString t = text.toLower();
    static const char16_t* const needles[] = {u"not logged in", u"please run /login",
                                              u"authorization header required", u"invalid api key",
                                              u"oauth token has expired", u"401 unauthorized"};
    for (const char16_t* needle : needles) {
        if (t.contains(QStringView(needle)))
            return true;
    }
    // Catches wordings the list lacks, such as "HTTP 401: authentication failed", where the two
    // parts stand apart.
    return t.contains(u"401") && t.contains(u"auth");
}

std::optional<QDateTime> parseResetAt(const QString& text, const QDateTime& now)
{
    static const support::Regex pattern(
        QStringLiteral("resets?\\s+(?:at\\s+)?(\\d{1,2})(?::(\\d{2}))?\\s*(am|pm)?"),
        support::RegexOptions{.ignoreCase = true});
    const support::RegexMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int hour = m.captured(1).toInt();
    const int minute = m.matched(2) ? m.captured(2).toInt() : 0;
    const QString half = m.matched(3) ? m.captured(3).toLower() : QString();
    // Turns the 12-hour clock into 24 hours: 3pm is 15, 12pm stays 12 and 12am is 0. Without am or
    // pm the hour is taken as it stands.
    if (half == u"pm" && hour < 12)
        hour += 12;
    else if (half == u"am" && hour == 12)
        hour = 0;
    // The pattern lets through any two digits, such as 45:80, which are no time of day.
    if (hour > 23 || minute > 59)
        return std::nullopt;
    const QDateTime local = now.toLocalTime();
    const QDateTime at(local.date(), QTime(hour, minute, 0), Qt::LocalTime);
    // With "resets 3pm", a run ending at 14:00 gets today 15:00 and one ending at 18:00 gets
    // tomorrow; exactly 15:00 counts as passed.
    if (at > local)
        return at;
    return at.addSecs(24 * 3600);
}

} // namespace agents
