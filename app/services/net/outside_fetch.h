#pragma once
// Fetching what an address from outside data names (a poster, a plan image, a link in a
// project's files): one GET whose every hop goes only over https, to a name whose every
// address is public, and to the address that was checked. The name is resolved here
// (QHostInfo); when one of its addresses is loopback, private, link-local, multicast,
// unspecified or otherwise not a public unicast address, nothing is sent. The request then
// connects to the checked address itself, the name in its Host header and TLS name check,
// so a second resolution (DNS rebinding) never picks where it goes. A redirect is checked
// the same way before it is followed; none goes to another scheme.
//
// Limits: the caller's deadlines per stage and for the whole fetch (all hops together),
// its cap on the body and its number of redirects. No cookie, credential or header of the
// caller goes along.
//
// Results: the final answer (any status; a 3xx past the redirect limit is the answer).
// Throws TransportError: of kind socket, before anything is sent, for an address that is
// not allowed (its message says why); the transport's kinds otherwise.
#include "app/services/net/http_exchange.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace net {

struct OutsideFetchOptions {
    ExchangeWaits waits = ExchangeWaits(std::chrono::seconds(15), std::chrono::seconds(15),
                                        std::chrono::seconds(15));
    std::chrono::milliseconds whole = std::chrono::seconds(120); // every hop together
    qint64 maxBytes = maxAnswerBytes;
    int maxRedirects = 5;
    // Tests only: origins ("http://127.0.0.1:8080") reached as if they were public https,
    // for a loopback fake. The program never sets it; nothing a project holds reaches it.
    QList<QUrl> testOrigins;
};

// Whether `address` is a public unicast address that outside data may make the program
// reach.
bool isPublicAddress(const QHostAddress& address);

// GET of `url` under the rules above.
QCoro::Task<RawAnswer> fetchOutside(QUrl url, OutsideFetchOptions options = {});

} // namespace net
