// Addresses a cloned project names (a video's poster, a plan's image) against loopback: a
// service of this machine listening on `guarded` is never reached, whatever the address's
// scheme, host or redirect; the one origin the test lets through stands in for a public
// https host and shows that allowed fetches still work.
#include "app/services/net/outside_fetch.h"
#include "app/services/net/transport_error.h"
#include "app/ui/common/poster.h"
#include "app/ui/project/outside_images.h"
#include "rill_markdown/custom_views/image_loader.h"
#include "testing/base/test_support.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::await;
using testing_support::spinUntil;

namespace {

QByteArray png()
{
    QImage image(QSize(64, 48), QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class OutsideAddresses : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What this machine runs: any connection to it is a fault.
        ASSERT_TRUE(guarded.listen(QHostAddress::Any, 0));
        QObject::connect(&guarded, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = guarded.nextPendingConnection()) {
                ++reached;
                s->close();
            }
        });
        // The stand-in public host: a picture, and redirects to this machine's service.
        server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            const QString path = request.url().path();
            ++served[path];
            hosts << QString::fromUtf8(request.value("Host"));
            if (path == u"/x.png")
                return responder.write(png(), "image/png");
            const QByteArray to = path == u"/to-http"      ? guardedUrl("http", "127.0.0.1").toUtf8()
                                  : path == u"/to-https"   ? guardedUrl("https", "127.0.0.1").toUtf8()
                                  : path == u"/to-name"    ? guardedUrl("https", "localhost").toUtf8()
                                                           : QByteArray();
            if (to.isEmpty())
                return responder.write(QHttpServerResponder::StatusCode::NotFound);
            responder.write(QByteArray(), {{"Location", to}}, QHttpServerResponder::StatusCode::Found);
        });
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        rules.testOrigins = {QUrl(publicUrl(""))};
    }

    QString guardedUrl(const char* scheme, const char* host) const
    {
        return QStringLiteral("%1://%2:%3/x.png").arg(QLatin1String(scheme), QLatin1String(host)).arg(guarded.serverPort());
    }
    QString publicUrl(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

    // The addresses that must fetch nothing from this machine or its network.
    QStringList refused() const
    {
        return {guardedUrl("http", "127.0.0.1"),
                guardedUrl("https", "127.0.0.1"),
                QStringLiteral("https://10.0.0.1/x.png"),
                QStringLiteral("https://192.168.1.1/x.png"),
                QStringLiteral("https://169.254.169.254/latest"),
                QStringLiteral("https://[::1]:%1/x.png").arg(guarded.serverPort()),
                QStringLiteral("https://[::ffff:127.0.0.1]:%1/x.png").arg(guarded.serverPort()),
                QStringLiteral("https://[fe80::1]/x.png"),
                QStringLiteral("https://224.0.0.1/x.png"),
                guardedUrl("https", "localhost"),
                publicUrl("/to-http"),
                publicUrl("/to-https"),
                publicUrl("/to-name")};
    }

    QTcpServer guarded;
    int reached = 0;
    QHttpServer server;
    quint16 port = 0;
    QHash<QString, int> served;
    QStringList hosts; // the Host header of each request served
    net::OutsideFetchOptions rules;
};

TEST_F(OutsideAddresses, TheTransportRefusesThisMachineAndItsNetwork)
{
    for (const QString& address : refused()) {
        const auto error = testing_support::errorOf<net::TransportError>(net::fetchOutside(QUrl(address), rules));
        ASSERT_TRUE(error.has_value()) << address.toStdString();
        EXPECT_EQ(error->kind(), net::TransportError::Kind::socket) << address.toStdString();
    }
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(served.value("/x.png"), 0);
    EXPECT_EQ(served.value("/to-http") + served.value("/to-https") + served.value("/to-name"), 3);

    const net::RawAnswer answer = await(net::fetchOutside(QUrl(publicUrl("/x.png")), rules));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, png());
    // A name goes to the address it was checked at, and in the Host header.
    hosts.clear();
    net::OutsideFetchOptions byName = rules;
    const QString named = QStringLiteral("http://localhost:%1/x.png").arg(port);
    byName.testOrigins = {QUrl(named)};
    EXPECT_EQ(await(net::fetchOutside(QUrl(named), byName)).body, png());
    EXPECT_EQ(hosts, QStringList{QStringLiteral("localhost:%1").arg(port)});
    for (const char* host : {"127.0.0.1", "::1", "::ffff:10.1.2.3", "0.0.0.0", "100.64.0.1", "fd00::1", "ff02::1",
                             "::127.0.0.1", "::ffff:0:127.0.0.1", "::10.1.2.3", "::ffff:0:192.168.1.1", "::169.254.1.1"})
        EXPECT_FALSE(net::isPublicAddress(QHostAddress(QString::fromLatin1(host)))) << host;
    for (const char* host : {"93.184.216.34", "2606:2800:220:1:248:1893:25c8:1946", "::ffff:0:93.184.216.34"})
        EXPECT_TRUE(net::isPublicAddress(QHostAddress(QString::fromLatin1(host)))) << host;
}

// A plan's image loads through the program's fetch: the refused ones fail without a
// request, the allowed one shows.
TEST_F(OutsideAddresses, PlanImagesLoadOnlyFromAllowedAddresses)
{
    rill::ImageLoaderOptions options;
    options.fetch = ui::outsideImageFetch(rules);
    rill::ImageLoader loader(options);
    QStringList addresses = refused();
    addresses << publicUrl("/x.png");
    QList<std::shared_ptr<rill::ImageSource>> sources;
    for (const QString& address : addresses) {
        sources << loader.load(address);
        sources.last()->request(); // as the image's box does when it is painted
    }
    ASSERT_TRUE(spinUntil([&] { return loader.pendingCount() == 0; }));
    for (int i = 0; i < sources.size() - 1; ++i)
        EXPECT_EQ(sources[i]->state(), rill::ImageSource::State::failed) << addresses[i].toStdString();
    EXPECT_EQ(sources.last()->state(), rill::ImageSource::State::loaded);
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(served.value("/x.png"), 1);
}

// A video's poster that is an address is never fetched for a card (the set's import puts a
// picture of the set in its place), not even an allowed one; the poster cache itself
// goes through the same fetch.
TEST_F(OutsideAddresses, PostersFromAddressesAreNeverFetched)
{
    QTemporaryDir dir;
    const QString setDir = dir.filePath("p/.clipforgenorvik/sets/s");
    QStringList addresses = refused();
    addresses << publicUrl("/x.png");
    for (const QString& address : addresses) {
        EXPECT_EQ(ui::posterOfSet(address, setDir), "") << address.toStdString();
        ui::PosterBox box;
        box.sync(ui::posterOfSet(address, setDir), false, 160);
        EXPECT_FALSE(box.loading());
    }
    ui::PosterCache cache({std::chrono::seconds(5), nullptr, rules.testOrigins});
    for (const QString& address : refused())
        EXPECT_TRUE(await(cache.load(ui::posterImage(address))).isNull()) << address.toStdString();
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(served.value("/x.png"), 0);
}

} // namespace
