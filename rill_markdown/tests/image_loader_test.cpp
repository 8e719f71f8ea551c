/*
 * Tests how images in markdown are fetched, cached, refused and shown, against a small HTTP server
 * on the local machine that gives each path one prepared answer. The fixture lays out and paints a
 * document, which starts the transfer, runs the event loop until the image has settled and lays
 * out again so that the box takes up the result. A network manager that counts requests shows when
 * an image came from the cache, joined a running transfer or was refused outright. Server and
 * tests share one thread, so an answer arrives just while the event loop runs.
 */
#include "render_fixtures.h"

#include "rill_markdown/custom_views/image_loader.h"
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"

#include "boxes/selection_area.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

// Counts the requests it is asked to make.
class CountingManager final : public QNetworkAccessManager {
public:
    int requests = 0;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        // QNetworkAccessManager sends get and its other request calls through this virtual, so
        // counting here catches them whichever one the loader uses.
        ++requests;
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

QByteArray pngOf(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC-32 that closes each PNG chunk, computed bit by bit. It covers the chunk's type and data
// but not its length field.
quint32 pngCrc(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// A PNG signature and header chunk claiming `side` × `side`, and nothing else.
QByteArray pngHeaderClaiming(quint32 side)
{
    QByteArray ihdr("IHDR");
    quint32 be = qToBigEndian(side);
    ihdr.append(reinterpret_cast<const char*>(&be), 4).append(reinterpret_cast<const char*>(&be), 4);
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    ihdr.append("\x08\x02\x00\x00\x00", 5);
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    // The length field counts the data alone: 4 + 4 + 5 = 13 bytes, without the four of the
    // chunk's name.
    quint32 length = qToBigEndian(quint32(13));
    out.append(reinterpret_cast<const char*>(&length), 4).append(ihdr);
    // The checksum must be right, or a decoder could refuse the header as damaged before looking
    // at the size it claims.
    quint32 crc = qToBigEndian(pngCrc(ihdr));
    return out.append(reinterpret_cast<const char*>(&crc), 4);
}

QByteArray response(const QByteArray& status, const QByteArray& body, const QByteArray& extra = {})
{
    // The extra headers must bring their own line end, since the blank line that closes the header
    // follows them directly.
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Answers raw HTTP by path on 127.0.0.1; tells whether a socket closed early.
class FakeServer {
public:
    FakeServer()
    {
        // Port 0 lets the system pick a free port, so url() has to ask the server for it.
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    // The property marks answers left unfinished on purpose. The server does not
                    // end those itself, so a disconnect means that the client gave up.
                    if (socket->property("open").toBool())
                        ++closedEarly;
                    // Deleted later because the socket is still emitting the signal that runs this
                    // lambda.
                    socket->deleteLater();
                });
            }
        });
    }
    QString url(const QString& path) const { return u"http://127.0.0.1:%1%2"_qs.arg(_server.serverPort()).arg(path); }
    int closedEarly = 0;

private:
    void answer(QTcpSocket* socket)
    {
        const QByteArray request = socket->readAll();
        // The second word of the request line is the path: "GET /png HTTP/1.1" gives "/png". A
        // shorter line gives an empty path, which is left unanswered.
        const QByteArray path = request.split(' ').value(1);
        if (path == "/png") {
            socket->write(response("200 OK", pngOf({30, 15}, Qt::blue), "Content-Type: image/png\r\n"));
        } else if (path == "/missing") {
            socket->write(response("404 Not Found", "no"));
        } else if (path == "/half") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(500, 'x'));
            socket->setProperty("open", true);
        } else if (path == "/huge") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + QByteArray(4096, 'x'));
            socket->setProperty("open", true);
        } else if (path == "/trickle") { // a byte every 50 ms: 50 s in all
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
            // The timer is the socket's child, so the dripping stops when the socket is deleted.
            auto* drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(50);
            socket->setProperty("open", true);
        } else if (path == "/giant") {
            // A few dozen bytes claim 30,000 × 30,000 = 900 million pixels, about 3.6 GB at four
            // bytes each.
            socket->write(response("200 OK", pngHeaderClaiming(30000)));
        } else if (path == "/to-file") {
            socket->write(response("302 Found", {}, "Location: file:///etc/hostname\r\n"));
        } // "/silent": no answer
    }
    QTcpServer _server;
};

// Runs the event loop until `done` or the limit.
void waitFor(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    // Reaching the limit is not reported, so callers check the state themselves afterwards.
    while (!done() && timer.elapsed() < limitMs)
        QEventLoop().processEvents(QEventLoop::AllEvents, 20);
}

class ImageLoaderTest : public ::testing::Test {
protected:
    // The limits are short so that stalled answers fail quickly. A byte every 50 ms keeps /trickle
    // well inside the 400 ms, so it takes the 1500 ms for the whole transfer to end it.
    ImageLoaderTest() : loader(ImageLoaderOptions{.manager = &manager, .transferTimeoutMs = 400, .wholeTimeoutMs = 1500}) { ImageLoader::setShared(&loader); }
    // The shared pointer is cleared before the members go, so it does not outlast the loader.
    ~ImageLoaderTest() override { ImageLoader::setShared(nullptr); }

    // The one image of `markdown`, painted (which starts its transfer) and loaded until it
    // leaves the loading state (or `settle`).
    ImageViewBox* show(const QString& markdown, bool settle = true)
    {
        root = layOut(render(markdown));
        QImage canvas(720, 100, QImage::Format_ARGB32);
        QPainter painter(&canvas);
        root->paint(painter, {});
        const QList<ImageViewBox*> images = boxesOf<ImageViewBox>(*root);
        // Callers assert on the result, so a document without exactly one image fails there. The
        // returned box belongs to root and is gone once the next call replaces it.
        if (images.size() != 1)
            return nullptr;
        ImageViewBox* image = images.first();
        if (settle)
            waitFor([image] { return image->source()->state() != ImageSource::State::loading; });
        // The box was laid out while its image was still loading; a new layout gives it the size
        // of the pixels or of the placeholder.
        root->layout(BoxConstraints::maxWidthOnly(720), contextFor());
        return image;
    }

    // Declared before the loader, which holds its address, so it is destroyed after it. The boxes
    // in root go first of all.
    CountingManager manager;
    ImageLoader loader;
    FakeServer server;
    BoxPtr root;
};

} // namespace

TEST_F(ImageLoaderTest, AWebImageShowsItsPixelsAtItsSize)
{
    ImageViewBox* plain = show(u"![](%1)"_qs.arg(server.url(u"/png"_qs)));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->placeholder());
    EXPECT_EQ(plain->size(), QSizeF(30, 15));
    EXPECT_EQ(plain->source()->image().pixel(3, 3), QColor(Qt::blue).rgba());

    // Served from the cache now: no second request.
    const int before = manager.requests;
    ImageViewBox* sized = show(u"![40x20](%1)"_qs.arg(server.url(u"/png"_qs)));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->size(), QSizeF(40, 20));
    // The missing height follows from the image's own ratio: 40 × 15 / 30 = 20.
    ImageViewBox* ratio = show(u"![40x](%1)"_qs.arg(server.url(u"/png"_qs)));
    ASSERT_TRUE(ratio);
    EXPECT_EQ(ratio->size(), QSizeF(40, 20));
    EXPECT_EQ(manager.requests, before);
}

TEST_F(ImageLoaderTest, FailuresShowTheErrorPlaceholder)
{
    // Each path fails for its own reason: the status, the announced length, two kinds of delay,
    // the claimed pixel size and the target of a redirect.
    for (const QString& path : {u"/missing"_qs, u"/huge"_qs, u"/silent"_qs, u"/trickle"_qs, u"/giant"_qs, u"/to-file"_qs}) {
        ImageViewBox* image = show(u"![](%1)"_qs.arg(server.url(path)));
        ASSERT_TRUE(image) << path.toStdString();
        EXPECT_EQ(image->placeholder(), ImagePlaceholderBox::Kind::error) << path.toStdString();
    }
    // The announced 100 MB body was not read to its end.
    waitFor([this] { return server.closedEarly > 0; }, 2000);
    EXPECT_GE(server.closedEarly, 1);
    EXPECT_EQ(loader.cachedCount(), 0); // failures are not kept
}

TEST_F(ImageLoaderTest, HalfABodyShowsLoadingAtHalf)
{
    // Uses the default limits, because under the fixture's 400 ms the stalled body could turn into
    // an error before its progress is read.
    ImageLoader patient(ImageLoaderOptions{.manager = &manager});
    ImageLoader::setShared(&patient);
    ImageViewBox* image = show(u"![](%1)"_qs.arg(server.url(u"/half"_qs)), false);
    ASSERT_TRUE(image);
    waitFor([image] { return image->progress() < 1; }, 2000);
    ASSERT_EQ(image->source()->state(), ImageSource::State::loading);
    root->layout(BoxConstraints::maxWidthOnly(720), contextFor());
    EXPECT_EQ(image->placeholder(), ImagePlaceholderBox::Kind::loading);
    EXPECT_DOUBLE_EQ(image->progress(), 0.5);
    // A second image of the same address shares the transfer.
    const int requests = manager.requests;
    EXPECT_EQ(patient.load(server.url(u"/half"_qs)), image->source());
    // The patient loader ends with this test, so the shared pointer goes back to the fixture's
    // loader first.
    ImageLoader::setShared(&loader);
    EXPECT_EQ(manager.requests, requests);
}

TEST_F(ImageLoaderTest, OtherAddressesFailWithoutARequest)
{
    for (const QString& address : {u"file:///etc/hostname"_qs, u"qrc:/assets/fonts/MaterialIcons-Regular.ttf"_qs,
                                   u"C:\\a.png"_qs, u"/x.png"_qs, u"images/a.png"_qs, u"../b.png"_qs,
                                   u"\\\\host\\x.png"_qs, u"ftp://127.0.0.1/x.png"_qs, u"data:"_qs}) {
        // Shown without waiting: the refusal must already be there when show() lays out again,
        // with no turn of the event loop in between.
        ImageViewBox* image = show(u"![](%1)"_qs.arg(address), false);
        ASSERT_TRUE(image) << address.toStdString();
        EXPECT_EQ(image->placeholder(), ImagePlaceholderBox::Kind::error) << address.toStdString();
    }
    EXPECT_EQ(manager.requests, 0);
}

TEST(ImageLoaderRedirects, OnlyToTheWebAndNeverDownToHttp)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // The upper-case pair must be judged like the lower-case one; QUrl turns schemes into lower
    // case when it parses them.
    for (const Case& c : {Case{"http://a.org/x", "http://b.org/y", true}, Case{"http://a.org/x", "https://b.org/y", true},
                          Case{"https://a.org/x", "https://b.org/y", true}, Case{"https://a.org/x", "http://b.org/y", false},
                          Case{"HTTPS://a.org/x", "HTTP://a.org/y", false}, Case{"http://a.org/x", "file:///etc/hostname", false},
                          Case{"http://a.org/x", "ftp://a.org/y", false}}) {
        EXPECT_EQ(ImageLoader::redirectAllowed(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))),
                  c.allowed)
            << c.from << " -> " << c.to;
    }
}

// A long plan laid out whole in the slices loads no image before it shows: the image far
// down is fetched once the view is scrolled to it.
TEST_F(ImageLoaderTest, AnImageFarDownALongPlanLoadsWhenItShows)
{
    QStringList blocks;
    for (int i = 0; i < 400; ++i)
        blocks << u"Paragraph %1 of the plan, with a few words."_qs.arg(i);
    blocks << u"![](%1)"_qs.arg(server.url(u"/png"_qs));
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(600, 400);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* view = new RillMarkdown(blocks.join(u"\n\n"_qs), contextFor());
    column->addWidget(new boxes::SelectionArea(view));
    area.setWidget(content);
    area.show();
    waitFor([view] { return !view->view().stack()->hasPendingLayout(); }, 30000);
    // One more turn handles paints still queued after the last slice, so a request they caused
    // would be counted below.
    QCoreApplication::processEvents();
    ASSERT_FALSE(view->view().stack()->hasPendingLayout());
    EXPECT_EQ(manager.requests, 0);
    EXPECT_EQ(loader.pendingCount(), 0);

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    // Both conditions are needed: before the scrolled view is painted nothing is pending yet, so
    // the second alone would end the wait at once.
    waitFor([this] { return manager.requests > 0 && loader.pendingCount() == 0; });
    EXPECT_EQ(manager.requests, 1);
    EXPECT_EQ(loader.cachedCount(), 1);
}
