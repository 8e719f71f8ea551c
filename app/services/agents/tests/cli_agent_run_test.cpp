/*
 * Runs CliAgentRun against shell scripts that stand in for the agent programs, and checks both
 * directions: the arguments and standard input an agent gets, and the lines, sessions and outcome
 * made from what it prints. A test first lays down the files of a mode, then names that mode in
 * the request's environment; the script plays them and the fixture records the callbacks. Two
 * tests without the fixture check the command line per kind and the choice of the last words. The
 * remaining ones cover stopping, endless lines, bytes that are not UTF-8, and npm's batch files.
 */
#include "app/services/agents/cli_agent_run.h"

#include "app/core/app_settings.h"
#include "app/core/shell_env.h"
#include "app/services/agents/agent_limits.h"
#include "app/services/agents/line_splitter.h"
#include "app/services/net/tests/endless_answer.h"
#include "support/json.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

using namespace agents;
using namespace core;
using namespace models;

using testing_support::await;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Stand-in agent: records its arguments (NUL-separated) and standard input, then plays
// the output of the mode named by CF_STUB_MODE from files beside it.
const char* const stubScript = R"SH(#!/bin/sh
dir="$(dirname "$0")"
name="$(basename "$0")"
printf '%s\0' "$@" > "$dir/$name.args"
cat > "$dir/$name.stdin"
mode="${CF_STUB_MODE:-plain}"
[ -f "$dir/$mode.sh" ] && . "$dir/$mode.sh"
[ -f "$dir/$mode.out" ] && cat "$dir/$mode.out"
[ -f "$dir/$mode.err" ] && cat "$dir/$mode.err" >&2
exit "$(cat "$dir/$mode.code" 2>/dev/null || echo 0)"
)SH";

// What one run reported, in order of arrival: the outcome at its end and everything the callbacks
// passed on before that.
struct Recorded {
    AgentOutcome outcome;
    QStringList lines;
    QList<qint64> pids;
    QStringList sessions;
};

// Puts one script under the three program names into a directory shared by the whole suite. As the
// mode files live there too and are not removed between tests, each test uses mode names of its
// own. The work directory, in contrast, is new for each test.
class CliAgentRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bin = new QTemporaryDir;
        for (const char* name : {"claude", "codex", "koda"})
            writeFile(bin->filePath(QString::fromLatin1(name)), stubScript, true);
        savedPath = qgetenv("PATH");
        qputenv("PATH", bin->path().toUtf8() + ":" + savedPath);
        // Has to follow the change of PATH, here and in the teardown, so that programs are looked
        // up by the new value.
        ShellEnv::resetPath();
        AppSettings::instance().load(testing_support::settingsIn(bin->path()));
    }
    static void TearDownTestSuite()
    {
        qputenv("PATH", savedPath);
        ShellEnv::resetPath();
        delete bin;
    }
    // Clears the commands, since the settings object is shared and a command set by one test would
    // otherwise reach the next one.
    void SetUp() override
    {
        for (const char* kind : {"claude", "codex", "koda"})
            AppSettings::instance().setAgentCmd(QString::fromLatin1(kind), {});
    }

    static QString stub(const QString& file) { return bin->filePath(file); }
    static void mode(const QString& name, const QByteArray& out, const QByteArray& err = {}, int code = 0)
    {
        writeFile(stub(name + QStringLiteral(".out")), out);
        writeFile(stub(name + QStringLiteral(".err")), err);
        writeFile(stub(name + QStringLiteral(".code")), QByteArray::number(code));
    }
    static QStringList args(const char* name)
    {
        QStringList list;
        const QByteArray bytes = readFile(stub(QString::fromLatin1(name) + QStringLiteral(".args")));
        for (const QByteArray& a : bytes.split('\0'))
            list << QString::fromUtf8(a);
        // The script ends each argument with a NUL, so the split leaves one empty piece at the
        // end: "a", NUL, "b", NUL gives three pieces, of which two are arguments. Empty arguments
        // in the middle are kept.
        if (!list.isEmpty())
            list.removeLast();
        return list;
    }
    static QByteArray input(const char* name) { return readFile(stub(QString::fromLatin1(name) + QStringLiteral(".stdin"))); }

    AgentRunRequest request(AgentKind kind, const QString& stubMode) const
    {
        AgentRunRequest r;
        r.kind = kind;
        r.workdir = work.path();
        // Only paths: the two directories are not created here.
        r.writable = {work.filePath(QStringLiteral("S")), work.filePath(QStringLiteral("T"))};
        // The line break and the characters outside ASCII show whether the prompt arrives
        // unchanged, be it as an argument or on standard input.
        r.prompt = QStringLiteral("Make the videos.\nLine two — ünïcode");
        r.env = {{QStringLiteral("CF_STUB_MODE"), stubMode}};
        return r;
    }

    // The callbacks refer to the local record. That holds because await returns only when the run
    // is over, before the record goes out of scope.
    static Recorded runAgent(CliAgentRun& run, const AgentRunRequest& r)
    {
        Recorded rec;
        AgentCallbacks cb;
        cb.onLine = [&](const QString& l) { rec.lines << l; };
        cb.onPid = [&](qint64 pid) { rec.pids << pid; };
        cb.onSession = [&](const QString& s) { rec.sessions << s; };
        rec.outcome = await(run.run(r, cb));
        return rec;
    }
    static Recorded runAgent(const AgentRunRequest& r)
    {
        CliAgentRun run;
        return runAgent(run, r);
    }

    // Static, since the suite's setup and teardown are static too; the teardown deletes it after
    // the last test.
    static inline QTemporaryDir* bin = nullptr;
    static inline QByteArray savedPath;
    QTemporaryDir work;
};

} // namespace

TEST(AgentArgs, CommandLinesPerKind)
{
    AgentRunRequest r;
    r.writable = {QStringLiteral("S"), QStringLiteral("C:\\T")};
    r.prompt = QStringLiteral("p");
    r.kind = AgentKind::claude;
    // Options already in the configured command are not added again: "--print" stands in for "-p",
    // and the command's other words stay in front of the added ones.
    EXPECT_EQ(agentArgs(r, QStringLiteral("claude --print --max-turns 5")).mid(0, 5),
              (QStringList{"--print", "--max-turns", "5", "--output-format", "stream-json"}));
    EXPECT_EQ(agentArgs(r, {}).filter(QStringLiteral("Edit(")), (QStringList{"Edit(//S/**)", "Edit(//C:/T/**)"}));
    r.writable = {QStringLiteral("/abs/S")};
    r.model = QStringLiteral("opus");
    // Values a project may hold go in forms no option parser reads as another option.
    const QString session = QStringLiteral("0199a213-81c0-7800-8aa1-bbab2a035a53");
    r.resumeSession = session;
    EXPECT_EQ(agentArgs(r, {}),
              (QStringList{"-p", "--output-format", "stream-json", "--verbose", "--strict-mcp-config", "--model=opus",
                           "--resume=" + session, "--add-dir", "/abs/S", "--allowedTools", "Read", "Glob", "Grep", "Bash",
                           "WebFetch", "WebSearch", "TodoWrite", "Edit(//abs/S/**)"}));
    // A model that looks like an option stays the value of --model, because it is joined with "=".
    // As a word of its own it would be read as an option.
    r.model = QStringLiteral("--dangerously-skip-permissions");
    EXPECT_TRUE(agentArgs(r, {}).contains("--model=--dangerously-skip-permissions"));
    EXPECT_FALSE(agentArgs(r, {}).contains("--dangerously-skip-permissions"));
    r.model = QStringLiteral("opus");

    r.kind = AgentKind::codex;
    // When resuming, the session and the prompt are the last two arguments; without a session a
    // "-" takes their place and the prompt goes to standard input.
    EXPECT_EQ(agentArgs(r, {}), (QStringList{"exec", "--skip-git-repo-check", "--json", "--sandbox",
                                             "danger-full-access", "--model=opus", "resume", session, "p"}));
    // A stored session of another shape is no session: a new one starts, the prompt on stdin.
    for (const char* stored : {"--dangerously-skip-permissions", "sess", "0199a213-81c0-7800-8aa1-bbab2a035a5", " "}) {
        // The third value is a session id one character short: its last group has 11 digits
        // instead of 12. The others are an option, a plain word and a blank.
        r.resumeSession = QString::fromUtf8(stored);
        EXPECT_EQ(agentArgs(r, {}).last(), "-") << stored;
        r.kind = AgentKind::claude;
        EXPECT_TRUE(agentArgs(r, {}).filter("resume").isEmpty()) << stored;
        EXPECT_FALSE(agentArgs(r, {}).contains(r.resumeSession)) << stored;
        // Each pass checks both kinds, so the kind goes back to codex for the next value and for
        // the checks after the loop.
        r.kind = AgentKind::codex;
    }
    r.model.clear();
    r.resumeSession.clear();
    // A command with words of its own replaces the leading defaults: "exec" is not doubled and
    // --skip-git-repo-check is not added, but the missing output and sandbox options are.
    EXPECT_EQ(agentArgs(r, QStringLiteral("codex exec")),
              (QStringList{"exec", "--json", "--sandbox", "danger-full-access", "-"}));

    r.kind = AgentKind::koda;
    // This kind takes all directories in one option, joined with commas, and the option is left
    // out when there are none. The prompt is not among the arguments.
    EXPECT_EQ(agentArgs(r, {}), (QStringList{"-y", "--include-directories", "/abs/S"}));
    r.writable = {QStringLiteral("/a"), QStringLiteral("/b")};
    r.model = QStringLiteral("m");
    EXPECT_EQ(agentArgs(r, {}), (QStringList{"-y", "--model=m", "--include-directories", "/a,/b"}));
    r.writable.clear();
    r.model.clear();
    EXPECT_EQ(agentArgs(r, {}), QStringList{"-y"});
    // This kind has no command line at all.
    r.kind = AgentKind::lmstudio;
    EXPECT_TRUE(agentArgs(r, {}).isEmpty());
}

// The fields are filled from the weakest to the strongest, so each step shows one taking over: the
// text wins over the last line of the tail, and that one over the message.
TEST(AgentOutcome, LastWords)
{
    AgentOutcome o;
    o.message = QStringLiteral("m");
    EXPECT_EQ(o.lastWords(), QStringLiteral("m"));
    o.tail = {QStringLiteral("one"), QStringLiteral("two")};
    EXPECT_EQ(o.lastWords(), QStringLiteral("two"));
    o.text = QStringLiteral("t");
    EXPECT_EQ(o.lastWords(), QStringLiteral("t"));
}

TEST_F(CliAgentRunTest, ClaudeRunGetsExactArgumentsAndReportsItsStream)
{
    const QString w = work.path();
    // The lines end in different ways on purpose: LF, CR LF, CR alone, and the last one not at
    // all. The final event must still be read when the stream ends.
    QByteArray out;
    out += R"({"type":"system","subtype":"init","session_id":"sess-1","model":"claude-x"})" "\n";
    out += R"({"type":"assistant","message":{"content":[{"type":"text","text":"Looking around"},)"
           R"({"type":"tool_use","name":"Bash","input":{"command":"ls -la","description":"list"}},)"
           R"({"type":"tool_use","name":"Read","input":{"file_path":")" + w.toUtf8() + R"(/README.md"}}]}})" "\r\n";
    out += R"({"type":"user","message":{"content":[{"type":"tool_result","is_error":true,"content":"no such file\nat x"}]}})" "\r";
    out += R"({"type":"system","subtype":"status","session_id":"sess-1"})" "\n";
    out += R"({"type":"result","subtype":"success","is_error":false,"result":"All done.","session_id":"sess-2","total_cost_usd":1.5})";
    // Of these lines only the last belongs in the tail: the blank one and node's deprecation
    // warning are noise that would hide the reason for a failure.
    QByteArray err = "  \n(node:1) DeprecationWarning: old\nClaude AI usage limit reached|1760000000\n";
    mode(QStringLiteral("claude-ok"), out, err, 0);

    const Recorded rec = runAgent(request(AgentKind::claude, QStringLiteral("claude-ok")));
    const QString S = work.filePath(QStringLiteral("S")), T = work.filePath(QStringLiteral("T"));
    // S and T are absolute here, so the one slash written before them makes the double slash that
    // the rules start with.
    EXPECT_EQ(args("claude"),
              (QStringList{"-p", "--output-format", "stream-json", "--verbose", "--strict-mcp-config", "--add-dir", S,
                           "--add-dir", T, "--allowedTools", "Read", "Glob", "Grep", "Bash", "WebFetch", "WebSearch",
                           "TodoWrite", "Edit(/" + S + "/**)", "Edit(/" + T + "/**)"}));
    EXPECT_EQ(input("claude"), request(AgentKind::claude, {}).prompt.toUtf8());
    // The status and result events add no line, and the error output of this kind stays out of the
    // lines. The file's path is shown relative to the work directory, and the failed tool gives
    // only its first line.
    EXPECT_EQ(rec.lines, (QStringList{"▶ claude-x", "💬 Looking around", "$ ls -la  — list", "📖 README.md",
                                      "⚠ no such file"}));
    EXPECT_EQ(rec.pids.size(), 1);
    // sess-1 arrives twice, with the init and status events, but is reported once; the result then
    // brings a new id.
    EXPECT_EQ(rec.sessions, (QStringList{"sess-1", "sess-2"}));
    const AgentOutcome& o = rec.outcome;
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.text, QStringLiteral("All done."));
    EXPECT_FALSE(o.isError);
    EXPECT_EQ(o.sessionId, QStringLiteral("sess-2"));
    EXPECT_DOUBLE_EQ(o.cost, 1.5);
    EXPECT_EQ(o.tail, QStringList{"Claude AI usage limit reached|1760000000"});
    EXPECT_FALSE(o.failedToStart);
    // The value when no tool calls were counted, as opposed to 0.
    EXPECT_EQ(o.kodaToolCalls, -1);
}

// The prompt must travel one way only: as an argument when a session is resumed, otherwise on
// standard input. The same mode then runs again without a session to show the other way.
TEST_F(CliAgentRunTest, CodexResumePassesPromptAsArgumentAndNothingOnStdin)
{
    mode(QStringLiteral("codex-fail"),
         R"({"type":"thread.started","thread_id":"0199a213-81c0-7800-8aa1-bbab2a035a53"})" "\n"
         R"({"type":"turn.failed","error":{"message":"You've hit your usage limit. Try again at 3:05 PM."}})" "\n",
         "ERROR: stream disconnected\n", 1);
    AgentRunRequest r = request(AgentKind::codex, QStringLiteral("codex-fail"));
    r.resumeSession = QStringLiteral("0199a213-81c0-7800-8aa1-bbab2a035a53");
    const Recorded rec = runAgent(r);
    // Only the last three arguments matter here; the options before them are covered by the test
    // of the command lines.
    EXPECT_EQ(args("codex").mid(args("codex").size() - 3), (QStringList{"resume", r.resumeSession, r.prompt}));
    EXPECT_EQ(input("codex"), QByteArray());
    EXPECT_EQ(rec.outcome.exitCode, 1);
    EXPECT_TRUE(rec.outcome.isError);
    EXPECT_EQ(rec.outcome.sessionId, r.resumeSession);
    EXPECT_EQ(rec.sessions, QStringList{r.resumeSession});
    // Unlike in the claude run, the line from the error output is among the reported lines.
    EXPECT_EQ(rec.lines, (QStringList{"▶ codex", "✗ You've hit your usage limit. Try again at 3:05 PM.",
                                      "ERROR: stream disconnected"}));

    // The failed turn's message has become the outcome's text, which is what the last words
    // prefer, so the limit is recognised although the error output ended in something else.
    EXPECT_TRUE(looksLikeLimit(rec.outcome.lastWords()));

    r.resumeSession.clear();
    runAgent(r);
    EXPECT_EQ(args("codex").last(), QStringLiteral("-"));
    EXPECT_EQ(input("codex"), r.prompt.toUtf8());
}

// The event says "success" as its subtype, yet is_error is true. The outcome has to be an error
// with the message as its last words, recognised as a sign-in problem and not as a limit.
TEST_F(CliAgentRunTest, SignInFailureReachesTheOutcome)
{
    mode(QStringLiteral("claude-login"),
         R"({"type":"result","subtype":"success","is_error":true,"result":"Invalid API key · Please run /login"})" "\n",
         "", 1);
    const Recorded rec = runAgent(request(AgentKind::claude, QStringLiteral("claude-login")));
    EXPECT_EQ(rec.outcome.exitCode, 1);
    EXPECT_TRUE(rec.outcome.isError);
    EXPECT_TRUE(looksLikeLogin(rec.outcome.lastWords()));
    EXPECT_FALSE(looksLikeLimit(rec.outcome.lastWords()));
}

TEST_F(CliAgentRunTest, MissingProgramStartsNothing)
{
    // Only the first word is looked up as the program, and only it is named in the message; "-y"
    // is an argument.
    AppSettings::instance().setAgentCmd(QStringLiteral("koda"), QStringLiteral("no-such-agent-here -y"));
    const Recorded rec = runAgent(request(AgentKind::koda, QStringLiteral("plain")));
    // 127 is what a shell returns for a command it cannot find. No process was started, so there
    // is neither a pid nor a line.
    EXPECT_EQ(rec.outcome.exitCode, 127);
    EXPECT_TRUE(rec.outcome.failedToStart);
    EXPECT_EQ(rec.outcome.message, QStringLiteral("no-such-agent-here: not found in PATH"));
    EXPECT_TRUE(rec.outcome.tail.isEmpty());
    EXPECT_EQ(rec.outcome.kodaToolCalls, -1);
    EXPECT_TRUE(rec.lines.isEmpty());
    EXPECT_TRUE(rec.pids.isEmpty());
}

TEST_F(CliAgentRunTest, ErrorOutputTailAndKodaTelemetry)
{
    // The stand-in reads the telemetry path from the settings it is pointed at.
    writeFile(stub(QStringLiteral("koda-run.sh")), R"SH(
settings="$GEMINI_CLI_SYSTEM_SETTINGS_PATH"
echo "$settings" > "$dir/koda.settings"
tele="$(sed -n 's/.*"outfile":"\([^"]*\)".*/\1/p' "$settings")"
printf '%s\n' '{"attributes":{"event.name":"koda_cli.tool_call","function_name":"read_file","function_args":"{\"absolute_path\":\"'"$PWD"'/a.md\"}","success":"true"}}' >> "$tele"
printf '%s' '{"attributes":{"event.name":"koda_cli.tool_call","function_name":"write_file","function_args":"{\"file_path\":\"x\"}","success":"false","error":"denied"}}' >> "$tele"
)SH");
    QByteArray err;
    for (int i = 1; i <= 24; ++i)
        err += "err line " + QByteArray::number(i) + "\n";
    err += "Error executing tool read_file: boom\n   \nCould not determine token count for model x\n";
    mode(QStringLiteral("koda-run"), "Working...\n\nDone.\n", err, 0);
    const Recorded rec = runAgent(request(AgentKind::koda, QStringLiteral("koda-run")));
    // The script wrote down the settings path it was given, as this is the only way to learn the
    // name of the run's own directory.
    const QString settingsPath = QString::fromUtf8(readFile(stub(QStringLiteral("koda.settings")))).trimmed();
    ASSERT_FALSE(settingsPath.isEmpty());
    EXPECT_TRUE(QFileInfo(QFileInfo(settingsPath).path()).fileName().startsWith(u"cf-koda-"));
    // The directory of settings and telemetry must be gone once the run has ended.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(settingsPath).path()));
    EXPECT_EQ(args("koda"), (QStringList{"-y", "--include-directories",
                                         work.filePath(QStringLiteral("S")) + "," + work.filePath(QStringLiteral("T"))}));
    // The second record has no line end, since the script prints it with '%s' alone. It still
    // counts, so the file must be read to its very end.
    EXPECT_EQ(rec.outcome.kodaToolCalls, 2);
    // The blank line between the two is not part of the text.
    EXPECT_EQ(rec.outcome.text, QStringLiteral("Working...\nDone."));
    ASSERT_EQ(rec.outcome.tail.size(), 20);
    EXPECT_EQ(rec.outcome.tail.first(), QStringLiteral("err line 6"));
    EXPECT_EQ(rec.outcome.tail.last(), QStringLiteral("Error executing tool read_file: boom"));
    EXPECT_TRUE(rec.lines.contains(QStringLiteral("📖 a.md")));
    EXPECT_TRUE(rec.lines.contains(QStringLiteral("⚠ denied")));
    EXPECT_TRUE(rec.lines.contains(QStringLiteral("err line 24")));
    EXPECT_FALSE(rec.lines.contains(QStringLiteral("Error executing tool read_file: boom")));
}

// The run ends when the agent has exited and both streams have ended: the result a child
// of the agent prints after the agent exited is part of the outcome.
TEST_F(CliAgentRunTest, OutputOfTheAgentsChildAfterItExitedIsKept)
{
    // The background child inherits both streams and writes half a second later, while the script
    // itself goes on and exits. A run that ended with the exit alone would report s-early and no
    // text.
    writeFile(stub(QStringLiteral("late.sh")), R"(
( sleep 0.5
  printf '%s\n' '{"type":"result","subtype":"success","result":"made late","session_id":"s-late"}'
  echo 'child warning' >&2 ) &
)");
    mode(QStringLiteral("late"), R"({"type":"system","subtype":"init","session_id":"s-early","model":"m"})" "\n");
    const Recorded rec = runAgent(request(AgentKind::claude, QStringLiteral("late")));
    EXPECT_EQ(rec.outcome.exitCode, 0);
    EXPECT_EQ(rec.outcome.text, QStringLiteral("made late"));
    EXPECT_EQ(rec.outcome.sessionId, QStringLiteral("s-late"));
    EXPECT_EQ(rec.outcome.tail, QStringList{"child warning"});
}

// Bytes that are not UTF-8 at the start, in the middle or at the end of a line become
// U+FFFD and reading goes on: the lines after them and the result are kept, and the run
// says what happened (its reason when nothing else is said).
TEST_F(CliAgentRunTest, InvalidUtf8IsReplacedAndReadingGoesOn)
{
    const QString bad = QString(QChar(0xFFFD));
    const QString note = "⚠ %1 line(s) of the agent's output held bytes that are not UTF-8: shown as " + bad;
    struct Case {
        const char* name;
        AgentKind kind;
        QByteArray out, err;
        QStringList lines;
        QString text; // the result (a claude run's)
        QStringList tail;
    };
    // The literals are split after an escape because \x takes every hex digit that follows, and
    // the "f" of "first" is one. A lone \xc3 gives one U+FFFD and the "(" after it survives; the
    // unfinished \xe2\x82 gives two. The first case counts three such lines, the second two, one
    // from each stream.
    const Case cases[] = {
        {"plain lines", AgentKind::koda, "\xff" "first\nhalf \xc3( broken\nend\xe2\x82\nafter\n", "",
         {bad + "first", "half " + bad + "( broken", "end" + bad + bad, "after", note.arg(3)}, {}, {}},
        {"stream then result", AgentKind::claude,
         R"({"type":"assistant","message":{"content":[{"type":"text","text":"caf)" "\xe9" R"("}]}})" "\n"
         R"({"type":"result","subtype":"success","is_error":false,"result":"All done.","session_id":"s"})" "\n",
         "warn \xff\n", {"💬 caf" + bad, note.arg(2)}, "All done.", {"warn " + bad}},
    };
    for (const Case& c : cases) {
        // The case's name also names its mode files, with hyphens for the spaces: "plain lines"
        // plays plain-lines.out.
        const QString name = QString::fromLatin1(c.name).replace(u' ', u'-');
        mode(name, c.out, c.err, 0);
        const Recorded rec = runAgent(request(c.kind, name));
        EXPECT_EQ(rec.lines, c.lines) << c.name;
        // The table has a text only for the claude case, so the other kind's text is not compared.
        if (c.kind == AgentKind::claude)
            EXPECT_EQ(rec.outcome.text, c.text) << c.name;
        EXPECT_EQ(rec.outcome.tail, c.tail) << c.name;
        // The note comes last among the lines and is also the outcome's message, as these runs end
        // with code 0 and have no other reason to give.
        EXPECT_EQ(rec.outcome.message, c.lines.last()) << c.name;
        EXPECT_EQ(rec.outcome.exitCode, 0) << c.name;
    }
}

TEST_F(CliAgentRunTest, EndlessLineIsCutAndTheRunEndsNormally)
{
    // A negative value means that memory use cannot be measured on this system, and the test would
    // prove nothing.
    if (net_testing::peakResident() < 0)
        GTEST_SKIP() << "no /proc/self/status";
    // One 200 MB line without JSON, then the result event; a 20 MB error line.
    writeFile(stub(QStringLiteral("endless.sh")), R"(
yes e | tr -d '\n' | head -c 20000000 >&2
yes x | tr -d '\n' | head -c 200000000
printf '\n{"type":"result","subtype":"success","result":"made","session_id":"s9"}\n'
)");
    // Empty files, so that all output comes from the script above.
    mode(QStringLiteral("endless"), "", "", 0);
    // Keeping the line and its text would add 600 MB; the cap keeps 8 MiB and its text.
    net_testing::resetPeak();
    // Read after the reset, so that a high mark left by earlier tests cannot hide the growth of
    // this run.
    const qint64 before = net_testing::peakResident();
    const Recorded rec = runAgent(request(AgentKind::claude, QStringLiteral("endless")));
    // 100 MiB leaves ample space for the capped line and its text, but is far below what keeping
    // the whole line would take.
    EXPECT_LT(net_testing::peakResident() - before, qint64(100) << 20);
    EXPECT_EQ(rec.outcome.exitCode, 0);
    EXPECT_EQ(rec.outcome.text, QStringLiteral("made"));
    EXPECT_EQ(rec.outcome.sessionId, QStringLiteral("s9"));
    ASSERT_EQ(rec.lines.size(), 1);
    // One "x" is one byte, so the limit in bytes is also the number of characters before the
    // ellipsis. The result event after the line is still read.
    EXPECT_EQ(rec.lines[0], QString(kMaxLineBytes, u'x') + QStringLiteral("…"));
    // Lines of the error output have a limit of their own, and the cut line still lands in the
    // tail.
    EXPECT_EQ(rec.outcome.tail, QStringList{QString(kMaxErrorLineBytes, u'e') + QStringLiteral("…")});
}

// Signal 0 delivers nothing and only tests whether the process exists. The check for a positive
// pid is needed because kill takes 0 and negative numbers as process groups. A process that has
// ended but was not yet reaped still counts as alive.
static bool alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

TEST_F(CliAgentRunTest, StopEndsTheAgentAndItsChildren)
{
    // The script writes both children's pids before it prints "started", so once that line is seen
    // the file is complete. The wait keeps the script alive until it is stopped.
    writeFile(stub(QStringLiteral("sleepy.sh")), R"(
sleep 300 & echo $! >> "$dir/children"
sleep 300 & echo $! >> "$dir/children"
echo started
wait
)");
    // The script appends to this file, so pids from an earlier run would be counted as well.
    QFile::remove(stub(QStringLiteral("children")));
    mode(QStringLiteral("sleepy"), "", "", 0);
    CliAgentRun run;
    Recorded rec;
    AgentCallbacks cb;
    cb.onLine = [&](const QString& l) { rec.lines << l; };
    cb.onPid = [&](qint64 pid) { rec.pids << pid; };
    bool done = false;
    // The closure outlives the coroutine, which refers to its captures.
    auto body = [&]() -> QCoro::Task<void> {
        rec.outcome = co_await run.run(request(AgentKind::koda, QStringLiteral("sleepy")), cb);
        done = true;
    };
    // The task is held in a variable while the test goes on, so that the run is under way when
    // stop is called.
    auto task = body();
    ASSERT_TRUE(testing_support::spinUntil([&] { return rec.lines.contains(QStringLiteral("started")); }));
    QList<qint64> children;
    // The file ends in a line break, so the split gives an empty last piece, which is skipped.
    for (const QByteArray& pid : readFile(stub(QStringLiteral("children"))).split('\n'))
        if (!pid.isEmpty())
            children << pid.toLongLong();
    ASSERT_EQ(children.size(), 2);
    EXPECT_TRUE(alive(children[0]));
    await(run.stop());
    // stop may return before the coroutine has taken the outcome, so the event loop runs until it
    // has.
    ASSERT_TRUE(testing_support::spinUntil([&] { return done; }));
    // The children are polled for up to five seconds: once the script is gone, another process has
    // to reap them, and until then they still look alive.
    EXPECT_TRUE(testing_support::spinUntil([&] { return !alive(children[0]) && !alive(children[1]); }, 5000));
    EXPECT_FALSE(alive(rec.pids.value(0)));
    await(run.stop()); // after the end: nothing to do
}

// A stop that comes before the run is remembered. The program is still started, hence one pid and
// no failure to start, but it is ended at once instead of sleeping for 300 seconds.
TEST_F(CliAgentRunTest, StopBeforeStartKillsAtOnce)
{
    writeFile(stub(QStringLiteral("slow.sh")), "sleep 300\n");
    mode(QStringLiteral("slow"), "", "", 0);
    CliAgentRun run;
    await(run.stop());
    const Recorded rec = runAgent(run, request(AgentKind::koda, QStringLiteral("slow")));
    EXPECT_EQ(rec.pids.size(), 1);
    EXPECT_FALSE(rec.outcome.failedToStart);
}

// A batch file made by npm only starts node on a script. The run must find that script and start
// node on it directly, so that arguments do not pass through the command interpreter. The test
// needs a node program in PATH.
TEST_F(CliAgentRunTest, NpmShimRunsNodeOnItsScript)
{
    QTemporaryDir npm;
    QDir(npm.path()).mkpath(QStringLiteral("node_modules/agent/bin"));
    // The script records its arguments without the first two, which are node and the script
    // itself, along with its standard input, and then prints a result event as the agent would.
    writeFile(npm.filePath(QStringLiteral("node_modules/agent/bin/cli.js")), R"(
const fs = require('fs');
const input = fs.readFileSync(0);
fs.writeFileSync(process.env.CF_SHIM_OUT, JSON.stringify({args: process.argv.slice(2), stdin: input.toString()}));
console.log(JSON.stringify({type: 'result', subtype: 'success', result: 'shim ok'}));
)");
    // The form npm gives its batch files: %dp0% is the directory of the file itself, so the script
    // is found relative to it. The extension in capitals must be recognised too.
    writeFile(npm.filePath(QStringLiteral("Claude.CMD")),
              "@ECHO off\r\nGOTO start\r\n:find_dp0\r\nSET dp0=%~dp0\r\nEXIT /b\r\n:start\r\nSETLOCAL\r\nCALL :find_dp0\r\n"
              "endLocal & goto #_undefined_# 2>NUL || title %COMSPEC% & \"%_prog%\"  "
              "\"%dp0%\\node_modules\\agent\\bin\\cli.js\" %*\r\n");
    AppSettings::instance().setAgentCmd(QStringLiteral("claude"), npm.filePath(QStringLiteral("Claude.CMD")));
    AgentRunRequest r = request(AgentKind::claude, {});
    // Ampersand, bar, quotes and percent signs have a meaning for the command interpreter. If it
    // were involved, this value would arrive changed.
    r.model = QStringLiteral("a & b | \"c\" %PATH%");
    r.env.insert(QStringLiteral("CF_SHIM_OUT"), npm.filePath(QStringLiteral("seen.json")));
    const Recorded rec = runAgent(r);
    EXPECT_EQ(rec.outcome.text, QStringLiteral("shim ok"));
    const auto seen = support::readJsonFile(npm.filePath(QStringLiteral("seen.json")), 64 << 20);
    ASSERT_TRUE(seen);
    EXPECT_EQ(support::fromStd((*seen)["stdin"].get<std::string>()), r.prompt);
    QStringList seenArgs;
    for (const auto& a : (*seen)["args"])
        seenArgs << support::fromStd(a.get<std::string>());
    // Compares with the list built for the same request and command, so the whole argument list
    // has to arrive word for word.
    EXPECT_EQ(seenArgs, agentArgs(r, npm.filePath(QStringLiteral("Claude.CMD"))));

    // This batch file leads to no script, so it cannot be replaced by a direct start of node. The
    // run refuses it as it does a missing program: code 127 and no process.
    writeFile(npm.filePath(QStringLiteral("other.bat")), "@echo off\r\necho %*\r\n");
    AppSettings::instance().setAgentCmd(QStringLiteral("claude"), npm.filePath(QStringLiteral("other.bat")));
    const Recorded refused = runAgent(r);
    EXPECT_TRUE(refused.outcome.failedToStart);
    EXPECT_EQ(refused.outcome.exitCode, 127);
    EXPECT_TRUE(refused.pids.isEmpty());
}
