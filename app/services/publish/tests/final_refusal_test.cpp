// A platform's clear refusal of the request that would make the post (its own error answer,
// or a redirect that asks for the request elsewhere and that no upload follows) put nothing
// out: the post fails as any refused request does, never "may be out", and may be retried.
#include "answer_lost_fixture.h"

using namespace answer_lost;

namespace {

TEST_F(AnswerLostTest, AClearRefusalAtThePointOfNoReturnIsAFailure)
{
    const FakeAnswer redirect = FakeAnswer::of(307, {}, {{"Location", "https://elsewhere.test/"}});
    const QList<std::tuple<const char*, QByteArray, FakeAnswer>> cases = {
        {"tg", "/bot123:abc/sendVideo", FakeAnswer::of(200, R"({"ok":false,"error_code":400,"description":"Bad Request: no"})")},
        {"tg", "/bot123:abc/sendVideo", redirect},
        {"vv", "/vv-upload", redirect},
        {"tt", "/tt-upload", redirect},
        {"vs", "/method/stories.save", FakeAnswer::of(200, R"({"error":{"error_code":10,"error_msg":"Internal server error"}})")},
    };
    const QString check = "check the channel before posting again.";
    int n = 0;
    for (const auto& [key, path, refusal] : cases) {
        const std::string what = std::string(key) + " " + path.toStdString() + " " + std::to_string(refusal.status);
        const int before = wholeTo(path);
        fault = refusal;
        faultPath = path;
        const QString id = QStringLiteral("f%1").arg(++n);
        addPlacement(id, QString::fromLatin1(key), clock.addSecs(-60));
        ASSERT_TRUE(queue->publishNow(project, id)) << what;
        ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
        EXPECT_EQ(wholeTo(path) - before, 1) << what;
        const Placement p = placement(id);
        const QString words = post_words::errorText(p.error);
        EXPECT_EQ(p.status, PlacementStatus::planned) << what;
        EXPECT_TRUE(p.sent.isEmpty()) << what << ": " << words.toStdString();
        EXPECT_FALSE(words.isEmpty()) << what;
        EXPECT_FALSE(words.endsWith(check)) << what << ": " << words.toStdString();
        fault.reset();
        faultPath.clear();
    }
}

} // namespace
