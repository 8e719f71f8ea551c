// Every client of the HTTP stack against the same three loopback fakes: one that sends
// the client on to another host with a credential on the way, one that answers with
// 1 GiB, and one that never answers. No credential reaches the second host, memory stays
// flat, and each call ends as its own limits say (short ones injected here); the update
// download, which has no limit once connected, ends at its expected size.
#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/services/agents/lm_studio_run.h"
#include "app/services/net/tests/endless_answer.h"
#include "testing/publish/http_fake.h"
#include "app/services/update/self_update.h"
#include "app/services/update/update_checker.h"
#include "app/ui/common/poster.h"
#include "testing/settings_in.h"
#include "testing/base/source_paths.h"
#include "testing/base/test_support.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>

using namespace agents;
using namespace core;
using namespace models;

using namespace std::chrono_literals;
using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using publish_testing::MiB;
using testing_support::await;

namespace {

constexpr qint64 GiB = qint64(1) << 30;
const QByteArray secret = "s3cret";

enum class Fake { redirect, gigabyte, silent };

// The injected limits: short enough to show a silent server is given up on in time, and
// for the other fakes long enough that only the redirect or the size ends the call on a
// loaded machine.
std::chrono::milliseconds limitFor(Fake fake)
{
    return fake == Fake::silent ? 500ms : 5000ms;
}

const char* nameOf(Fake fake)
{
    switch (fake) {
    case Fake::redirect:
        return "redirect to another host";
    case Fake::gigabyte:
        return "1 GiB answer";
    case Fake::silent:
        return "no answer";
    }
    return "";
}

QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What the second host serves at each client's path.
FakeAnswer secondHostAnswer(const FakeRequest& r)
{
    const QByteArray path = r.path();
    if (path.endsWith(update::manifestPath().toUtf8()))
        return FakeAnswer::of(200, R"({"version":"0.0.1"})");
    if (path.endsWith(".png"))
        return FakeAnswer::of(200, pngBytes(), {{"Content-Type", "image/png"}});
    if (path.endsWith("/models"))
        return FakeAnswer::of(200, R"({"data":[{"id":"m"}]})");
    return FakeAnswer::of(200, "tiny");
}

// The three fakes; `base` is where a client is pointed, with user information in it
// for the clients that keep it.
class Fakes {
public:
    explicit Fakes(Fake fake) : _fake(fake), _gigabyte(GiB, false)
    {
        switch (fake) {
        case Fake::redirect:
            _first.setHandler([this](const FakeRequest& r) {
                const QByteArray to = "http://127.0.0.2:" + QByteArray::number(_first.port()) + r.target;
                return FakeAnswer::of(302, {}, {{"Location", to}, {"Set-Cookie", "sid=" + secret + "; Path=/"}});
            });
            _second.setHandler(secondHostAnswer);
            _listening = _first.listen() && _second.listen(QHostAddress(QStringLiteral("127.0.0.2")), _first.port());
            break;
        case Fake::gigabyte:
            _listening = _gigabyte.listen();
            break;
        case Fake::silent:
            _first.setHandler([](const FakeRequest&) {
                FakeAnswer answer;
                answer.silent = true;
                return answer;
            });
            _listening = _first.listen();
            break;
        }
    }

    bool listening() const { return _listening; }

    QString base() const
    {
        const quint16 port = _fake == Fake::gigabyte ? quint16(_gigabyte.url().port()) : _first.port();
        return QStringLiteral("http://user:%1@127.0.0.1:%2").arg(QString::fromLatin1(secret)).arg(port);
    }

    // Whatever reached the second host that carries the credential.
    QStringList leaks() const
    {
        QStringList out;
        for (const FakeRequest& r : _second.requests()) {
            for (const auto& [key, value] : r.headers)
                if (key.toLower() == "authorization" || key.toLower() == "cookie" || value.contains(secret))
                    out << QString::fromLatin1(key + ": " + value);
            if (r.target.contains(secret))
                out << QString::fromLatin1(r.target);
        }
        return out;
    }
    int secondHostRequests() const { return int(_second.requests().size()); }
    qint64 served() const { return _gigabyte.served(); }

private:
    Fake _fake;
    HttpFake _first;
    HttpFake _second;
    net_testing::EndlessAnswer _gigabyte;
    bool _listening = false;
};

struct Client {
    const char* name;
    // Runs the client against `base` and words its outcome.
    std::function<QString(const QString& base, Fake fake)> run;
    // The outcome for each fake, in the order of Fake.
    QStringList expected;
    bool followsRedirects; // to another host, without the credential
};

class HttpClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        testing_support::writeFile(programPath(), "#!/bin/sh\n", true);
        testing_support::writeFile(dir.filePath(QStringLiteral("inst/clipforge/data/libapp.so")), "app");
    }
    void TearDown() override { qunsetenv("CF_UPDATE_SITE"); }

    QString programPath() const { return dir.filePath(QStringLiteral("inst/clipforge/clipforge")); }

    QString checkUpdate(const QString& base, Fake fake)
    {
        const std::chrono::milliseconds shortLimit = limitFor(fake);
        qputenv("CF_UPDATE_SITE", base.toUtf8());
        update::UpdateChecker::Options options;
        options.versionText = QStringLiteral("1.0.0+1");
        options.language = [] { return QStringLiteral("en"); };
        options.manifestWaits = net::ExchangeWaits::all(shortLimit);
        options.changelogWaits = net::ExchangeWaits::all(shortLimit);
        update::UpdateChecker checker(options);
        const std::optional<bool> newer = await(checker.check());
        return !newer ? QStringLiteral("failed") : *newer ? QStringLiteral("newer") : QStringLiteral("not newer");
    }

    QString downloadUpdate(const QString& base, Fake fake)
    {
        const std::chrono::milliseconds shortLimit = limitFor(fake);
        qputenv("CF_UPDATE_SITE", base.toUtf8());
        update::SelfUpdate::Options options;
        options.programPath = programPath();
        options.workFolder = dir.filePath(QStringLiteral("work"));
        options.markerPath = dir.filePath(QStringLiteral("marker"));
        options.connectMs = int(shortLimit.count());
        // No limit once connected: only the size can end the 1 GiB answer.
        options.stallMs = fake == Fake::gigabyte ? 3600 * 1000 : int(shortLimit.count());
        options.exit = [] {};
        // A manifest the key vouches for, so that the download itself is tried.
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString offered = dir.filePath(QStringLiteral("offered.zip"));
        testing_support::writeFile(offered, "offered");
        ChildResult made = await(ChildProcess::run({QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", key}}));
        EXPECT_TRUE(made.ok());
        const QString sign = testing_support::sourceDir() + QStringLiteral("/scripts/sign-update.sh");
        options.publicKey = QByteArray::fromHex(await(ChildProcess::run({sign, {"--public", key}})).out.trimmed());
        const QList<QByteArray> members = await(ChildProcess::run({sign, {key, "9.0.0", offered}})).out.split('\n');
        update::SelfUpdate update(options);
        update::UpdateInfo info;
        info.version = QStringLiteral("9.0.0");
        info.url = base + QStringLiteral("/update.zip");
        info.size = MiB;
        info.sha256 = QString::fromLatin1(members.value(0).split('"').value(3));
        info.sig = QString::fromLatin1(members.value(1).split('"').value(3));
        await(update.download(info));
        const QString archive = QDir(options.workFolder).filePath(QStringLiteral("update.zip"));
        if (fake == Fake::gigabyte) {
            EXPECT_LE(QFileInfo(archive).size(), 3 * MiB) << "the download ran on past its size";
        }
        return update.error();
    }

    QString runLmStudio(const QString& base, Fake fake)
    {
        const std::chrono::milliseconds shortLimit = limitFor(fake);
        AppSettings::instance().setLmUrl(base + QStringLiteral("/v1"));
        AppSettings::instance().setLmModel(QStringLiteral("m"));
        LmStudioRun run({shortLimit, shortLimit});
        AgentRunRequest request;
        request.kind = AgentKind::lmstudio;
        request.workdir = dir.path();
        request.prompt = QStringLiteral("hello");
        return await(run.run(request, {})).text;
    }

    QString listLmModels(const QString& base, Fake fake)
    {
        const LmModelList list = await(lmStudioModels(base + QStringLiteral("/v1"), limitFor(fake)));
        return list.ok ? list.ids.join(u',') : list.error;
    }

    QString loadPoster(const QString& base, Fake fake)
    {
        // The fakes stand in for public hosts (the poster cache fetches only from those).
        QUrl second(base);
        second.setHost(QStringLiteral("127.0.0.2"));
        ui::PosterCache cache({limitFor(fake), nullptr, {QUrl(base), second}});
        ui::PosterSource source;
        source.url = base + QStringLiteral("/poster.png");
        const QImage image = await(cache.load(source));
        return image.isNull() ? QStringLiteral("no picture") : QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(HttpClients, RedirectsHugeAnswersAndSilenceEndEachCallWithinItsLimits)
{
    if (net_testing::peakResident() < 0)
        GTEST_SKIP() << "no /proc/self/status";
    const QString tooLarge = QStringLiteral("LM Studio: the answer from 127.0.0.1 is larger than 16 MiB");
    const QString late = QStringLiteral("LM Studio: no answer in time from 127.0.0.1");
    const std::vector<Client> clients = {
        {"update check", [this](const QString& b, Fake f) { return checkUpdate(b, f); },
         {"not newer", "failed", "failed"}, true},
        {"update download", [this](const QString& b, Fake f) { return downloadUpdate(b, f); },
         {"partial", "partial", "stalled"}, true},
        {"LM Studio chat", [this](const QString& b, Fake f) { return runLmStudio(b, f); },
         {"LM Studio: HTTP 302: ", tooLarge, late}, false},
        {"LM Studio models", [this](const QString& b, Fake f) { return listLmModels(b, f); },
         {"HTTP 302", "the answer from 127.0.0.1 is larger than 16 MiB", "no answer in time from 127.0.0.1"}, false},
        {"poster", [this](const QString& b, Fake f) { return loadPoster(b, f); }, {"4x3", "no picture", "no picture"}, true},
    };
    for (const Client& client : clients) {
        for (const Fake fake : {Fake::redirect, Fake::gigabyte, Fake::silent}) {
            const std::string name = std::string(client.name) + ", " + nameOf(fake);
            Fakes fakes(fake);
            ASSERT_TRUE(fakes.listening()) << name;
            net_testing::resetPeak();
            const qint64 before = net_testing::peakResident();
            const QString outcome = client.run(fakes.base(), fake);
            // The client hung up on the gigabyte long before its end (a silent server's
            // outcome says its deadline ended it).
            EXPECT_LT(fakes.served(), 256 * MiB) << name;
            EXPECT_LT(net_testing::peakResident() - before, 100 * MiB) << name;
            EXPECT_EQ(outcome, client.expected[int(fake)]) << name;
            EXPECT_EQ(fakes.leaks(), QStringList()) << name;
            if (fake == Fake::redirect) {
                EXPECT_EQ(fakes.secondHostRequests() > 0, client.followsRedirects) << name;
            }
        }
    }
}
