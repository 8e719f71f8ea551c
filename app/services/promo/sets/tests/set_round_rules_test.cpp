// How a finished round ends its job, the session a resume passes and the rounds' lines.
#include "app/core/app_settings.h"
#include "app/services/promo/sets/set_round_rules.h"
#include "testing/settings_in.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace agents;
using namespace core;
using namespace models;
using namespace promo;

namespace {

// One row of the table for decide(): a name for failure messages, the inputs of the round and the
// end they must give. Rows fill the fields by position, so a field added in the middle shifts the
// values after it in each row.
struct Round {
    const char* name;
    AgentKind agent = AgentKind::claude;
    bool stop = false;
    int exitCode = 0;
    bool isError = false;
    QString text;
    QStringList tail;
    QStringList log;
    bool timedOut = false;
    QString manifest; // its status
    int kodaToolCalls = -1;
    // Counted from 0: the rows let rounds 0 and 2 go on to another and end at 3, Koda's fourth
    // round.
    int round = 0;
    RoundEnd expected;
};

// An end that closes the job, since the third value asks for no further round. Without an error
// text the error must come back empty, which the stopped and done rows check.
RoundEnd ended(SetStatus status, const QString& error = {}) { return {status, error, false}; }

} // namespace

TEST(SetRoundRules, TheFirstRuleThatAppliesWins)
{
    // The end that keeps the set going: still running, no error, and another round wanted.
    const RoundEnd another{SetStatus::running, QString(), true};
    // Several rows carry two signals at once to pin the order of the rules. The timeout row has
    // exit code -1 and the words "cut" but must give "timeout 8 h", and exit code 2 beside a done
    // manifest must give "it broke". Reordering the checks in decide() breaks these rows, while a
    // row with a single signal would still pass.
    const Round rounds[] = {
        {"a stop beside a done manifest", AgentKind::claude, true, 0, false, "all done", {}, {}, false, "done", -1, 0,
         ended(SetStatus::stopped)},
        {"a finished run with a done manifest", AgentKind::claude, false, 0, false, "Done.", {}, {}, false, "done", -1, 0,
         ended(SetStatus::done)},
        {"a limit beside a missing sign-in", AgentKind::claude, false, 1, true, "Claude usage limit reached",
         {"Not logged in"}, {}, false, "", -1, 0, ended(SetStatus::limit, "Claude usage limit reached")},
        {"a limit in an error line", AgentKind::codex, false, 1, false, "", {"Rate Limit exceeded"}, {}, false, "", -1, 0,
         ended(SetStatus::limit, "Rate Limit exceeded")},
        {"a missing sign-in in the log", AgentKind::codex, false, 1, false, "bye", {}, {"12:00: Not logged in"}, false,
         "", -1, 0, ended(SetStatus::failed, "login:codex")},
        {"the 8-hour timeout beside a failed exit", AgentKind::claude, false, -1, false, "cut", {}, {}, true, "", -1, 0,
         ended(SetStatus::failed, "timeout 8 h")},
        {"exit code 1 with empty last words", AgentKind::claude, false, 1, false, "", {}, {}, false, "", -1, 0,
         ended(SetStatus::failed, "exit code 1")},
        {"a failed exit with words", AgentKind::claude, false, 2, false, "it broke", {}, {}, false, "done", -1, 0,
         ended(SetStatus::failed, "it broke")},
        {"an error flag with exit 0", AgentKind::claude, false, 0, true, "oops", {}, {}, false, "done", -1, 0,
         ended(SetStatus::failed, "oops")},
        {"Koda's first continuation", AgentKind::koda, false, 0, false, "", {}, {}, false, "", 4, 0, another},
        {"Koda's third continuation", AgentKind::koda, false, 0, false, "", {}, {}, false, "", 4, 2, another},
        {"Koda after its fourth round", AgentKind::koda, false, 0, false, "", {}, {}, false, "", 4, 3,
         ended(SetStatus::failed, "manifest")},
        {"Koda with no tool calls", AgentKind::koda, false, 0, false, "", {}, {}, false, "", 0, 0,
         ended(SetStatus::failed, "manifest")},
        {"Claude without a done manifest", AgentKind::claude, false, 0, false, "", {}, {}, false, "running", 4, 0,
         ended(SetStatus::failed, "manifest")},
    };
    // The checks are EXPECT with the row's name, so one failing row doesn't hide the rows after
    // it.
    for (const Round& r : rounds) {
        SetJob job;
        job.agent = r.agent;
        job.stopRequested = r.stop;
        // The log is a source of its own: the codex row with "12:00: Not logged in" has an empty
        // tail and only "bye" as text, yet must end as login:codex.
        job.log = r.log;
        AgentOutcome outcome;
        outcome.exitCode = r.exitCode;
        outcome.isError = r.isError;
        outcome.text = r.text;
        outcome.tail = r.tail;
        outcome.kodaToolCalls = r.kodaToolCalls;
        Manifest manifest;
        manifest.status = r.manifest;
        const RoundEnd end = decide(job, outcome, r.timedOut, manifest, r.round);
        EXPECT_EQ(end.status, r.expected.status) << r.name;
        EXPECT_EQ(end.error, r.expected.error) << r.name;
        EXPECT_EQ(end.another, r.expected.another) << r.name;
    }
}

// Only Claude Code and Codex resume a session, of the same agent, never in a fresh run.
TEST(SetRoundRules, TheSessionAResumePasses)
{
    VideoSet set;
    set.agent = QStringLiteral("claude");
    set.sessionId = QStringLiteral("3f2c1a9e-1b2c-4d5e-8f90-123456789abc");
    // All cases share the one claude set above, so a refusal comes from the agent or the mode, not
    // from a missing id.
    const struct {
        AgentKind agent;
        RunMode mode;
        bool passed;
    } cases[] = {
        {AgentKind::claude, RunMode::resume, true},  {AgentKind::claude, RunMode::revise, true},
        {AgentKind::claude, RunMode::full, false},   {AgentKind::codex, RunMode::resume, false}, // another agent's
        {AgentKind::koda, RunMode::resume, false},   {AgentKind::lmstudio, RunMode::resume, false},
    };
    for (const auto& c : cases) {
        SetJob job;
        job.agent = c.agent;
        EXPECT_EQ(sessionToResume(job, set, c.mode), c.passed ? set.sessionId : QString())
            << agentKindName(c.agent).toStdString() << ' ' << int(c.mode);
    }
    // The codex case in the table failed because the session was claude's. With the set's agent
    // changed to codex, the same id passes, so Codex itself isn't refused.
    set.agent = QStringLiteral("codex");
    SetJob codex;
    codex.agent = AgentKind::codex;
    EXPECT_EQ(sessionToResume(codex, set, RunMode::resume), set.sessionId);
}

TEST(SetRoundRules, LinesOfTheRounds)
{
    QTemporaryDir dir;
    AppSettings::instance().load(testing_support::settingsIn(dir.path()));
    AppSettings::instance().setLang(QStringLiteral("en"));
    // The argument is the number of the continuation and the total is 3, which agrees with the
    // table above, where round index 2 still gets another round and 3 doesn't.
    EXPECT_EQ(continuationLine(2), "↻ Koda finished before the set was done — continuing from progress.md (2 of 3)");
    AppSettings::instance().setLang(QStringLiteral("ru"));
    // The language is looked up when the line is built, so a switch takes effect without loading
    // the settings again.
    EXPECT_EQ(continuationLine(3), "↻ Koda закончила, не доделав набор, — продолжаю по progress.md (3 из 3)");

    SetJob job;
    job.agent = AgentKind::koda;
    // The language is still Russian here, so these expectations also hold "resume" and "session"
    // to the same words in both languages.
    EXPECT_EQ(startLine(job, RunMode::resume, false), "▶ Koda · resume");
    job.agent = AgentKind::claude;
    EXPECT_EQ(startLine(job, RunMode::resume, true), "▶ Claude Code · resume (session)");
    // Only the first line of the agent's last words is kept, so an end stays one line in the log.
    EXPECT_EQ(endLine(SetStatus::done, {}, "All set.\nsecond line"), "✓ All set.");
    EXPECT_EQ(endLine(SetStatus::failed, "timeout 8 h", {}), "✗ timeout 8 h");
    // With neither error nor words the line is the bare mark, with no trailing space.
    EXPECT_EQ(endLine(SetStatus::stopped, {}, {}), "■");
}
