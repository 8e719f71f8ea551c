// The RuTube publisher: categories from a scripted site on 127.0.0.1, and a channel that
// never counts as connected.
#include "app/services/publish/platforms/rutube_publisher.h"

#include "app/services/publish/publish_errors.h"
#include "testing/publish/http_fake.h"
#include "publish_queue_fixture.h"

using publish_testing::QueueTest;
using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using testing_support::await;
using testing_support::errorOf;

namespace {

using Categories = QList<std::pair<QString, QString>>;

// The three expected pairs hold the parsing rules: a numeric id becomes text, a missing name or id
// becomes an empty string, and an entry that is no object is skipped. Both body shapes have to
// give the same list.
TEST(Rutube, CategoriesFromAListOrResults)
{
    // The handler reads this by reference at each request, so assigning to it below rescripts the
    // running server. It is declared before the fake and so outlives the handler that refers to
    // it.
    FakeAnswer answer;
    HttpFake fake([&answer](const FakeRequest&) { return answer; });
    ASSERT_TRUE(fake.listen());
    RutubePublisher publisher(fake.url().toString());

    const Categories expected = {{"13", "Разное"}, {"abc", ""}, {"", "Кино"}};
    const QList<std::pair<const char*, QByteArray>> bodies = {
        {"list", R"([{"id":13,"name":"Разное"},"junk",{"id":"abc"},{"name":"Кино"}])"},
        {"results", R"({"count":3,"results":[{"id":13,"name":"Разное"},7,{"id":"abc"},{"name":"Кино"}]})"},
    };
    for (const auto& [name, body] : bodies) {
        answer.body = body;
        EXPECT_EQ(await(publisher.categories()), expected) << name;
    }
    // An object without "results" counts as no categories, not as an error.
    answer.body = R"({"detail":"none"})";
    EXPECT_EQ(await(publisher.categories()), Categories());
    const FakeRequest& r = fake.requests().last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/api/video/category/");
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(r.header("cookie"), "");

    // The body stays the one set above, so the message has to come from the status alone.
    for (int status : {404, 500}) {
        answer.status = status;
        const auto e = errorOf<PublishError>(publisher.categories());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), QString("RuTube did not give its category list (HTTP %1).").arg(status));
    }
}

class RutubeQueueTest : public QueueTest {};

TEST_F(RutubeQueueTest, NeverConnectedAndNeverPosted)
{
    // The test starts no server at this address, so the refusals below cannot rest on a platform's
    // answer.
    auto rutube = std::make_shared<RutubePublisher>("http://127.0.0.1:9");
    publish::PublishQueue::Options options;
    options.publishers = {rutube};
    options.knownProjects = [this] { return known; };
    options.connections = connections.get();
    options.now = [this] { return clock; };
    // A timer that never fires keeps the queue from ticking during the test.
    options.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
    queue = std::make_unique<publish::PublishQueue>(std::move(options));

    const Channel channel = addChannel("rt", "rutube", "Main");
    // With secrets stored, "not connected" cannot be put down to missing ones.
    await(connections->saveSecret(publish::PublishConnections::keyOf(channel),
                                  {{"cookies", "session=1"}, {"token", "t"}, {"key", "k"}}));
    EXPECT_FALSE(queue->connected(channel));
    EXPECT_FALSE(rutube->canVerify());
    EXPECT_FALSE(rutube->hasSignIn());

    // Both calls get an empty target and still end in the same refusal, which is not retryable
    // because a later attempt would change nothing.
    const auto check = errorOf<PublishError>(rutube->check({}, {{"cookies", "x"}}, {}));
    EXPECT_EQ(check->message(), "RuTube is posted by hand.");
    EXPECT_FALSE(check->retryable());
    const auto post = errorOf<PublishError>(rutube->publish({}, {}, {{"cookies", "x"}}, {}, {}, {}));
    EXPECT_EQ(post->message(), "RuTube is posted by hand.");
    EXPECT_FALSE(post->retryable());
}

} // namespace
