/*
 * Runs three stream parsers over scripted agent output, one line per call, and checks two results:
 * the progress lines that `feed` returns and the fields the parser holds afterwards. Parsers keep
 * state between calls, so the order of lines matters: a later record can replace the session id,
 * final text or error flag set by an earlier one. Some tests go on feeding the same parser after
 * the first checks, to show which fields change and which stay.
 */
#include "app/services/agents/stream_parser.h"

#include <gtest/gtest.h>

using namespace agents;

namespace {

// A line may give no entry or several, so positions in the joined result don't match positions in
// the input.
QStringList feedAll(StreamParser& parser, const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        out << parser.feed(line);
    return out;
}

} // namespace

TEST(ClaudeStreamParser, RecordedRun)
{
    ClaudeStreamParser parser(QStringLiteral("/p"));
    // The raw strings that span several source lines get their real line breaks turned into
    // spaces, so each reaches the parser as a single line. The \n inside the texts is a backslash
    // and a letter at this point; the replacement leaves it alone and JSON decodes it later.
    const QStringList out = feedAll(parser, {
        QStringLiteral(R"({"type":"system","subtype":"hook","session_id":"s-0"})"),
        QStringLiteral(R"({"type":"system","subtype":"init","session_id":"s-1"})"),
        QStringLiteral("  "),
        QStringLiteral("not json at all  "),
        QStringLiteral("[1,2]"),
        QString::fromUtf8(R"({"type":"assistant","message":{"content":[
            {"type":"text","text":"\n\nfirst\n   \nsecond\nthird\nfourth"},
            {"type":"text","text":"  "},
            {"type":"tool_use","name":"Read","input":{"file_path":"/p/src/main.cpp"}},
            {"type":"tool_use","input":"bad"},
            "skip"]}})").replace(QLatin1Char('\n'), QLatin1Char(' ')),
        QStringLiteral(R"({"type":"user","message":{"content":[
            {"type":"tool_result","is_error":true,"content":"  boom\nmore"},
            {"type":"tool_result","is_error":"true","content":"ignored"},
            {"type":"tool_result","is_error":true,"content":[{"text":"a"},{"x":1},{"text":"b"}]},
            {"type":"tool_result","is_error":true,"content":5}]}})").replace(QLatin1Char('\n'), QLatin1Char(' ')),
        QStringLiteral(R"({"type":"result","subtype":"success","is_error":false,"result":" done \n","session_id":"s-2","total_cost_usd":0.25})"),
    });
    // The hook record and the blank line give nothing, while "[1,2]" is valid JSON but no object
    // and passes as plain text. An is_error holding the string "true" is not taken as an error.
    // The list entry without a text leaves an empty piece, hence the two spaces in "a  b".
    EXPECT_EQ(out, (QStringList{QStringLiteral("▶ agent"), QStringLiteral("not json at all"), QStringLiteral("[1,2]"),
                                QStringLiteral("💬 first / second / third"), QStringLiteral("📖 src/main.cpp"),
                                QStringLiteral("🔧 ?"), QStringLiteral("⚠ boom"), QStringLiteral("⚠ a  b"),
                                QStringLiteral("⚠ ")}));
    EXPECT_EQ(parser.sessionId, QStringLiteral("s-2"));
    EXPECT_EQ(parser.text, QStringLiteral("done"));
    EXPECT_FALSE(parser.isError);
    EXPECT_DOUBLE_EQ(parser.cost, 0.25);

    // The subtype alone marks this run as failed, although is_error is false. The missing result
    // empties the text, whereas the missing session id and the non-numeric cost leave the earlier
    // values in place.
    parser.feed(QStringLiteral(R"({"type":"result","subtype":"error_max_turns","is_error":false,"total_cost_usd":"x"})"));
    EXPECT_TRUE(parser.isError);
    EXPECT_EQ(parser.text, QString());
    EXPECT_EQ(parser.sessionId, QStringLiteral("s-2"));
    EXPECT_DOUBLE_EQ(parser.cost, 0.25);
}

TEST(ClaudeStreamParser, LongTextsAreCut)
{
    ClaudeStreamParser parser({});
    // 400 characters exceed both caps, 300 for a message and 240 for a tool error.
    const QString body(400, QLatin1Char('y'));
    EXPECT_EQ(parser.feed(QStringLiteral(R"({"type":"system","subtype":"init","model":"opus"})")),
              QStringList{QStringLiteral("▶ opus")});
    EXPECT_EQ(parser.feed(QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"text","text":"%1"}]}})").arg(body)),
              QStringList{QStringLiteral("💬 ") + body.left(300) + QStringLiteral("…")});
    EXPECT_EQ(parser.feed(QStringLiteral(R"({"type":"user","message":{"content":[{"type":"tool_result","is_error":true,"content":"%1"}]}})").arg(body)),
              QStringList{QStringLiteral("⚠ ") + body.left(240) + QStringLiteral("…")});
}

TEST(CodexStreamParser, CurrentAndOlderEvents)
{
    CodexStreamParser parser;
    const QString longCommand(220, QLatin1Char('c'));
    const QStringList out = feedAll(parser, {
        QStringLiteral(R"({"type":"thread.started","thread_id":"th-1"})"),
        QStringLiteral(R"({"type":"item.started","item":{"type":"command_execution","command":"%1"}})").arg(longCommand),
        QStringLiteral(R"({"type":"item.completed","item":{"type":"command_execution","exit_code":0}})"),
        QStringLiteral(R"({"type":"item.completed","item":{"type":"command_execution","exit_code":2}})"),
        QStringLiteral(R"({"type":"item.started","item":{"type":"agent_message","text":"early"}})"),
        QStringLiteral(R"({"type":"item.completed","item":{"type":"agent_message","text":" Done it\nsecond "}})"),
        QStringLiteral(R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"a.txt"},{},1]}})"),
        QStringLiteral(R"({"type":"item.started","item":{"type":"error","message":"item trouble"}})"),
        QStringLiteral(R"({"type":"item.completed","item":"nope"})"),
        QStringLiteral(R"({"type":"error","message":"reconnecting"})"),
        QStringLiteral("plain words"),
        QStringLiteral(R"({"msg":{"type":"session_configured","session_id":"old-1"}})"),
        QStringLiteral(R"({"msg":{"type":"exec_command_begin","command":["ls","-la"]}})"),
        QStringLiteral(R"({"msg":{"type":"agent_message","message":"legacy says"}})"),
        QStringLiteral(R"({"msg":{"type":"task_complete","last_agent_message":" final "}})"),
    });
    // Exit code 0, a message that has only started and an item that is not an object stay silent.
    // The file change gives one line per object in its list: {} yields a bare mark and the number
    // 1 is skipped.
    EXPECT_EQ(out, (QStringList{QStringLiteral("▶ codex"),
                                QStringLiteral("$ ") + longCommand.left(200) + QStringLiteral("…"),
                                QStringLiteral("⚠ exit 2"), QStringLiteral("💬 Done it"), QStringLiteral("✎ a.txt"),
                                QStringLiteral("✎ "), QStringLiteral("⚠ item trouble"), QStringLiteral("⚠ reconnecting"),
                                QStringLiteral("plain words"), QStringLiteral("$ ls -la"),
                                QStringLiteral("💬 legacy says")}));
    // Neither error record above ends the run: they are shown as warnings and the flag stays
    // false. The session id and text come from the older records under "msg", which arrived last;
    // the final text is stored trimmed without a progress line of its own.
    EXPECT_FALSE(parser.isError);
    EXPECT_EQ(parser.sessionId, QStringLiteral("old-1"));
    EXPECT_EQ(parser.text, QStringLiteral("final"));

    // A failed turn does set the flag, and its message replaces the final text. Without an error
    // object the line reads "null".
    EXPECT_EQ(parser.feed(QStringLiteral(R"({"type":"turn.failed","error":{"message":"usage limit reached"}})")),
              QStringList{QStringLiteral("✗ usage limit reached")});
    EXPECT_TRUE(parser.isError);
    EXPECT_EQ(parser.text, QStringLiteral("usage limit reached"));
    EXPECT_EQ(parser.feed(QStringLiteral(R"({"type":"turn.failed"})")), QStringList{QStringLiteral("✗ null")});
    EXPECT_DOUBLE_EQ(parser.cost, 0);
}

TEST(PlainStreamParser, KeepsLastSixLines)
{
    PlainStreamParser parser;
    QStringList out;
    for (int i = 1; i <= 7; ++i) {
        out << parser.feed(QStringLiteral("line %1  ").arg(i));
        out << parser.feed(QStringLiteral("   "));
    }
    EXPECT_EQ(out.size(), 7);
    EXPECT_EQ(out.first(), QStringLiteral("line 1"));
    EXPECT_EQ(parser.text, QStringLiteral("line 2\nline 3\nline 4\nline 5\nline 6\nline 7"));
    EXPECT_TRUE(parser.sessionId.isEmpty());
}
