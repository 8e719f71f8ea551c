/*
 * Runs the LM Studio agent against a local HTTP server that plays the model, and checks both sides
 * of the talk: the request bodies the server received, and the outcome, progress lines and files
 * the run left behind. Other tests skip the server and call one tool at a time, to pin down exact
 * result texts and the limits on where tools may read and write. The fixture gives each test a
 * temporary product folder with two writable folders inside it. Address and model come from the
 * shared AppSettings, so a test sets them before it starts a run.
 */
#include "app/services/agents/lm_studio_run.h"

#include "app/core/app_settings.h"
#include "app/core/shell_env.h"
#include "app/l10n/tr.h"
#include "app/services/net/tests/endless_answer.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "testing/base/planted_links.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTemporaryDir>
#include <qcoro/qcorotimer.h>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace agents;
using namespace core;
using namespace models;

using support::Json;
using testing_support::await;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// An OpenAI-style chat server that answers each chat request with the next prepared
// reply and records the request bodies.
struct ScriptedServer {
    using Reply = std::function<void(const Json& body, QHttpServerResponder&& responder)>;
    QHttpServer server;
    quint16 port = 0;
    // With no model set, a run takes its model from this list. The embedding model and the entry
    // whose id is a number must be passed over, which leaves qwen-coder.
    QByteArray models = R"({"data":[{"id":"nomic-embed-text"},{"id":"qwen-coder"},{"id":7}]})";
    std::vector<Reply> replies;
    // Grows by one for each chat request answered from the script, so bodies[i] is the request
    // that replies[i] answered.
    std::vector<Json> bodies;
    // Keeping a responder here leaves its request open, which lets a test act while the run is
    // still waiting for an answer.
    std::vector<std::shared_ptr<QHttpServerResponder>> held;

    ScriptedServer()
    {
        // No routes are registered, so every request arrives at this handler.
        server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            const QString path = request.url().path();
            if (path == u"/v1/models") {
                responder.write(models, "application/json");
                return;
            }
            // Once the script is used up, further chat requests get a 404 and are not recorded,
            // which keeps the index below within replies.
            if (path != u"/v1/chat/completions" || bodies.size() >= replies.size()) {
                responder.write(QHttpServerResponder::StatusCode::NotFound);
                return;
            }
            // The body is stored before the reply is called, so a reply can already count on it. A
            // body that does not parse is stored as null.
            bodies.push_back(support::parseJson(request.body()).value_or(Json()));
            replies[bodies.size() - 1](bodies.back(), std::move(responder));
        });
        // Port 0 lets the system choose a free port, so tests do not collide; the chosen number is
        // what the tests put into the settings.
        port = server.listen(QHostAddress::LocalHost, 0);
    }

    // Wraps the message as the first entry of "choices", the place where a chat completion carries
    // its answer.
    static Reply message(Json message)
    {
        return [message](const Json&, QHttpServerResponder&& r) {
            r.write(support::dumpJson(Json{{"choices", Json::array({Json{{"message", message}}})}}), "application/json");
        };
    }
    // Builds an answer with a single tool call. Without an id the field is left out entirely, and
    // the run has to make one up.
    static Reply call(const char* name, Json args, const char* content = "", const char* id = nullptr)
    {
        // The arguments are dumped to text first, because this API style sends them as a string
        // holding JSON, not as an object.
        Json tc = {{"type", "function"}, {"function", {{"name", name}, {"arguments", support::toStd(QString::fromUtf8(support::dumpJson(args)))}}}};
        if (id)
            tc["id"] = id;
        return message({{"role", "assistant"}, {"content", content}, {"tool_calls", Json::array({tc})}});
    }
};

class LmStudioRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // AppSettings is one shared instance and the tests change its address and model, so it is
        // loaded again from this test's own temporary folder.
        AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        product = dir.filePath(QStringLiteral("product"));
        // Three levels below the product, so "../../../README.md" from here names the product's
        // own README.
        set = product + QStringLiteral("/.clipforgenorvik/sets/s1");
        tools = product + QStringLiteral("/.clipforgenorvik/tools");
        QDir().mkpath(set);
        QDir().mkpath(tools);
        writeFile(product + QStringLiteral("/README.md"), "Hello product\nsecond line\n");
    }

    AgentRunRequest request() const
    {
        AgentRunRequest r;
        r.kind = AgentKind::lmstudio;
        r.workdir = product;
        // Relative paths depend on the tool: Write and Edit start from set, the first folder here,
        // while Read and the shell start from the product folder.
        r.writable = {set, tools};
        r.prompt = QStringLiteral("Make a video");
        return r;
    }

    // Runs a single tool without a server or a conversation and returns the text the model would
    // be given.
    QString tool(const char* name, const Json& args)
    {
        LmStudioRun run;
        return await(run.runTool(QString::fromLatin1(name), args, request(), {}));
    }

    QTemporaryDir dir;
    QString product, set, tools;
};

} // namespace

TEST(LmStudioBase, NormalisesAddresses)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "http://127.0.0.1:1234/v1"},
        {"  localhost:4321 ", "http://localhost:4321/v1"},
        {"http://host:80/api/v2///", "http://host/api/v2"},
        {"https://user:pw@host:8443/?q=1#f", "https://host:8443/v1"},
        {"http://", "http://127.0.0.1:1234/v1"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(lmStudioBase(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Five answers with one tool call each keep the conversation going; the sixth has no call, and
// that ends the run.
TEST_F(LmStudioRunTest, ScriptedConversationEndsWithAnswer)
{
    ScriptedServer s;
    ASSERT_NE(s.port, 0);
    AppSettings::instance().setLmUrl(QStringLiteral("127.0.0.1:%1").arg(s.port));
    // The first answer puts a special token and a blank line into its text. The token disappears
    // everywhere; the blank line becomes " / " in the progress line but stays as it was in the
    // message sent back to the server.
    s.replies = {
        ScriptedServer::call("Read", {{"file_path", "README.md"}, {"limit", 1}}, "<|channel|>Let me look.\n\nFirst.", "r1"),
        ScriptedServer::call("Write", {{"file_path", "work/plan.md"}, {"content", "# Plan\nshoot it\n"}}, "", "w1"),
        ScriptedServer::call("Grep", {{"pattern", "SHOOT"}, {"path", support::toStd(set)}}),
        ScriptedServer::call("Glob", {{"pattern", "**/*.md"}, {"path", "/etc"}}, "", "g1"),
        ScriptedServer::call("Bash", {{"command", "echo made > clip.txt; echo hi; exit 3"}, {"description", "make"}}, "", "b1"),
        ScriptedServer::message({{"role", "assistant"}, {"content", "Done: plan written."}}),
    };

    LmStudioRun run;
    QStringList lines;
    AgentCallbacks cb;
    cb.onLine = [&](const QString& l) { lines << l; };
    // The run starts a shell for the Bash call, yet no process id may be reported for this kind of
    // agent.
    cb.onPid = [](qint64) { ADD_FAILURE() << "no pid for LM Studio"; };
    const AgentOutcome o = await(run.run(request(), cb));

    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.text, QStringLiteral("Done: plan written."));
    EXPECT_FALSE(o.isError);
    EXPECT_FALSE(o.failedToStart);
    EXPECT_EQ(o.kodaToolCalls, -1);
    // The same run shows both starting points: the relative Write landed in the set folder, the
    // shell's file in the product folder.
    EXPECT_EQ(readFile(set + QStringLiteral("/work/plan.md")), QByteArray("# Plan\nshoot it\n"));
    EXPECT_EQ(readFile(product + QStringLiteral("/clip.txt")), QByteArray("made\n"));
    EXPECT_EQ(lines, (QStringList{"▶ LM Studio · qwen-coder", "💬 Let me look. / First.", "📖 README.md",
                                  "📝 work/plan.md", "🔎 SHOOT", "🔎 **/*.md",
                                  "$ echo made > clip.txt; echo hi; exit 3  — make", "💬 Done: plan written."}));

    ASSERT_EQ(s.bodies.size(), 6u);
    const Json& first = s.bodies[0];
    EXPECT_EQ(first["model"], "qwen-coder");
    EXPECT_EQ(first["stream"], false);
    EXPECT_EQ(first["tools"].size(), 6u);
    // These are model, stream, tools and messages; a further key in the request would fail here.
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(first["messages"][0]["role"], "system");
    EXPECT_EQ(first["messages"][1]["content"], "Make a video");
    const Json& last = s.bodies[5]["messages"];
    // System and user messages come first, then an assistant message and a tool result for each of
    // the five calls: 2 + 5 * 2 = 12. The tool results therefore sit at the odd places from 3 to
    // 11.
    ASSERT_EQ(last.size(), 12u);
    EXPECT_EQ(last[2]["content"], "Let me look.\n\nFirst.");
    EXPECT_EQ(last[2]["tool_calls"][0]["id"], "r1");
    auto toolMessage = [&](int i) { return std::make_pair(support::fromStd(last[i]["tool_call_id"].get<std::string>()),
                                                          support::fromStd(last[i]["content"].get<std::string>())); };
    // Read puts the line number and a tab before each line; the limit of 1 kept the second line
    // out.
    EXPECT_EQ(toolMessage(3), std::make_pair(QStringLiteral("r1"), QStringLiteral("1\tHello product")));
    EXPECT_EQ(toolMessage(5), std::make_pair(QStringLiteral("w1"), QStringLiteral("Written: ") + set + "/work/plan.md"));
    // The Grep call came without an id and was the third call, counted from zero, hence call_2.
    // SHOOT found "shoot it", so case is ignored.
    EXPECT_EQ(toolMessage(7), std::make_pair(QStringLiteral("call_2"), set + QStringLiteral("/work/plan.md:2: shoot it")));
    // A folder outside the allowed ones searches the product folder.
    EXPECT_EQ(toolMessage(9).second, product + QStringLiteral("/README.md"));
    // A non-zero exit code is put in front of the output, and the newline at the end of the output
    // is dropped.
    EXPECT_EQ(toolMessage(11), std::make_pair(QStringLiteral("b1"), QStringLiteral("Exit code: 3\nhi")));
}

TEST_F(LmStudioRunTest, SpecialTokensAndLongResults)
{
    ScriptedServer s;
    AppSettings::instance().setLmUrl(QStringLiteral("http://127.0.0.1:%1/v1/").arg(s.port));
    AppSettings::instance().setLmModel(QStringLiteral("fixed"));
    // One line of 13000 characters, so even a Read of a single line goes over the limit on
    // results.
    writeFile(product + QStringLiteral("/big.txt"), QByteArray(13000, 'z'));
    s.replies = {
        ScriptedServer::call("Read", {{"file_path", "big.txt"}}, "Reading"),
        ScriptedServer::message({{"role", "assistant"}, {"content", "<|im_end|>"}}),
    };
    QStringList lines;
    LmStudioRun run;
    const AgentOutcome o = await(run.run(request(), {[&](const QString& l) { lines << l; }, {}, {}}));
    EXPECT_EQ(o.exitCode, 0);
    // Without its token the last answer is empty, so the outcome keeps the last text that had any
    // content.
    EXPECT_EQ(o.text, QStringLiteral("Reading"));
    EXPECT_EQ(lines.size(), 3); // start, text, tool; nothing for the token-only answer
    ASSERT_EQ(s.bodies.size(), 2u);
    EXPECT_EQ(s.bodies[0]["model"], "fixed");
    // Place 3 holds the first tool result, after the system, user and assistant messages.
    const QString sent = support::fromStd(s.bodies[1]["messages"][3]["content"].get<std::string>());
    // 12000 characters are kept, and the note after them has 13: a newline, the ellipsis and the
    // 11 characters of "(truncated)".
    EXPECT_EQ(sent.size(), 12000 + 13);
    EXPECT_TRUE(sent.endsWith(QStringLiteral("\n…(truncated)")));
}

TEST_F(LmStudioRunTest, HugeShellOutputIsReadWithoutBeingKept)
{
    // A negative value means the peak cannot be measured here, so there would be nothing to
    // compare.
    if (net_testing::peakResident() < 0)
        GTEST_SKIP() << "no /proc/self/status";
    ScriptedServer s;
    AppSettings::instance().setLmUrl(QStringLiteral("http://127.0.0.1:%1/v1/").arg(s.port));
    AppSettings::instance().setLmModel(QStringLiteral("fixed"));
    s.replies = {
        ScriptedServer::call("Bash", {{"command", "yes | head -c 200000000; exit 4"}}, ""),
        ScriptedServer::message({{"role", "assistant"}, {"content", "Seen"}}),
    };
    // Keeping 200 MB of output and its text would add 600 MB.
    net_testing::resetPeak();
    // Taken after the reset, since a higher peak left by an earlier test would hide the growth
    // this test looks for.
    const qint64 before = net_testing::peakResident();
    LmStudioRun run;
    const AgentOutcome o = await(run.run(request(), {[](const QString&) {}, {}, {}}));
    // The bound is 100 MiB, about half of the 200,000,000 bytes the command prints, so holding the
    // raw output even once would go over it.
    EXPECT_LT(net_testing::peakResident() - before, qint64(100) << 20);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.text, QStringLiteral("Seen"));
    ASSERT_EQ(s.bodies.size(), 2u);
    const QString sent = support::fromStd(s.bodies[1]["messages"][3]["content"].get<std::string>());
    const QString shown = QStringLiteral("Exit code: 4\n") + QStringLiteral("y\n").repeated(6000);
    EXPECT_EQ(sent, shown.left(LmStudioRun::resultLimit) + QStringLiteral("\n…(truncated)"));
}

TEST_F(LmStudioRunTest, ServerFailuresEndTheRun)
{
    // With a model set, the run does not depend on the model list, so the failures below come from
    // the chat request itself.
    AppSettings::instance().setLmModel(QStringLiteral("m"));
    {
        ScriptedServer s;
        AppSettings::instance().setLmUrl(QStringLiteral("127.0.0.1:%1").arg(s.port));
        s.replies = {[](const Json&, QHttpServerResponder&& r) {
            r.write("model crashed", "text/plain", QHttpServerResponder::StatusCode::InternalServerError);
        }};
        LmStudioRun run;
        const AgentOutcome o = await(run.run(request(), {}));
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.isError);
        // The status and the body of the answer both reach the user, as an error text in a run
        // that did start.
        EXPECT_EQ(o.text, QStringLiteral("LM Studio: HTTP 500: model crashed"));
    }
    {
        ScriptedServer s;
        AppSettings::instance().setLmUrl(QStringLiteral("127.0.0.1:%1").arg(s.port));
        // The first body breaks off in the middle of the JSON, the second is valid but has no
        // choice in it. The server lives through both runs, so the second run gets the second
        // reply.
        s.replies = {[](const Json&, QHttpServerResponder&& r) { r.write("{\"choices\": [", "application/json"); },
                     [](const Json&, QHttpServerResponder&& r) { r.write("{\"choices\": []}", "application/json"); }};
        LmStudioRun run;
        const AgentOutcome o = await(run.run(request(), {}));
        // Only the prefix is fixed, as the rest is the wording of the failed parse.
        EXPECT_TRUE(o.text.startsWith(QStringLiteral("LM Studio: "))) << o.text.toStdString();
        EXPECT_TRUE(o.isError);
        LmStudioRun again;
        EXPECT_EQ(await(again.run(request(), {})).text, QStringLiteral("LM Studio: empty answer"));
    }
    quint16 closedPort = 0;
    {
        // The server is started just to obtain a port number and is gone at the end of the block,
        // so nothing answers there afterwards.
        ScriptedServer s;
        closedPort = s.port;
    }
    AppSettings::instance().setLmUrl(QStringLiteral("127.0.0.1:%1").arg(closedPort));
    LmStudioRun run;
    const AgentOutcome refused = await(run.run(request(), {}));
    EXPECT_TRUE(refused.text.startsWith(QStringLiteral("LM Studio: "))) << refused.text.toStdString();
    EXPECT_EQ(refused.exitCode, 1);

    // Without a model the run must ask for the list first. A failure at that point counts as not
    // having started, and its text is in message, not in text.
    AppSettings::instance().setLmModel({});
    LmStudioRun noModel;
    const AgentOutcome unreachable = await(noModel.run(request(), {}));
    EXPECT_TRUE(unreachable.failedToStart);
    EXPECT_TRUE(unreachable.message.startsWith(QStringLiteral("LM Studio is not reachable at http://127.0.0.1:%1/v1: ")
                                                   .arg(closedPort)))
        << unreachable.message.toStdString();

    ScriptedServer embedOnly;
    // The capitals matter: an embedding model is recognised whatever the case of its name, and
    // here that leaves nothing to run.
    embedOnly.models = R"({"data":[{"id":"text-EMBEDDING-3"}]})";
    AppSettings::instance().setLmUrl(QStringLiteral("127.0.0.1:%1").arg(embedOnly.port));
    LmStudioRun none;
    EXPECT_EQ(await(none.run(request(), {})).message, QStringLiteral("LM Studio: no model loaded"));
}

TEST_F(LmStudioRunTest, StopDuringRequestEndsPromptly)
{
    ScriptedServer s;
    AppSettings::instance().setLmUrl(QStringLiteral("127.0.0.1:%1").arg(s.port));
    AppSettings::instance().setLmModel(QStringLiteral("m"));
    // This call has no id and gives its arguments as an object instead of a string; the run must
    // accept both to reach the second request. That one is held open and never answered.
    s.replies = {ScriptedServer::message({{"role", "assistant"}, {"content", "Working on it"},
                                          {"tool_calls", Json::array({{{"function", {{"name", "Glob"}, {"arguments", {{"pattern", "*.md"}}}}}}})}}),
                 [&](const Json&, QHttpServerResponder&& r) { s.held.push_back(std::make_shared<QHttpServerResponder>(std::move(r))); }};
    LmStudioRun run;
    std::optional<AgentOutcome> outcome;
    // The coroutine reaches its captures through this lambda object, so the lambda needs a name
    // and must live until the task has ended; a temporary would be gone at the first suspension.
    auto body = [&]() -> QCoro::Task<void> { outcome = co_await run.run(request(), {}); };
    auto task = body();
    // A second request at the server means the first step is complete and the run is now waiting,
    // which is the moment to stop it.
    ASSERT_TRUE(testing_support::spinUntil([&] { return s.held.size() == 1; }));
    await(run.stop());
    ASSERT_TRUE(testing_support::spinUntil([&] { return outcome.has_value(); }, 3000));
    // A stopped run reports 130 and is not an error, and the text received before the stop is
    // kept.
    EXPECT_EQ(outcome->exitCode, 130);
    EXPECT_EQ(outcome->text, QStringLiteral("Working on it"));
    EXPECT_FALSE(outcome->isError);
    // The tool message of the first step carried the call's generated id.
    EXPECT_EQ(s.bodies[1]["messages"][3]["tool_call_id"], "call_0");
}

TEST_F(LmStudioRunTest, WritesStayInsideWritableFolders)
{
    QTemporaryDir outside;
    // One link stands for a folder and one for a file. Both have names inside the writable folder
    // but lead out of it.
    ASSERT_TRUE(QFile::link(outside.path(), set + QStringLiteral("/escape")));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("target.txt")), set + QStringLiteral("/link.txt")));
    writeFile(outside.filePath(QStringLiteral("target.txt")), "keep");
    const QString refusedWrite = QStringLiteral("Refused: you may write only inside ") + set + " or " + tools + ".";
    const QString refusedEdit = QStringLiteral("Refused: you may edit only inside ") + set + " or " + tools + ".";
    EXPECT_EQ(tool("Write", {{"file_path", "escape/new/x.txt"}, {"content", "bad"}}), refusedWrite);
    EXPECT_EQ(tool("Write", {{"file_path", "link.txt"}, {"content", "bad"}}), refusedWrite);
    EXPECT_EQ(tool("Edit", {{"file_path", "link.txt"}, {"old_string", "keep"}, {"new_string", "bad"}}), refusedEdit);
    EXPECT_EQ(tool("Write", {{"file_path", support::toStd(outside.filePath(QStringLiteral("y.txt")))}, {"content", "bad"}}),
              refusedWrite);
    // This path ends inside the product folder, which may be read but is not one of the writable
    // folders.
    EXPECT_EQ(tool("Write", {{"file_path", "../../../README.md"}, {"content", "bad"}}), refusedWrite);
    // Apart from the file made above, the folder is empty: no "new" folder was created on the way
    // to a refused write, and no y.txt.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"target.txt"});
    EXPECT_EQ(readFile(outside.filePath(QStringLiteral("target.txt"))), QByteArray("keep"));
    EXPECT_EQ(readFile(product + QStringLiteral("/README.md")), QByteArray("Hello product\nsecond line\n"));

    // The second writable folder is accepted as well, and the missing folder "a" is created.
    EXPECT_EQ(tool("Write", {{"file_path", support::toStd(tools + "/a/b.txt")}, {"content", "ok"}}),
              QStringLiteral("Written: ") + tools + "/a/b.txt");
    // Reading through a link keeps the lexical rule.
    EXPECT_EQ(tool("Read", {{"file_path", "/etc/hostname"}}), QStringLiteral("Refused: outside the allowed folders."));
}

TEST_F(LmStudioRunTest, WritesRefuseLinksAtTheTemporaryNameAndOnTheWay)
{
    QTemporaryDir outsideDir;
    const testing_support::Outside outside(outsideDir.path());
    const QString refusedWrite = QStringLiteral("Refused: you may write only inside ") + set + " or " + tools + ".";
    const QString refusedEdit = QStringLiteral("Refused: you may edit only inside ") + set + " or " + tools + ".";
    int n = 0;
    for (const auto kind : testing_support::allLinkKinds()) {
        // The number gives each kind of link its own names, so what one round planted cannot
        // affect the next.
        const std::string name = "victim" + std::to_string(n) + ".txt";
        const QString file = set + u'/' + QString::fromStdString(name);
        writeFile(file, "mine");
        // A write first goes to the name with .tmp added. A link waiting there would carry the new
        // content outside, so the tool must refuse it instead of following it.
        outside.plant(file + QStringLiteral(".tmp"), kind);
        EXPECT_EQ(tool("Write", {{"file_path", name}, {"content", "bad"}}), refusedWrite) << testing_support::linkKindName(kind);
        EXPECT_EQ(tool("Edit", {{"file_path", name}, {"old_string", "mine"}, {"new_string", "bad"}}), refusedEdit);
        // The refusal comes before the real file is touched, so its old content is still whole.
        EXPECT_EQ(readFile(file), QByteArray("mine"));
        const std::string folder = "folder" + std::to_string(n++);
        // Here the link takes the place of a parent folder, and creating "deeper" would already
        // happen on the other side of it.
        outside.plant(set + u'/' + QString::fromStdString(folder), kind);
        EXPECT_EQ(tool("Write", {{"file_path", folder + "/deeper/x.txt"}, {"content", "bad"}}), refusedWrite);
        EXPECT_TRUE(outside.untouched()) << testing_support::linkKindName(kind);
    }
}

TEST_F(LmStudioRunTest, SearchesRunOffTheCallingThread)
{
    writeFile(product + QStringLiteral("/notes.md"), "needle here\n");
    // The searches are expected to run on the global pool, so holding that pool holds them.
    QThreadPool* pool = QThreadPool::globalInstance();
    for (const char* name : {"Grep", "Glob"}) {
        // Every pool thread is held, so a search that runs off this thread cannot have ended yet.
        const int threads = pool->maxThreadCount();
        QSemaphore started, gate;
        for (int i = 0; i < threads; ++i)
            pool->start([&] {
                started.release();
                gate.acquire();
            });
        // Waits until each pool thread has reached the gate; until then one might still be free to
        // run the search.
        started.acquire(threads);
        LmStudioRun run;
        auto task = run.runTool(QString::fromLatin1(name), {{"pattern", std::string(name) == "Grep" ? "needle" : "*.md"}},
                                request(), {});
        // A search done on the calling thread would already have its result when runTool returns.
        EXPECT_FALSE(task.isReady()) << name;
        gate.release(threads);
        const QString expected = product + (std::string(name) == "Grep" ? "/notes.md:1: needle here" : "/notes.md");
        // README.md matches "*.md" too, so the expected line is looked for among the others.
        EXPECT_TRUE(await(std::move(task)).split(u'\n').contains(expected)) << name;
        pool->waitForDone(); // the holders leave the gate before it goes out of scope
    }
}

TEST_F(LmStudioRunTest, FileToolResults)
{
    // Three kinds of line ending are mixed: "\r\n", "\n" and a lone "\r". Each ends one line,
    // which makes five, a to e.
    writeFile(set + QStringLiteral("/five.txt"), "a\r\nb\nc\rd\ne\n");
    // The third argument makes the file executable, which the check after the edit relies on.
    writeFile(set + QStringLiteral("/twice.txt"), "x-x", true);
    writeFile(set + QStringLiteral("/bad.txt"), "\xff\xfe");
    writeFile(set + QStringLiteral("/deep/dir/pic.png"), "");
    writeFile(set + QStringLiteral("/top.png"), "");
    // This file and the two skip.png files below must stay out of the Glob results: matching
    // respects case, and node_modules and hidden folders are not entered.
    writeFile(set + QStringLiteral("/UP.PNG"), "");
    writeFile(set + QStringLiteral("/node_modules/skip.png"), "");
    writeFile(set + QStringLiteral("/.hidden/skip.png"), "");
    const std::string five = support::toStd(set + "/five.txt");
    struct Case {
        const char* tool;
        Json args;
        QString expected;
    };
    // The order counts: both failing edits of twice.txt come before the one that succeeds and
    // changes the file. Line numbers start at 1, so offset 3 with limit 2 gives c and d, and an
    // offset of 4.7 is cut to 4. "[unclosed" finds nothing here because the file that contains it
    // is written only later.
    const Case cases[] = {
        {"Read", {{"file_path", five}, {"offset", 3}, {"limit", 2}}, "3\tc\n4\td"},
        {"Read", {{"file_path", five}, {"offset", 4.7}}, "4\td\n5\te"},
        {"Read", {{"file_path", five}, {"offset", "x"}}, "Error: offset must be a number"},
        {"Read", {{"file_path", support::toStd(set + "/bad.txt")}}, QString::fromUtf8("1\t\xef\xbf\xbd\xef\xbf\xbd")},
        {"Edit", {{"file_path", support::toStd(set + "/bad.txt")}, {"old_string", "x"}, {"new_string", "y"}},
         "Error: invalid UTF-8 data"}, // never written back with its bytes replaced
        {"Read", {{"file_path", support::toStd(set + "/none.txt")}}, "No such file."},
        {"Read", {{"file_path", "  "}}, "Refused: outside the allowed folders."},
        {"Edit", {{"file_path", "twice.txt"}, {"old_string", "x"}, {"new_string", "y"}}, "old_string occurs more than once."},
        {"Edit", {{"file_path", "twice.txt"}, {"old_string", ""}, {"new_string", "y"}}, "old_string not found."},
        {"Edit", {{"file_path", "twice.txt"}, {"old_string", "x-"}, {"new_string", "y"}}, "Written: " + set + "/twice.txt"},
        {"Glob", {{"pattern", ""}}, "pattern is empty."},
        {"Glob", {{"pattern", "*.txt"}, {"path", support::toStd(set + "/deep")}}, "Nothing found."},
        {"Grep", {{"pattern", "[unclosed"}}, "Nothing found."},
        {"Bash", {{"command", "true"}}, "(no output)"},
        {"Bash", {{"command", " "}}, "command is empty."},
        {"Bash", {{"command", "printf 'a\\377b'"}}, QString::fromUtf8("a\xef\xbf\xbd" "b")},
        {"Teleport", Json::object(), "Unknown tool Teleport"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tool(c.tool, c.args), c.expected) << c.tool << " " << c.args.dump();
    // "x-" occurs once in "x-x", and replacing it with "y" leaves "yx".
    EXPECT_EQ(readFile(set + QStringLiteral("/twice.txt")), QByteArray("yx"));
    EXPECT_TRUE(QFileInfo(set + QStringLiteral("/twice.txt")).isExecutable()); // an edit keeps the run bit
    EXPECT_FALSE(QFileInfo::exists(set + QStringLiteral("/twice.txt.tmp")));

    // The search promises no order for its results, so they are sorted before the comparison.
    auto sorted = [](QString text) {
        QStringList l = text.split(QLatin1Char('\n'));
        l.sort();
        return l;
    };
    EXPECT_EQ(sorted(LmStudioRun::search(QStringLiteral("Glob"), QStringLiteral("**/*.png"), product, set)),
              (QStringList{set + "/deep/dir/pic.png", set + "/top.png"}));
    // A pattern without a slash is matched against the file name at any depth, so the result is
    // the same.
    EXPECT_EQ(sorted(LmStudioRun::search(QStringLiteral("Glob"), QStringLiteral("*.png"), product, set)),
              (QStringList{set + "/deep/dir/pic.png", set + "/top.png"}));
    // The pattern would be a broken regular expression; it is searched as plain text, ignoring
    // case. The spaces before the matching line are dropped from the result.
    writeFile(set + QStringLiteral("/code.txt"), "if (a[1]) {\n  call [unclosed here\n}");
    EXPECT_EQ(LmStudioRun::search(QStringLiteral("Grep"), QStringLiteral("[UNCLOSED"), product, set),
              set + QStringLiteral("/code.txt:2: call [unclosed here"));
    // A file with bytes that are not UTF-8 is searched with U+FFFD in their place; one that
    // cannot be read (a pipe) is named.
    writeFile(set + QStringLiteral("/latin1.txt"), "caf\xe9 needle\n");
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a search
    // that opened it that way would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(set + QStringLiteral("/pipe.txt")).constData(), 0600), 0);
    QFile huge(set + QStringLiteral("/huge.txt"));
    // The file is 3 MiB, more than a search will read, so it has to be named among the files not
    // searched.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(3 << 20));
    huge.close();
    QStringList found = LmStudioRun::search(QStringLiteral("Grep"), QStringLiteral("needle"), product, set).split(u'\n');
    // One match, the heading, and the two files that were not read.
    ASSERT_EQ(found.size(), 4) << found.join(u'\n').toStdString();
    EXPECT_EQ(found[0], set + QString::fromUtf8("/latin1.txt:1: caf\xef\xbf\xbd needle"));
    EXPECT_EQ(found[1], "Not searched (could not be read):");
    found = found.mid(2);
    found.sort();
    EXPECT_TRUE(found[0].startsWith(set + QStringLiteral("/huge.txt: "))) << found[0].toStdString();
    EXPECT_TRUE(found[1].startsWith(set + QStringLiteral("/pipe.txt: "))) << found[1].toStdString();
}

// Read, Glob and Grep go through the door from the allowed folder, as the writes do: a
// linked folder or file inside the product leads nowhere outside it, and a link given as the
// folder to search is not entered; a folder link that stays inside is followed.
TEST_F(LmStudioRunTest, ReadToolsStayInsideTheProductThroughLinks)
{
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("secret.txt")), "needle secret\n");
    writeFile(outside.filePath(QStringLiteral("deep/secret.png")), "");
    writeFile(product + QStringLiteral("/docs/inner.md"), "needle inside\n");
    // The first two links lead out of the product; the third points to a folder within it.
    ASSERT_TRUE(QFile::link(outside.path(), product + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("secret.txt")), product + QStringLiteral("/file-link.txt")));
    ASSERT_TRUE(QFile::link(product + QStringLiteral("/docs"), product + QStringLiteral("/inward")));
    const std::string linkedSecret = support::toStd(product + "/linked/secret.txt");
    struct Case {
        const char* tool;
        Json args;
        QString expected; // "Error:" alone: any refusal of the read
    };
    // A search does not enter links it meets on its way: the plain Grep lists inner.md once, under
    // docs and not again under inward. Reading through inward is allowed, but naming it as the
    // folder to search is refused. A folder beyond an outward link just yields nothing.
    const Case cases[] = {
        {"Read", {{"file_path", "linked/secret.txt"}}, "Error:"},
        {"Read", {{"file_path", linkedSecret}}, "Error:"},
        {"Read", {{"file_path", "file-link.txt"}}, "Error:"},
        {"Read", {{"file_path", "inward/inner.md"}}, "1\tneedle inside"},
        {"Grep", {{"pattern", "needle"}}, product + "/docs/inner.md:1: needle inside"},
        {"Grep", {{"pattern", "needle"}, {"path", "linked"}}, "Refused: " + product + "/linked is a link."},
        {"Glob", {{"pattern", "**/*.png"}, {"path", "linked/deep"}}, "Nothing found."},
        {"Glob", {{"pattern", "*.md"}, {"path", "inward"}}, "Refused: " + product + "/inward is a link."},
        {"Glob", {{"pattern", "**/secret*"}}, "Nothing found."},
    };
    for (const Case& c : cases) {
        const QString result = tool(c.tool, c.args);
        // The wording of a refused read is left open, but it must not contain any of the file's
        // text.
        if (c.expected == u"Error:")
            EXPECT_TRUE(result.startsWith(c.expected) && !result.contains("needle")) << c.args.dump() << ": " << result.toStdString();
        else
            EXPECT_EQ(result, c.expected) << c.tool << " " << c.args.dump();
    }
}

// A tool's failure goes to the model: in English whatever the interface speaks.
TEST_F(LmStudioRunTest, FileToolErrorsStayEnglishInARussianInterface)
{
    writeFile(set + QStringLiteral("/five.txt"), "a\n");
    // Both ends of this link are inside a writable folder, yet Read still refuses a file that is
    // itself a link.
    ASSERT_TRUE(QFile::link(set + QStringLiteral("/five.txt"), set + QStringLiteral("/inner.txt")));
    ASSERT_TRUE(QDir().mkpath(set + QStringLiteral("/folder.txt")));
    // The language switch is global, so it must be turned back at the end. The checks in between
    // are EXPECT, which let the test go on to that line even when they fail; the ASSERT lines all
    // come before the switch.
    l10n::setUiRu(true);
    EXPECT_EQ(tool("Read", {{"file_path", support::toStd(set + "/inner.txt")}}), "Error: the file " + set + "/inner.txt is a link");
    EXPECT_EQ(tool("Write", {{"file_path", "folder.txt"}, {"content", "x"}}),
              "Error: cannot replace " + set + "/folder.txt: a folder stands at that name");
    EXPECT_EQ(support::missingFileError(QStringLiteral("/x")), QStringLiteral("файла /x нет")); // the switch is on
    l10n::setUiRu(false);
}

TEST_F(LmStudioRunTest, StopDuringShellCommandKillsItAndFinishesTheStep)
{
    ScriptedServer s;
    AppSettings::instance().setLmUrl(QStringLiteral("127.0.0.1:%1").arg(s.port));
    AppSettings::instance().setLmModel(QStringLiteral("m"));
    // Two calls in one answer make a single step, so the stop arrives while the second call is
    // still waiting its turn.
    const Json calls = Json::array({{{"id", "a"}, {"function", {{"name", "Bash"}, {"arguments", R"({"command":"sleep 300"})"}}}},
                                    {{"id", "b"}, {"function", {{"name", "Glob"}, {"arguments", R"({"pattern":"*.md"})"}}}}});
    s.replies = {ScriptedServer::message({{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}})};
    LmStudioRun run;
    QStringList lines;
    std::optional<AgentOutcome> outcome;
    auto body = [&]() -> QCoro::Task<void> {
        outcome = co_await run.run(request(), {[&](const QString& l) { lines << l; }, {}, {}});
    };
    auto task = body();
    ASSERT_TRUE(testing_support::spinUntil([&] { return lines.contains(QStringLiteral("$ sleep 300")); }));
    // The progress line does not prove that the shell is already running, so it gets a moment to
    // start before the stop.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));
    await(run.stop());
    // The limit is far below the 300 seconds of the sleep, so an outcome in time means the command
    // was killed.
    ASSERT_TRUE(testing_support::spinUntil([&] { return outcome.has_value(); }, 5000));
    EXPECT_EQ(outcome->exitCode, 130);
    // The second call of the step was still carried out after the stop, though the run ends as
    // stopped.
    EXPECT_EQ(lines.last(), QStringLiteral("🔎 *.md"));
    EXPECT_EQ(s.bodies.size(), 1u);
}
