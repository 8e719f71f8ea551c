/*
 * Feeds hand-written telemetry records to the code that turns Koda's tool calls and loop stops
 * into progress lines. The first three tests check the parts alone: cutting whole JSON objects out
 * of a byte stream, merging the user's settings with those the trace needs, and wording the lines.
 * The last test joins them, appending records to the file named in the generated settings and
 * watching which lines come back before and after close().
 */
#include "app/services/agents/koda_trace.h"

#include "support/json.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace agents;

using support::Json;

namespace {

// The arguments travel as JSON text inside a JSON string, and success is the word "true" or
// "false", not a boolean.
QByteArray toolRecord(const char* name, const char* args, const char* success, const char* error = "")
{
    Json attrs = {{"event.name", "koda_cli.tool_call"}, {"function_name", name}, {"function_args", args},
                  {"success", success}, {"error", error}};
    return support::dumpJson(Json{{"attributes", attrs}});
}

void append(const QString& path, const QByteArray& bytes)
{
    // The file is closed when f goes out of scope, so the bytes are readable as soon as the helper
    // returns.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes);
}

} // namespace

TEST(JsonObjectSplitter, ObjectsAcrossReads)
{
    JsonObjectSplitter splitter;
    // The string value holds both braces and an escaped quote, so counting braces without
    // following strings would end this object too early.
    const QByteArray first = R"({"attributes":{"event.name":"koda_cli.tool_call","s":"a } \" {"}})";
    const QByteArray noise = R"({"attributes":{"event.name":"other","list":[1,{"x":2}]}})";
    const QByteArray second = R"({"attributes":{"event.name":"loop_detected","loop_type":"tool"}})";
    const QByteArray stream = "junk " + first + "\n" + noise + "," + second + "\n";
    // The cut falls inside the key, after "event.na", so the splitter must keep the unfinished
    // object until the next add().
    const qsizetype cut = stream.indexOf("loop_detected") - 5;
    const auto a = splitter.add(stream.left(cut));
    // The noise object is also complete in this read; it is left out because of its event name.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]["attributes"]["s"], "a } \" {");
    const auto b = splitter.add(stream.mid(cut));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]["attributes"]["loop_type"], "tool");
}

TEST(KodaTrace, SettingsMergeBase)
{
    const Json base = Json::parse(R"({"theme":"x","fileFiltering":{"a":1,"respectGitIgnore":true},
        "excludeTools":["save_memory","mine"],"telemetry":{"enabled":false,"extra":1}})");
    const Json s = kodaSettings(base, QStringLiteral("/t/telemetry.json"));
    EXPECT_EQ(s["theme"], "x");
    EXPECT_EQ(s["fileFiltering"], Json::parse(R"({"a":1,"respectGitIgnore":false})"));
    // The base entries keep their places and only missing names are added: two plus three gives
    // five, with save_memory still listed once.
    EXPECT_EQ(s["excludeTools"],
              Json::parse(R"(["save_memory","mine","read_many_files","docs_search","activate_skill"])"));
    // Unlike fileFiltering, telemetry is replaced whole, so "extra" is gone. Comparing dumped
    // bytes checks the key order too.
    EXPECT_EQ(support::dumpJson(s["telemetry"]),
              QByteArray(R"({"enabled":true,"target":"local","otlpEndpoint":"","logPrompts":false,"outfile":"/t/telemetry.json"})"));
}

TEST(KodaTrace, ToolAndLoopLines)
{
    // Both the name and the error have a second line: the name's is dropped, the error's is joined
    // with a space.
    const Json failed = Json::parse(toolRecord("read_file\nsecond", R"({"absolute_path":"/p/src/x.ts"})", "false",
                                               "File not found: /p/src/x.ts\nstack"));
    EXPECT_EQ(kodaToolLines(failed, QStringLiteral("/p")),
              (QStringList{QStringLiteral("📖 src/x.ts"), QStringLiteral("⚠ File not found: src/x.ts stack")}));
    const Json badArgs = Json::parse(toolRecord("run_shell_command", "not json", "true"));
    EXPECT_EQ(kodaToolLines(badArgs, {}), QStringList{QStringLiteral("$ ")});
    EXPECT_TRUE(kodaToolLines(Json::parse(R"({"attributes":{"event.name":"x"}})"), {}).isEmpty());
    EXPECT_EQ(kodaLoopLine(Json::parse(R"({"attributes":{"event.name":"loop_detected","loop_type":"llm"}})")),
              QStringLiteral("⚠ Koda cut the run short: its check decided the agent was going in circles (llm)"));
    EXPECT_TRUE(kodaLoopLine(failed).isEmpty());
}

TEST(KodaTrace, ReadsTelemetryIncrementallyAndRemovesFolder)
{
    QTemporaryDir base;
    const QString baseSettings = base.filePath(QStringLiteral("system.json"));
    testing_support::writeFile(baseSettings, R"({"excludeTools":["save_memory"],"own":true})");
    qputenv("GEMINI_CLI_SYSTEM_SETTINGS_PATH", baseSettings.toUtf8());

    QStringList lines;
    auto trace = KodaTrace::start(QStringLiteral("/p"), [&](const QString& l) { lines << l; });
    // Unset before the first assertion, so a failing test cannot leave the variable behind for
    // later ones.
    qunsetenv("GEMINI_CLI_SYSTEM_SETTINGS_PATH");
    ASSERT_TRUE(trace);
    const QString folder = trace->folder();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(u"cf-koda-"));
    const QString settingsPath = trace->env().value(QStringLiteral("GEMINI_CLI_SYSTEM_SETTINGS_PATH"));
    const auto settings = support::readJsonFile(settingsPath, 64 << 20);
    ASSERT_TRUE(settings);
    EXPECT_EQ((*settings)["own"], true);
    EXPECT_EQ((*settings)["excludeTools"].size(), 4u);
    const QString telemetry = support::fromStd((*settings)["telemetry"]["outfile"].get<std::string>());
    EXPECT_FALSE(trace->active());

    const QByteArray record = toolRecord("write_file", R"({"file_path":"/p/out.md"})", "true");
    // Ten bytes are not yet a record, but they are enough to make the trace active.
    append(telemetry, record.left(10));
    EXPECT_TRUE(trace->active());
    append(telemetry, record.mid(10) + "\n");
    ASSERT_TRUE(testing_support::spinUntil([&] { return !lines.isEmpty(); }, 5000));
    EXPECT_EQ(lines, QStringList{QStringLiteral("📝 out.md")});

    // The event loop is not run after this append, so close() itself must read the last record
    // before it removes the folder.
    append(telemetry, toolRecord("glob", R"({"pattern":"*.md"})", "true"));
    trace->close();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("📝 out.md"), QStringLiteral("🔎 *.md")}));
    EXPECT_EQ(trace->toolCalls(), 2);
    EXPECT_FALSE(QFileInfo::exists(folder));
}
