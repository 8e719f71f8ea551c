#pragma once
// A browser sign-in that returns through the loopback receiver or a pasted address.
// Every failure is a PublishError (not retryable) in the interface language.
#include "app/services/publish/sign_in/oauth_callback.h"

#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace publish {

struct LoopbackLoginOptions {
    QString host = QStringLiteral("127.0.0.1");
    QString path = QStringLiteral("/callback");
    quint16 port = 0; // 0: a free port
    bool anyIfDenied = false;
    std::chrono::milliseconds limit{600000};
};

// "http://", the host, ":port" unless 80, and the path unless it is "/".
QString loopbackRedirect(const QString& host, quint16 port, const QString& path);

// Builds the authorisation address from the redirect address and the state.
using AuthorizeAddress = std::function<QString(const QString& redirectUri, const QString& state)>;

// Opens the platform's page in the browser and waits for its answer: the answer (with a
// code and the request's state) and the redirect address used.
QCoro::Task<std::pair<OAuthCallback, QString>> runLoopbackLogin(AuthorizeAddress authorize,
                                                               LoopbackLoginOptions options = {});

} // namespace publish
