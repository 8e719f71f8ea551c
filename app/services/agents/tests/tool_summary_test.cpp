/*
 * Checks the one-line summaries of tool calls as tables of tool name, JSON arguments and expected
 * text. One table goes straight to `describeTool`; the other goes through `describeKodaTool`,
 * which translates names and arguments before it delegates. Both use the same product folder, so
 * shortened paths can be compared directly.
 */
#include "app/services/agents/tool_summary.h"
#include "support/json.h"

#include <gtest/gtest.h>

using namespace agents;

using support::Json;

namespace {

// `args` is JSON source, parsed for each case, and the strings are read as UTF-8 because the
// expected marks are not ASCII.
struct SummaryCase {
    const char* name;
    const char* args;
    const char* expected;
};

// Has no trailing separator, so the summaries must also drop the one that follows the prefix.
const QString product = QStringLiteral("/home/u/prod");

} // namespace

TEST(ToolSummary, DescribesEachTool)
{
    const QString longCommand(250, QLatin1Char('x'));
    // The cases cover fallbacks as well as plain calls: a missing argument leaves the bare mark, a
    // blank description adds no dash, and a number or boolean is printed as text. The double
    // backslash in the Write case is a JSON escape for one backslash, which counts as a separator.
    // A to-do list with nothing in progress shows its length, here 3.
    const SummaryCase cases[] = {
        {"Read", R"({"file_path":"/home/u/prod"})", "📖 ."},
        {"Read", R"({"file_path":"/home/u/prod/src/a.cpp"})", "📖 src/a.cpp"},
        {"Read", R"({"file_path":"/etc/hosts"})", "📖 /etc/hosts"},
        {"Write", R"({"file_path":"/home/u/prod\\w.txt"})", "📝 w.txt"},
        {"MultiEdit", R"({"file_path":"/home/u/prod/e"})", "✎ e"},
        {"LS", R"({})", "📂 "},
        {"Bash", R"({"command":"ls\n-la","description":"  list  "})", "$ ls -la  — list"},
        {"Bash", R"({"command":"echo","description":"   "})", "$ echo"},
        {"Glob", R"({"pattern":"**/*.png"})", "🔎 **/*.png"},
        {"Grep", R"({"pattern":42})", "🔎 42"},
        {"WebFetch", R"({"url":"https://x.org"})", "🌐 https://x.org"},
        {"WebSearch", R"({"query":true})", "🌐 true"},
        {"TodoWrite", R"({})", "☑"},
        {"TodoWrite", R"({"todos":[{"status":"done"},{},{"content":"c"}]})", "☑ 3"},
        {"TodoWrite", R"({"todos":[{"status":"pending","activeForm":"x"},{"status":"in_progress","content":"Doing"}]})",
         "☑ Doing"},
        {"Task", R"({"prompt":"do it"})", "🤖 do it"},
        {"Agent", R"({"description":"sub","prompt":"p"})", "🤖 sub"},
        {"Frobnicate", R"({})", "🔧 Frobnicate"},
    };
    for (const SummaryCase& c : cases)
        EXPECT_EQ(describeTool(QString::fromUtf8(c.name), Json::parse(c.args), product), QString::fromUtf8(c.expected))
            << c.name << " " << c.args;

    // The command is 250 characters long, so 200 remain before the "…".
    Json bash = {{"command", support::toStd(longCommand)}};
    EXPECT_EQ(describeTool(QStringLiteral("Bash"), bash, product),
              QStringLiteral("$ ") + QString(200, QLatin1Char('x')) + QStringLiteral("…"));
}

TEST(ToolSummary, MapsKodaTools)
{
    // "Bash" is no Koda name here and keeps its own meaning, while an unknown name ends in the
    // generic line. Three paths show the first and "+2".
    const SummaryCase cases[] = {
        {"read_file", R"({"absolute_path":"/home/u/prod/a.md"})", "📖 a.md"},
        {"read_file", R"({"path":"b.md"})", "📖 b.md"},
        {"read_many_files", R"({"paths":["/home/u/prod/a","b","c"]})", "📖 a +2"},
        {"read_many_files", R"({"paths":"one"})", "📖 one"},
        {"read_many_files", R"({})", "📖 "},
        {"write_file", R"({"file_path":"/home/u/prod/w"})", "📝 w"},
        {"replace", R"({"file_path":"x"})", "✎ x"},
        {"run_shell_command", R"({"command":"make"})", "$ make"},
        {"list_directory", R"({"path":"/home/u/prod/d"})", "📂 d"},
        {"glob", R"({"pattern":"*.ts"})", "🔎 *.ts"},
        {"search_file_content", R"({"pattern":"todo"})", "🔎 todo"},
        {"web_fetch", R"({"prompt":"read https://a.org/x please"})", "🌐 https://a.org/x"},
        {"web_fetch", R"({"prompt":"no link"})", "🌐 "},
        {"google_web_search", R"({"query":"q"})", "🌐 q"},
        {"Bash", R"({"command":"ls"})", "$ ls"},
        {"mystery", R"({})", "🔧 mystery"},
    };
    for (const SummaryCase& c : cases)
        EXPECT_EQ(describeKodaTool(QString::fromUtf8(c.name), Json::parse(c.args), product),
                  QString::fromUtf8(c.expected))
            << c.name << " " << c.args;
}
