#pragma once
// A scripted LM Studio server on 127.0.0.1 (a free port) for tests: answers
// GET /v1/models with `models`, everything else with 404.
#include <QByteArray>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QString>
#include <memory>
#include <vector>

namespace testing_support {

struct LmStudioFake {
    QHttpServer server;
    quint16 port = 0;
    QByteArray models = R"({"data":[]})";
    int requests = 0;
    // While true, requests are held unanswered (a server that hangs).
    bool hold = false;
    std::vector<std::shared_ptr<QHttpServerResponder>> held;

    LmStudioFake()
    {
        server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            ++requests;
            if (hold) {
                held.push_back(std::make_shared<QHttpServerResponder>(std::move(responder)));
                return;
            }
            if (request.url().path() == u"/v1/models")
                responder.write(models, "application/json");
            else
                responder.write(QHttpServerResponder::StatusCode::NotFound);
        });
        port = server.listen(QHostAddress::LocalHost, 0);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(port); }

    // An address where nothing listens.
    static QString downUrl() { return QStringLiteral("http://127.0.0.1:9/v1"); }
};

} // namespace testing_support
