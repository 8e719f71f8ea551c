/*
 * Checks, through tables of sample messages, how agent texts are recognised as a usage limit or a
 * failed sign-in, and how the time at which a limit resets is read. The current time is passed in,
 * so the results do not depend on the clock.
 */
#include "app/services/agents/agent_limits.h"

#include <gtest/gtest.h>

using namespace agents;

TEST(AgentLimits, LimitAndLoginTexts)
{
    // Case does not matter, in Cyrillic either. The word "limit" alone is not enough, as the line
    // about files shows.
    const std::pair<const char*, bool> limits[] = {
        {"Claude usage limit reached", true},
        {"Your limit will reset at 5pm", true},
        {"Rate Limit exceeded", true},
        {"QUOTA EXCEEDED for today", true},
        {"Достигнут ЛИМИТ запросов", true},
        {"the limit of files is 10", false},
        {"all good", false},
    };
    for (const auto& [text, expected] : limits)
        EXPECT_EQ(looksLikeLimit(QString::fromUtf8(text)), expected) << text;

    // The number 401 needs company: "exit 401" is no sign-in failure, "error 401: authentication
    // failed" is.
    const std::pair<const char*, bool> logins[] = {
        {"Invalid API key · Please run /login", true},
        {"Not logged in", true},
        {"OAuth token has expired", true},
        {"HTTP 401 Unauthorized", true},
        {"error 401: authentication failed", true},
        {"exit 401", false},
        {"authorise please", false},
    };
    for (const auto& [text, expected] : logins)
        EXPECT_EQ(looksLikeLogin(QString::fromUtf8(text)), expected) << text;
}

TEST(AgentLimits, ResetTimes)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(15, 30), Qt::LocalTime);
    const QDateTime late(QDate(2026, 3, 10), QTime(23, 50), Qt::LocalTime);
    struct Case {
        const char* text;
        QDateTime now;
        std::optional<QDateTime> expected;
    };
    const auto at = [](int day, int h, int m) { return QDateTime(QDate(2026, 3, day), QTime(h, m), Qt::LocalTime); };
    // A time not later than now means tomorrow: at 15:30 both "3pm" and "15:30" fall on the 11th,
    // while "16:00" stays on the 10th. 12am is midnight and 12pm noon. Hour 25 and minute 75 give
    // nothing.
    const Case cases[] = {
        {"limit resets 3pm (Europe/Berlin)", now, at(11, 15, 0)},
        {"Resets at 4:05 PM", now, at(10, 16, 5)},
        {"resets 12am", now, at(11, 0, 0)},
        {"reset 12pm", now, at(11, 12, 0)},
        {"resets 16:00", now, at(10, 16, 0)},
        {"resets 15:30", now, at(11, 15, 30)},
        {"resets at 0:10", late, at(11, 0, 10)},
        {"resets 23:55", late, at(10, 23, 55)},
        {"resets 25", now, std::nullopt},
        {"resets 10:75", now, std::nullopt},
        {"no time here", now, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseResetAt(QString::fromUtf8(c.text), c.now), c.expected) << c.text;
}
