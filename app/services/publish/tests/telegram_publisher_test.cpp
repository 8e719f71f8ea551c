// The Telegram publisher against a scripted Bot API on 127.0.0.1.
#include "app/services/publish/platforms/telegram_publisher.h"

#include "app/core/child_process.h"
#include "app/services/promo/render/render_queue.h"

#include "app/services/net/http_transport.h"
#include "app/services/publish/publish_errors.h"
#include "testing/publish/http_fake.h"
#include "app/services/publish/platforms/upload_copies.h"
#include "testing/settings_in.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace core;
using namespace models;
using namespace promo;
using namespace publish;

using namespace std::chrono_literals;
using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using testing_support::await;
using testing_support::errorOf;

namespace {

// The tests search requests and messages for this text. It has the number, colon and key shape of
// a bot token, so it also stands in a request path as one would.
const QString token = QStringLiteral("123456:AAE-secret_token");

// The result is pasted in as raw JSON, so a caller may pass an object or an array but has to quote
// a plain string itself.
FakeAnswer okAnswer(const QByteArray& result)
{
    FakeAnswer a;
    a.body = "{\"ok\":true,\"result\":" + result + "}";
    return a;
}

// The form of a request, "+" read as a blank.
QString fieldOf(const FakeRequest& r, const char* name)
{
    const publish_testing::FakePart* part = r.part(name);
    return part && part->fileName.isEmpty() ? QString::fromUtf8(part->value) : QStringLiteral("<none>");
}

// Skips text parts of the same name, which matters for "cover": it is sent once as a text field
// and once as a file. The pointer leads into the request's own parts, so the request must outlive
// it.
const publish_testing::FakePart* fileOf(const FakeRequest& r, const char* name)
{
    for (const publish_testing::FakePart& p : r.parts)
        if (p.name == name && !p.fileName.isEmpty())
            return &p;
    return nullptr;
}

// Only the length is set and no content is written, so files of tens of megabytes are quick to
// make. They hold no real video, which is enough where just the name and size are looked at.
QString sparseFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
    return path;
}

// A Bot API that answers each method from a table (a plain ok otherwise) and records the
// requests; the publisher takes it as the public address.
class TelegramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The method is what follows the last slash: "/bot<token>/sendVideo" gives "sendVideo".
        // The table is read at each request, so a test can change an answer between two calls.
        fake.setHandler([this](const FakeRequest& r) {
            const QByteArray method = r.path().mid(r.path().lastIndexOf('/') + 1);
            return answers.contains(method) ? answers.value(method) : okAnswer("{}");
        });
        ASSERT_TRUE(fake.listen());
        // Built after listen() because the base address needs the port the server was given.
        publisher = std::make_unique<TelegramPublisher>(fake.url(QStringLiteral("/")).toString());
    }

    // Gives copies in the order of arrival. The slash in the comparison makes the whole last path
    // segment match, so a method whose name is only the tail of another is not counted.
    QList<FakeRequest> requestsTo(const QByteArray& method) const
    {
        QList<FakeRequest> out;
        for (const FakeRequest& r : fake.requests())
            if (r.path().endsWith("/" + method))
                out << r;
        return out;
    }

    // Each call writes the same v1.mp4 in the test's folder, so a later item replaces the file of
    // an earlier one. Make an item right before it is posted.
    PublishItem item(const QString& description, qint64 videoBytes = 1000)
    {
        PublishItem i;
        i.file = sparseFile(tmp, QStringLiteral("v1.mp4"), videoBytes);
        i.setDir = tmp.path();
        i.title = QStringLiteral("T");
        i.description = description;
        return i;
    }

    // The token goes in with blanks around it, so each post made here also depends on the
    // publisher trimming it; the size test compares the resulting request path. A refusal is not
    // expected here: tests that want one call publish() themselves through errorOf.
    PublishResult post(const PublishItem& i, TextMap conn = {{"chat_id", "-1001234"}})
    {
        return await(publisher->publish(i, PublishTarget{conn}, {{"token", " " + token + " "}}, {},
                                        [this](double f) { progress << f; }, {}));
    }

    // Members are destroyed from the last to the first, so the publisher goes before the server it
    // talks to, and the folder with the posted files goes last.
    QTemporaryDir tmp;
    HttpFake fake;
    QHash<QByteArray, FakeAnswer> answers;
    std::unique_ptr<TelegramPublisher> publisher;
    // Gathers the values of each post() in a test and is not emptied between them, so only last()
    // belongs to the newest post.
    QList<double> progress;
};

TEST(TelegramPieces, ChatParam)
{
    const QList<std::pair<QString, QString>> cases = {
        {"@clips", "@clips"},
        {"clips", "@clips"},
        {" -1001234567890 ", "-1001234567890"},
        {"42", "42"},
        {"https://t.me/clips/15", "@clips"},
        {"https://t.me/clips", "@clips"},
        {"-", "@-"},
        {"", "@"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(TelegramPublisher::chatParam(given), expected) << given.toStdString();
}

// A public chat is linked by its name, a private one by its id without the leading -100: -1009876
// becomes 9876. An id without that prefix, such as -42, has no link. Neither has a plain group,
// even with a name, nor message number 0. An empty string stands for "no link".
TEST(TelegramPieces, PostUrl)
{
    EXPECT_EQ(telegramPostUrl("channel", "clips", -1001234, 7), "https://t.me/clips/7");
    EXPECT_EQ(telegramPostUrl("supergroup", "", -1009876, 15), "https://t.me/c/9876/15");
    EXPECT_EQ(telegramPostUrl("channel", "", -42, 15), "");
    EXPECT_EQ(telegramPostUrl("group", "clips", -1001234, 7), "");
    EXPECT_EQ(telegramPostUrl("channel", "clips", -1001234, 0), "");
    EXPECT_EQ(telegramAddToChannelUrl("clipbot"), "https://t.me/clipbot?startchannel&admin=post_messages+edit_messages");
}

// The wait is the given number plus 5 s, so 30 gives 35 s. Without a usable number it is 60 + 5 =
// 65 s. Values out of range are clamped first: -25 becomes 1 and gives 6 s, 1e300 becomes 86400
// and gives 86405 s. A fraction is rounded up: 2.5 becomes 3 and gives 8 s. A value of exactly
// 86400 is in range, so the short message stays.
TEST(TelegramPieces, ErrorMapping)
{
    // One answer and what has to come of it. An empty "after" means the error names no wait, which
    // is also the case for a retryable 502.
    struct Case {
        int status;
        QString body;
        QString message;
        bool retryable;
        std::optional<std::chrono::seconds> after;
    };
    // The wording rests on status and description together: a 404 that speaks of "unauthorized" is
    // a token error, and a 400 can mean a wrong chat or a file too large. A blank description
    // counts as none, so the body is quoted with its runs of blanks folded into one. Status 200
    // without "ok":true is still a refusal. Of these rows only the 429 and 5xx ones may be
    // retried.
    const QList<Case> cases = {
        {401, R"({"ok":false,"description":"Unauthorized"})",
         "The bot token does not work — check it in the channel connection.", false, {}},
        {404, R"({"ok":false,"description":"Not Found: unauthorized"})",
         "The bot token does not work — check it in the channel connection.", false, {}},
        {429, R"({"ok":false,"description":"Too Many Requests"})", "Telegram asks to wait", true, 65s},
        {429, R"({"ok":false,"description":"Too Many Requests","parameters":{"retry_after":30}})",
         "Telegram asks to wait", true, 35s},
        // A wait outside 1 s … 1 day, or no whole number: Telegram's words, retried at the bound.
        {429, R"({"ok":false,"description":"Too Many Requests: retry after 3000000","parameters":{"retry_after":3000000}})",
         "Telegram asks to wait (Too Many Requests: retry after 3000000)", true, 86405s},
        {429, R"({"ok":false,"description":"Too Many Requests","parameters":{"retry_after":1e300}})",
         "Telegram asks to wait (Too Many Requests)", true, 86405s},
        {429, R"({"ok":false,"description":"Too Many Requests","parameters":{"retry_after":-25}})",
         "Telegram asks to wait (Too Many Requests)", true, 6s},
        {429, R"({"ok":false,"description":"Too Many Requests","parameters":{"retry_after":2.5}})",
         "Telegram asks to wait (Too Many Requests)", true, 8s},
        {429, R"({"ok":false,"description":"Too Many Requests","parameters":{"retry_after":"soon"}})",
         "Telegram asks to wait (Too Many Requests)", true, 65s},
        {429, R"({"ok":false,"description":"Too Many Requests","parameters":{"retry_after":86400}})",
         "Telegram asks to wait", true, 86405s},
        {403, R"({"ok":false,"description":"Forbidden: bot is not a member of the channel chat"})",
         "The bot cannot post in the channel: make it an admin with “Post messages”.", false, {}},
        {400, R"({"ok":false,"description":"Bad Request: chat not found"})",
         "Channel not found: check the address (@name or number) and that the bot is in it.", false, {}},
        {413, "", "Telegram rejected the file: too large.", false, {}},
        {400, R"({"ok":false,"description":"Bad Request: file is too big"})",
         "Telegram rejected the file: too large.", false, {}},
        {400, R"({"ok":false,"description":"Bad Request: Wrong Type"})",
         "Telegram refused: Bad Request: Wrong Type", false, {}},
        {400, "  plain words \n", "Telegram refused: HTTP 400: plain words", false, {}},
        {400, R"({"ok":false,"description":"  "})", "Telegram refused: HTTP 400: {\"ok\":false,\"description\":\" \"}",
         false, {}},
        {502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "Telegram did not answer (HTTP 502: 502 Bad Gateway)",
         true, {}},
        {200, "", "Telegram refused: HTTP 200", false, {}},
        {200, R"({"ok":false})", "Telegram refused: HTTP 200: {\"ok\":false}", false, {}},
        {301, "<html>Moved</html>", "Telegram refused: HTTP 301 redirect", false, {}},
        {503, "", "Telegram did not answer (HTTP 503)", true, {}},
    };
    for (const Case& c : cases) {
        // Takes a reply built by hand, so the mapping is tested without a server.
        const PublishError e = telegramError(net::HttpReply{c.status, c.body, {}});
        EXPECT_EQ(e.message(), c.message) << c.body.toStdString();
        EXPECT_EQ(e.retryable(), c.retryable) << c.body.toStdString();
        EXPECT_EQ(e.after(), c.after) << c.body.toStdString();
    }
}

// A proxy's error page in place of the Bot API's answer is worded in short.
TEST(TelegramPieces, AProxysPageIsWordedInShort)
{
    // The style rule is there to show that stripping tags is not enough: its text is no part of
    // what a reader sees, so "color" must not turn up in the message.
    QString page = QStringLiteral("<html><head><title>502</title><style>p { color: red; }</style></head><body>");
    // Makes the page far longer than the quoted text may be, so the length check below really
    // tests the cut.
    while (page.size() < 3000)
        page += QStringLiteral("<p>The upstream server did not answer in time.</p>");
    page += QStringLiteral("</body></html>");
    for (const int status : {200, 502}) {
        const PublishError e = telegramError(net::HttpReply{status, page, {}});
        const QString prefix = status == 200 ? QStringLiteral("Telegram refused: HTTP 200: ")
                                             : QStringLiteral("Telegram did not answer (HTTP 502: ");
        ASSERT_TRUE(e.message().startsWith(prefix)) << e.message().toStdString();
        // In the 502 case the closing bracket is counted too, which leaves at most 200 characters
        // for the quoted page.
        EXPECT_LE(e.message().size() - prefix.size(), 201) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(u'<'));
        EXPECT_FALSE(e.message().contains(QStringLiteral("color")));
        // The page is the same for both, so the status alone decides about the retry.
        EXPECT_EQ(e.retryable(), status == 502);
    }
}

// The second server would answer with a posted message. If the redirect were followed, the post
// would seem to succeed, and the request, whose path holds the token, would reach another address.
// Hence the test needs both the refusal and an empty request list there.
TEST_F(TelegramTest, ARedirectIsNamedAndNotFollowed)
{
    HttpFake elsewhere;
    elsewhere.setHandler([](const FakeRequest&) { return okAnswer(R"({"message_id":1})"); });
    ASSERT_TRUE(elsewhere.listen());
    answers["sendVideo"] = FakeAnswer::of(302, "<html>Found</html>",
                                          {{"Location", elsewhere.url(QStringLiteral("/bot") + token + "/sendVideo").toEncoded()}});
    const std::optional<PublishError> e = errorOf<PublishError>(
        publisher->publish(item("short"), PublishTarget{{{"chat_id", "-1001234"}}}, {{"token", token}}, {}, {}, {}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Telegram refused: HTTP 302 redirect");
    EXPECT_FALSE(e->retryable());
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// A page that shows the address asked for holds the token: it is taken out before the
// text is cut short, so no piece of it is left.
TEST_F(TelegramTest, ATokenInAPageIsTakenOutBeforeTheTextIsCut)
{
    // The 185 letters and " /bot" put the token at character 190 of the page's text, so a cut at
    // 200 falls inside it. Cutting first would leave its first ten characters, which a search for
    // the whole token no longer finds.
    answers["getMe"] = FakeAnswer::of(
        502, "<html><body><p>" + QByteArray(185, 'x') + " /bot" + token.toUtf8() + "/getMe timed out</p></body></html>");
    const std::optional<PublishError> e =
        errorOf<PublishError>(publisher->check(PublishTarget{{{"chat", "@news"}}}, {{"token", token}}, {}));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->message().startsWith("Telegram did not answer (HTTP 502: xxx")) << e->message().toStdString();
    // Looks for the first four characters only, since the start of the token is what a cut in the
    // wrong order leaves behind.
    EXPECT_FALSE(e->message().contains(token.left(4))) << e->message().toStdString();
}

// A page, an empty body or plain text in place of Telegram's answer to a read is no answer
// of the bot's, whatever the status said: the check failed and says so (a check is the
// user's and is never retried by itself).
TEST_F(TelegramTest, AnAnswerThatIsNotTelegramsIsAFailedRead)
{
    // A login page, an empty body and plain text: none is a JSON object with "ok", so status 200
    // alone must not let the check pass.
    for (const QByteArray& body : {QByteArray("<html><body>Sign in to the network</body></html>"), QByteArray(),
                                   QByteArray("OK")}) {
        answers["getMe"] = FakeAnswer::of(200, body);
        const std::optional<PublishError> e =
            errorOf<PublishError>(publisher->check(PublishTarget{{{"chat", "@news"}}}, {{"token", token}}, {}));
        ASSERT_TRUE(e) << body.toStdString();
        EXPECT_TRUE(e->message().startsWith("The answer did not come from Telegram (HTTP 200")) << e->message().toStdString();
    }
}

// A channel's administrator needs can_post_messages, while the creator passes without it. In a
// supergroup being administrator is enough, and a plain member is refused. The rule therefore
// needs the chat type from getChat as well as the status from getChatMember.
TEST_F(TelegramTest, CheckDecidesByTheBotsRights)
{
    answers["getMe"] = okAnswer(R"({"id":777,"username":"clipbot","first_name":"Clip"})");
    struct Case {
        const char* type;
        const char* member;
        bool passes;
    };
    const QList<Case> cases = {
        {"channel", R"({"status":"creator"})", true},
        {"channel", R"({"status":"administrator","can_post_messages":true})", true},
        {"channel", R"({"status":"administrator"})", false},
        {"supergroup", R"({"status":"administrator"})", true},
        {"supergroup", R"({"status":"member"})", false},
    };
    for (const Case& c : cases) {
        answers["getChat"] = okAnswer(QByteArray(R"({"id":-1001234,"type":")") + c.type +
                                      R"(","title":"Clips","username":"clips"})");
        answers["getChatMember"] = okAnswer(c.member);
        // Drops the requests of the case before, so that the count of one getChatMember below
        // holds for each case.
        fake.clear();
        // A check reads what the user typed from "chat", whereas publishing reads "chat_id". The
        // fields the check returns are the link between them: they carry the numeric id as text.
        const PublishTarget target{{{"chat", "https://t.me/clips"}}};
        if (c.passes) {
            const CheckResult r = await(publisher->check(target, {{"token", token}}, {}));
            EXPECT_EQ(r.message, "@clipbot posts to “Clips”");
            EXPECT_EQ(r.fields, TextMap({{"chat_id", "-1001234"}, {"chat_type", c.type},
                                         {"username", "clips"}, {"title", "Clips"}}));
        } else {
            const auto e = errorOf<PublishError>(publisher->check(target, {{"token", token}}, {}));
            ASSERT_TRUE(e) << c.member;
            EXPECT_EQ(e->message(), "The bot is there but cannot post: make it a channel admin with “Post messages”.");
        }
        const QList<FakeRequest> member = requestsTo("getChatMember");
        ASSERT_EQ(member.size(), 1);
        // The link typed by the user has become "@clips", and 777 is the id that getMe gave, so
        // getMe has to be answered before the member can be asked for.
        EXPECT_EQ(member[0].formValue("chat_id"), "@clips");
        EXPECT_EQ(member[0].formValue("user_id"), "777");
    }

    // Nothing to check with: no request at all; Telegram's refusals are never retried here.
    fake.clear();
    // A token of blanks alone counts as none, because it is trimmed before the test.
    EXPECT_EQ(errorOf<PublishError>(publisher->check({{{"chat", "@c"}}}, {{"token", "  "}}, {}))->message(),
              "No bot token.");
    EXPECT_EQ(errorOf<PublishError>(publisher->check({}, {{"token", token}}, {}))->message(),
              "No channel given (@name or number).");
    EXPECT_TRUE(fake.requests().isEmpty());
    answers["getMe"] = FakeAnswer::of(502, "down");
    // The same status is retryable in the error mapping; the check takes that flag away but keeps
    // the wording.
    const auto e = errorOf<PublishError>(publisher->check({{{"chat", "@c"}}}, {{"token", token}}, {}));
    EXPECT_EQ(e->message(), "Telegram did not answer (HTTP 502: down)");
    EXPECT_FALSE(e->retryable());
}

TEST_F(TelegramTest, ShortTextIsTheCaptionLongTextFollowsAsAReply)
{
    answers["sendVideo"] = okAnswer(R"({"message_id":15,"chat":{"id":-1001234,"type":"channel"}})");

    // Title, blank line, description: 1 + 2 + 1021 = 1024 units.
    PublishResult r = post(item(QString(1021, u'd')));
    ASSERT_EQ(requestsTo("sendVideo").size(), 1);
    FakeRequest video = requestsTo("sendVideo")[0];
    EXPECT_EQ(fieldOf(video, "caption"), "T\n\n" + QString(1021, u'd'));
    EXPECT_EQ(fieldOf(video, "chat_id"), "-1001234");
    EXPECT_EQ(fieldOf(video, "supports_streaming"), "true");
    // The file comes after all text fields in the form.
    EXPECT_EQ(video.parts.last().name, "video");
    EXPECT_EQ(video.parts.last().fileName, "v1.mp4");
    EXPECT_EQ(video.parts.last().size, 1000);
    EXPECT_EQ(fileOf(video, "cover"), nullptr);
    EXPECT_TRUE(requestsTo("sendMessage").isEmpty());
    // The chat in the answer has no username, so the link is the private form, made from -1001234
    // without its -100.
    EXPECT_EQ(r, (PublishResult{"https://t.me/c/1234/15", "15", false, ""}));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);

    fake.clear();
    // One character more makes 1 + 2 + 1022 = 1025. The caption then shrinks to the title alone,
    // and the whole text, title included, goes out as a message that replies to the video.
    r = post(item(QString(1022, u'd')));
    video = requestsTo("sendVideo")[0];
    EXPECT_EQ(fieldOf(video, "caption"), "T");
    const QList<FakeRequest> text = requestsTo("sendMessage");
    ASSERT_EQ(text.size(), 1);
    EXPECT_EQ(text[0].formValue("chat_id"), "-1001234");
    EXPECT_EQ(text[0].formValue("text"), "T\n\n" + QString(1022, u'd'));
    // Nested values travel as JSON text inside a form field, here with the id that sendVideo
    // returned.
    EXPECT_EQ(text[0].formValue("reply_parameters"), R"({"message_id":15})");
    EXPECT_EQ(text[0].formValue("link_preview_options"), R"({"is_disabled":true})");
    EXPECT_EQ(r.note, "");

    // A failed reply leaves the video posted, with a note.
    answers["sendMessage"] = FakeAnswer::of(400, R"({"ok":false,"description":"Bad Request: message is too long"})");
    // The video is already out when the reply fails, so the result has to stay a success with its
    // id. An error here would report a post that exists as failed, and sending it again would
    // double it.
    r = post(item(QString(1022, u'd')));
    EXPECT_EQ(r.videoId, "15");
    EXPECT_EQ(r.note, "The video is out, but the long post text could not be sent — add it by hand.");
}

// A message id that names no post (huge, a fraction, a text, null, absent): published all
// the same, with no link and a note that says so; the long text still follows.
TEST_F(TelegramTest, AMessageWithoutAUsableIdIsOutWithAnUnknownLink)
{
    const QString unknown = "The video is out, but Telegram did not give the post's number — the link is unknown.";
    // Each piece is put in front of the "chat" member of the answer and brings its own comma; the
    // empty one leaves the id out altogether.
    const QList<QByteArray> ids = {R"("message_id":99999999999999999999,)",
                                   R"("message_id":15.5,)", R"("message_id":"abc",)", R"("message_id":null,)",
                                   R"("message_id":-3,)", ""};
    for (const QByteArray& id : ids) {
        fake.clear();
        // The chat has a public name, so a link would be possible. Its absence in the result is
        // due to the id alone.
        answers["sendVideo"] = okAnswer("{" + id + R"("chat":{"id":-1001234,"type":"channel","username":"clips"}})");
        const PublishResult r = post(item(QString(1022, u'd')));
        EXPECT_EQ(r, (PublishResult{"", "", false, unknown})) << id.toStdString();
        const QList<FakeRequest> text = requestsTo("sendMessage");
        ASSERT_EQ(text.size(), 1) << id.toStdString();
        // Without an id there is nothing to reply to, so the long text goes out as a message of
        // its own.
        EXPECT_EQ(text[0].formValue("reply_parameters"), "") << id.toStdString();
    }
    // A text that holds a whole positive number is still accepted as an id, unlike "abc" above.
    answers["sendVideo"] = okAnswer(R"({"message_id":"15","chat":{"id":-1001234,"type":"channel","username":"clips"}})");
    EXPECT_EQ(post(item("d")), (PublishResult{"https://t.me/clips/15", "15", false, ""}));
}

// The two limits differ at their edge: a video of exactly sizeLimit still goes out, while a cover
// has to stay below coverLimit. The first post uses sizeLimit and coverLimit - 1, the later ones
// sizeLimit + 1 and coverLimit.
TEST_F(TelegramTest, SizeLimitsOfVideoAndCover)
{
    answers["sendVideo"] = okAnswer(R"({"message_id":3,"chat":{"id":-1001234,"type":"channel","username":"clips"}})");
    PublishItem i = item("", UploadCopies::sizeLimit);
    i.poster = sparseFile(tmp, "poster.jpg", TelegramPublisher::coverLimit - 1);
    EXPECT_EQ(post(i).url, "https://t.me/clips/3");
    FakeRequest video = requestsTo("sendVideo")[0];
    EXPECT_EQ(fileOf(video, "video")->size, UploadCopies::sizeLimit);
    ASSERT_TRUE(fileOf(video, "cover"));
    EXPECT_EQ(fileOf(video, "cover")->fileName, "poster.jpg");
    EXPECT_EQ(fileOf(video, "cover")->size, TelegramPublisher::coverLimit - 1);
    // The text field comes before the files.
    EXPECT_EQ(fieldOf(video, "cover"), "attach://cover");

    fake.clear();
    i = item("", UploadCopies::sizeLimit + 1);
    i.poster = sparseFile(tmp, "poster.jpg", TelegramPublisher::coverLimit);
    // The value "yes" does not turn compression on, so the video is one byte too large and is
    // refused; the media test below uses "1" for that.
    const auto e = errorOf<PublishError>(publisher->publish(i, {{{"chat_id", "-1"}, {"fit", "yes"}}},
                                                            {{"token", token}}, {}, {}, {}));
    EXPECT_EQ(e->message(), "The video is 49 MB, and a bot can send at most 50 MB to Telegram. Post it to the "
                            "channel by hand or turn on “Compress to 50 MB” in the channel connection.");
    EXPECT_FALSE(e->retryable());
    // The size is checked before anything is sent, so a refused video costs no upload.
    EXPECT_TRUE(fake.requests().isEmpty());

    // An own Bot API server takes it as it is, and the large poster is left out.
    const QString own = QStringLiteral("http://localhost:%1//").arg(fake.port());
    // The "api" field replaces the address the publisher was built with and lifts the video limit.
    // It points at the same fake, so the request is still recorded here.
    post(i, {{"chat_id", "-1"}, {"api", own}});
    video = requestsTo("sendVideo")[0];
    EXPECT_EQ(fileOf(video, "video")->size, UploadCopies::sizeLimit + 1);
    EXPECT_EQ(fileOf(video, "cover"), nullptr);
    // The text field that refers to the cover has to go together with the file; left alone, it
    // would name an attachment the form does not contain.
    EXPECT_EQ(fieldOf(video, "cover"), "<none>");
    // The two slashes at the end of the given address are dropped, and so are the blanks around
    // the token, or the path would differ.
    EXPECT_EQ(video.target, "/bot" + token.toUtf8() + "/sendVideo");
}

TEST_F(TelegramTest, WatchFindsChatsAndMovesTheOffset)
{
    // Each update stands for one rule. An administrator of a channel without can_post_messages
    // cannot post, in a supergroup the status is enough, and "kicked" marks the chat as left. A
    // channel post proves the chat but says nothing of the bot's rights, so they stay unknown.
    // Private chats, plain groups and entries that are no object give no chat.
    answers["getUpdates"] = okAnswer(R"([
        {"update_id":10,"my_chat_member":{"chat":{"id":-100111,"type":"channel","title":"A","username":"a"},
                                          "new_chat_member":{"status":"administrator","can_post_messages":true}}},
        {"update_id":11,"my_chat_member":{"chat":{"id":-100222,"type":"supergroup","title":"B"},
                                          "new_chat_member":{"status":"administrator"}}},
        {"update_id":12,"my_chat_member":{"chat":{"id":-100333,"type":"channel","title":"C"},
                                          "new_chat_member":{"status":"kicked"}}},
        {"update_id":13,"channel_post":{"chat":{"id":-100444,"type":"channel","title":"D"}}},
        {"update_id":14,"my_chat_member":{"chat":{"id":-100555,"type":"channel","title":"E"},
                                          "new_chat_member":{"status":"administrator"}}},
        {"update_id":20,"my_chat_member":{"chat":{"id":5,"type":"private"}}},
        {"update_id":21,"message":{"chat":{"id":-6,"type":"group"}}},
        "junk"
    ])");
    const auto [chats, offset] = await(publisher->watch({}, token, 7));
    // One past the highest update id, 21 + 1, although that update gave no chat. Skipped updates
    // have to move the offset too, since Telegram delivers again whatever is not yet confirmed by
    // a higher offset.
    EXPECT_EQ(offset, 22);
    const QList<TelegramChat> expected = {
        {"-100111", "A", "a", true, false},
        {"-100222", "B", "", true, false},
        {"-100333", "C", "", false, true},
        {"-100444", "D", "", std::nullopt, false},
        {"-100555", "E", "", false, false},
    };
    EXPECT_EQ(chats, expected);
    const FakeRequest updates = requestsTo("getUpdates")[0];
    EXPECT_EQ(updates.formValue("offset"), "7");
    // The Bot API takes this in seconds: the server may hold the request open that long when there
    // is nothing new.
    EXPECT_EQ(updates.formValue("timeout"), "20");
    EXPECT_EQ(updates.formValue("allowed_updates"), R"(["my_chat_member","channel_post"])");

    // An empty batch keeps the offset; another listener gives its own message.
    answers["getUpdates"] = okAnswer("[]");
    // With no update there is no highest id to go by, so the caller's 22 comes back and can be
    // passed on to the next call.
    EXPECT_EQ(await(publisher->watch({}, token, 22)).second, 22);
    // Telegram allows one listener for a bot at a time, so a 409 gets advice the user can act on
    // in place of the general refusal text.
    answers["getUpdates"] = FakeAnswer::of(409, R"({"ok":false,"description":"Conflict: terminated by other getUpdates"})");
    const auto e = errorOf<PublishError>(publisher->watch({}, token, 22));
    EXPECT_EQ(e->message(), "Another program already listens to this bot (a webhook or polling). Create a "
                            "separate bot for Clipforge with @BotFather or enter the channel by hand.");

    answers["getMe"] = okAnswer(R"({"id":1,"username":"clipbot"})");
    EXPECT_EQ(await(publisher->bot({}, token)), std::pair(QString("clipbot"), QString()));
}

// Real ffmpeg through the render queue; run by the slow test entry.
TEST_F(TelegramTest, MediaLargeVideoGoesAsTheShrunkCopy)
{
    // Encoding takes too long for the normal run, so the test skips itself unless the variable is
    // exactly "1".
    if (qEnvironmentVariable("CF_PUBLISH_MEDIA_TESTS") != u"1")
        GTEST_SKIP() << "run by app_publish_media_tests";
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
        GTEST_SKIP() << "ffmpeg or ffprobe missing";
    // Loads settings from the test's own folder before the render queue is used.
    AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    // A noisy webm; reserved index space lifts it above the limit without minutes of encoding.
    const QString source = tmp.filePath("noisy.webm");
    // Four seconds at about 2 Mbit/s come to roughly 1 MB, so nearly all of the size is the
    // 52,000,000 bytes reserved for the index. A new encode without that space fits the limit
    // easily.
    const ChildResult made = await(ChildProcess::run(
        ChildSpec{"ffmpeg",
                  {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                   "testsrc2=s=320x240:r=25:d=4,noise=alls=40:allf=t+u", "-f", "lavfi", "-i", "anoisesrc=a=0.2",
                   "-shortest", "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "2M", "-c:a",
                   "libopus", "-reserve_index_space", "52000000", source}},
        120000));
    ASSERT_TRUE(made.ok()) << made.err.constData();
    // If the source were within the limit, it would be sent as it is and the test would show
    // nothing about the copy.
    ASSERT_GT(QFileInfo(source).size(), UploadCopies::sizeLimit);

    PublishItem i;
    i.file = source;
    i.setDir = testing_support::setFolderIn(tmp.path());
    i.title = "Noise";
    answers["sendVideo"] = okAnswer(R"({"message_id":9,"chat":{"id":-1001234,"type":"channel"}})");
    // With "fit" set to "1" an oversized video is shrunk and posted, where the size test got a
    // refusal.
    EXPECT_EQ(post(i, {{"chat_id", "-1001234"}, {"fit", "1"}}).videoId, "9");
    const FakeRequest video = requestsTo("sendVideo")[0];
    ASSERT_TRUE(fileOf(video, "video"));
    // Works out the path the publisher should have used, in delivery/telegram under the set's
    // folder, so that the name sent can be compared with it.
    const QString copy = UploadCopies::shrunkPath(source, QDir(i.setDir).filePath("delivery/telegram"));
    EXPECT_EQ(fileOf(video, "video")->fileName, QFileInfo(copy).fileName());
    EXPECT_LE(fileOf(video, "video")->size, UploadCopies::sizeLimit);
    // Width, height and duration are sent as text fields and match the 320x240, four-second
    // source, so shrinking has kept both the frame size and the length.
    EXPECT_EQ(fieldOf(video, "width"), "320");
    EXPECT_EQ(fieldOf(video, "height"), "240");
    EXPECT_EQ(fieldOf(video, "duration"), "4");
    // The copy stays on disk after the post.
    EXPECT_TRUE(QFileInfo::exists(copy));
    // The queue is shared by the whole process, so the newest job is the one this post added. Its
    // tag names the set's folder, which ties the job to the set it was made for.
    const RenderJobPtr job = RenderQueue::instance().jobs().last();
    EXPECT_EQ(job->tag, "publish:" + i.setDir);
}

} // namespace
