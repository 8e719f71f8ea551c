// Posters from an address, served on loopback: a picture decoded on the thread pool at the
// cards' width, a huge one (5600 × 5600 pixels in a small PNG) and a broken one missing
// posters without the memory a whole decode takes, and one request for many cards.
#include "app/ui/common/poster.h"
#include "testing/base/test_support.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QImage>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <sys/resource.h>

using testing_support::await;
using testing_support::spinUntil;

namespace {

QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The peak resident memory of the process so far, in MiB.
qint64 peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

class NetworkPosters : public ::testing::Test {
protected:
    // The pictures served, made once.
    static const QHash<QString, QByteArray>& bodies()
    {
        static const QHash<QString, QByteArray> made = [] {
            QByteArray broken = png({600, 400});
            broken.truncate(broken.size() / 2); // the header says 600 × 400, the data ends early
            broken.append(QByteArray(64, '\x5a'));
            return QHash<QString, QByteArray>{
                {"/small.png", png({600, 400})}, {"/huge.png", png({5600, 5600})}, {"/broken.png", broken}};
        }();
        return made;
    }

    void SetUp() override
    {
        bodies(); // made before a test measures its memory: the huge one's image is 120 MiB
        server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            const QString path = request.url().path();
            ++hits[path];
            if (!bodies().contains(path))
                return responder.write(QHttpServerResponder::StatusCode::NotFound);
            responder.write(bodies().value(path), "image/png");
        });
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

    QHttpServer server;
    quint16 port = 0;
    QHash<QString, int> hits;
    QThreadPool pool;
};

// The answer is decoded on the pool: while the pool is busy the poster waits, the
// interface thread goes on; then it comes 240 px wide.
TEST_F(NetworkPosters, DecodedOnThePoolAtTheCardsWidth)
{
    ui::PosterCache cache({std::chrono::seconds(10), &pool, {QUrl(url("/"))}});
    pool.setMaxThreadCount(1);
    QSemaphore gate;
    pool.start([&gate] { gate.acquire(); });
    QImage image;
    bool done = false;
    auto loading = [&]() -> QCoro::Task<void> {
        image = co_await cache.load(ui::posterImage(url("/small.png")));
        done = true;
    }();
    ASSERT_TRUE(spinUntil([&] { return hits.value("/small.png") == 1; }));
    spinUntil([] { return false; }, 300); // the answer arrives; decoding waits for the pool
    EXPECT_FALSE(done);
    gate.release();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(image.size(), QSize(240, 160));
    EXPECT_EQ(cache.cached(ui::posterImage(url("/small.png"))).size(), QSize(240, 160));
}

// 24 cards of one huge poster: one request, a missing poster, and no whole decode (which
// would take 120 MiB each); a broken picture is a missing poster too.
TEST_F(NetworkPosters, HugeOrBrokenIsAMissingPoster)
{
    ui::PosterCache cache({std::chrono::seconds(10), &pool, {QUrl(url("/"))}});
    const qint64 before = peakMiB();
    QList<QImage> images;
    int done = 0;
    std::vector<QCoro::Task<void>> cards;
    for (int i = 0; i < 24; ++i)
        cards.push_back([&]() -> QCoro::Task<void> {
            images << co_await cache.load(ui::posterImage(url("/huge.png")));
            ++done;
        }());
    ASSERT_TRUE(spinUntil([&] { return done == 24; }));
    EXPECT_EQ(hits.value("/huge.png"), 1);
    for (const QImage& image : images)
        EXPECT_TRUE(image.isNull());
    EXPECT_LT(peakMiB() - before, 100);
    EXPECT_TRUE(await(cache.load(ui::posterImage(url("/broken.png")))).isNull());
    EXPECT_TRUE(await(cache.load(ui::posterImage(url("/missing.png")))).isNull());
}

} // namespace
