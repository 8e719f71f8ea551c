/*
 * Performs a GET as a loop of hops, each of which resolves the name, judges its addresses, sends
 * one request and reads the answer into a capped sink. The name is turned into an address once per
 * hop, and that same address goes into the request, so the check and the connection cannot
 * disagree. A redirect only replaces the URL and starts the loop again, which puts the new target
 * through the same checks. One deadline, set before the first hop, is shared by them all, and
 * refusals and overruns leave as TransportError.
 */
#include "app/services/net/outside_fetch.h"

#include "app/services/net/transport_error.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace net {

namespace {

// Ranges no public host lives in, besides what QHostAddress names itself (loopback,
// link-local, site-local, unique local, multicast, broadcast).
const QList<QPair<QHostAddress, int>>& reservedRanges()
{
    static const QList<QPair<QHostAddress, int>> ranges = [] {
        QList<QPair<QHostAddress, int>> out;
        for (const char* range : {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16",
                                  "172.16.0.0/12", "192.0.0.0/24", "192.0.2.0/24", "192.88.99.0/24", "192.168.0.0/16",
                                  "198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/3", "::/127",
                                  "64:ff9b::/96", "64:ff9b:1::/48", "100::/64", "2001:db8::/32", "2002::/16",
                                  "fc00::/7", "fe80::/10", "fec0::/10", "ff00::/8"})
            out << QHostAddress::parseSubnet(QString::fromLatin1(range));
        return out;
    }();
    return ranges;
}

// The IPv4 address an IPv4-compatible (::a.b.c.d) or IPv4-translated (::ffff:0:a.b.c.d)
// IPv6 address carries; none for any other (:: and ::1 are judged as they are).
std::optional<quint32> embeddedIPv4(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const auto zero = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    };
    const bool compatible = zero(0, 12);
    const bool translated = zero(0, 8) && bytes[8] == 0xff && bytes[9] == 0xff && zero(10, 12);
    // The last four bytes, highest first: ::7f00:1 ends in 7f 00 00 01 and yields 127.0.0.1.
    // Values 0 and 1 in the compatible form are :: and ::1, hence the test for more than 1.
    const quint32 v4 = quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 | quint32(bytes[14]) << 8 | bytes[15];
    if ((compatible && v4 > 1) || translated)
        return v4;
    return std::nullopt;
}

QString refusedText(const QUrl& url, const QString& why)
{
    // User information is dropped because the text ends up in an error message, where a password
    // must not appear.
    return QStringLiteral("%1 is not fetched: %2").arg(url.toDisplayString(QUrl::RemoveUserInfo), why);
}

[[noreturn]] void refuse(const QUrl& url, const QString& why)
{
    throw TransportError(TransportError::Kind::socket, refusedText(url, why));
}

int portOf(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool isTestOrigin(const QUrl& url, const OutsideFetchOptions& options)
{
    for (const QUrl& origin : options.testOrigins)
        if (origin.scheme().compare(url.scheme(), Qt::CaseInsensitive) == 0 &&
            origin.host().compare(url.host(), Qt::CaseInsensitive) == 0 && portOf(origin) == portOf(url))
            return true;
    return false;
}

// The addresses the name stands for; none when it does not resolve within `deadline`.
QCoro::Task<QList<QHostAddress>> resolve(QString host, QDeadlineTimer deadline)
{
    QHostAddress literal;
    // A literal address needs no lookup, but the caller still judges it like a resolved one.
    if (literal.setAddress(host))
        co_return QList<QHostAddress>{literal};
    auto promise = std::make_shared<QPromise<QList<QHostAddress>>>();
    promise->start();
    QFuture<QList<QHostAddress>> found = promise->future();
    auto settle = [promise](const QList<QHostAddress>& addresses) {
        // The lookup and the timer both call this; the first one settles the promise and the later
        // call must do nothing.
        if (promise->future().isFinished())
            return;
        promise->addResult(addresses);
        promise->finish();
    };
    // Owns the lookup's callback and the timer: when the coroutine ends, neither can fire any
    // more.
    std::unique_ptr<QObject> context(new QObject);
    const int lookup = QHostInfo::lookupHost(host, context.get(), [settle](const QHostInfo& info) {
        settle(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
    });
    // The wait is the time left, held between 0 and 60 s: with 120 s left it is 60 s, with 4 s
    // left it is 4 s. Running out gives an empty list, the same as a failed lookup.
    QTimer::singleShot(int(qBound(qint64(0), deadline.remainingTime(), qint64(60000))), context.get(),
                       [settle] { settle({}); });
    QList<QHostAddress> addresses = co_await found;
    QHostInfo::abortHostLookup(lookup);
    co_return addresses;
}

// The address to connect to for `url`; throws when it may not be reached.
QCoro::Task<QHostAddress> checkedAddress(QUrl url, const OutsideFetchOptions& options, QDeadlineTimer deadline)
{
    if (!url.isValid() || url.host().isEmpty())
        refuse(url, QStringLiteral("it is no web address"));
    const bool test = isTestOrigin(url, options);
    // Checked before the lookup, so a refused scheme does not even cause a name query.
    if (!test && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        refuse(url, QStringLiteral("only https is fetched"));
    const QList<QHostAddress> addresses = co_await resolve(url.host(), deadline);
    if (addresses.isEmpty())
        throw TransportError(TransportError::Kind::socket, refusedText(url, QStringLiteral("its name does not resolve")));
    for (const QHostAddress& address : addresses)
        if (!test && !isPublicAddress(address))
            refuse(url, QStringLiteral("it leads to %1, an address of this machine or its network")
                            .arg(address.toString()));
    // One address is tried: an IPv4 one when there is one, as most hosts answer there.
    for (const QHostAddress& address : addresses)
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            co_return address;
    co_return addresses.first();
}

// The request for `url` sent to `address`: the name goes in the Host header and the TLS
// name check, nothing of the caller's goes along.
QNetworkRequest requestTo(const QUrl& url, const QHostAddress& address)
{
    QUrl direct = url;
    direct.setUserInfo(QString());
    direct.setFragment(QString());
    direct.setHost(address.toString());
    QNetworkRequest request(direct);
    QString host = url.host(QUrl::FullyEncoded);
    if (url.port() != -1)
        host += u':' + QString::number(url.port());
    request.setRawHeader("Host", host.toUtf8());
    // The URL now holds the address, so without this the certificate would be compared with the
    // address instead of the name.
    request.setPeerVerifyName(url.host());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Manual keeps the network manager's stored cookies and cached credentials out of the request,
    // and keeps cookies in the answer from being stored for a later hop.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    return request;
}

// The body up to the caller's cap.
class LimitedBody final : public AnswerSink {
public:
    LimitedBody(QString host, qint64 cap) : _host(std::move(host)), _cap(cap) {}
    void head(int, qint64 declaredLength) override
    {
        _body.clear();
        // Ends an oversized answer before any of it is stored; take() counts the bytes whatever
        // length was declared.
        if (declaredLength > _cap)
            tooLarge();
    }
    void take(const QByteArray& piece) override
    {
        // Tested before appending, so the body never exceeds the cap: with a cap of 10 and 8 bytes
        // held, a piece of 2 fits and a piece of 3 throws.
        if (_body.size() + piece.size() > _cap)
            tooLarge();
        _body += piece;
    }
    QByteArray body() { return std::exchange(_body, {}); }

private:
    [[noreturn]] void tooLarge()
    {
        _body.clear();
        throw TransportError(TransportError::Kind::protocol,
                             QStringLiteral("the answer from %1 is larger than %2 bytes").arg(_host).arg(_cap));
    }
    QString _host;
    qint64 _cap;
    QByteArray _body;
};

QString locationOf(const RawAnswer& answer)
{
    // The first match wins; without one the result is empty, and fetchOutside then returns even a
    // 3xx as the final answer.
    for (const auto& [key, value] : answer.headers)
        if (key.compare("location", Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    return {};
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

bool isPublicAddress(const QHostAddress& given)
{
    QHostAddress address = given;
    bool mapped = false;
    const quint32 v4 = given.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4); // ::ffff:a.b.c.d is a.b.c.d
    else if (const std::optional<quint32> embedded = embeddedIPv4(given))
        address = QHostAddress(*embedded);
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() ||
        address.isUniqueLocalUnicast() || address.isMulticast() || address.isBroadcast() || address == QHostAddress::Any ||
        address == QHostAddress::AnyIPv6 || address == QHostAddress::AnyIPv4)
        return false;
    for (const auto& range : reservedRanges())
        if (address.isInSubnet(range))
            return false;
    return true;
}

// Both parameters are taken by value because the coroutine outlives the call expression;
// checkedAddress refers to the copy of the options kept here.
QCoro::Task<RawAnswer> fetchOutside(QUrl url, OutsideFetchOptions options)
{
    const QDeadlineTimer whole(options.whole);
    for (int hop = 0;; ++hop) {
        const QHostAddress address = co_await checkedAddress(url, options, whole);
        if (whole.hasExpired())
            throw TransportError(TransportError::Kind::timeout, QStringLiteral("no answer in time from %1").arg(url.host()));
        ExchangeRequest how;
        how.waits = options.waits;
        // A late hop gets only what is left: with a 15 s answer wait and 4 s remaining, it waits 4
        // s.
        how.waits.answer = std::min(how.waits.answer, std::chrono::milliseconds(whole.remainingTime()));
        // The exchange must not follow redirects itself, as the next target would then skip
        // checkedAddress.
        how.redirects = Redirects::none;
        LimitedBody body(url.host(), options.maxBytes);
        RawAnswer answer = co_await exchange(requestTo(url, address), how, body);
        answer.body = body.body();
        const QString location = locationOf(answer);
        // The count starts at 0, so a limit of 5 allows six requests, and a limit of 0 returns the
        // first answer as it is.
        if (!isRedirect(answer.status) || location.isEmpty() || hop >= options.maxRedirects)
            co_return answer;
        // Resolved against the URL with the name, not the one with the address, so a relative
        // Location such as "/b" stays on the same host name.
        const QUrl next = url.resolved(QUrl(location));
        if (next.scheme().compare(url.scheme(), Qt::CaseInsensitive) != 0 && !isTestOrigin(next, options))
            refuse(next, QStringLiteral("a redirect may not change the scheme"));
        url = next;
    }
}

} // namespace net
