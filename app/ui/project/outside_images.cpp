/*
 * Adapts the app's guarded web fetch to the callback form the markdown image loader expects. Each
 * request merges the loader's limits into a copy of the given rules, runs as a detached coroutine
 * and reports through done.
 */
#include "app/ui/project/outside_images.h"

#include "app/core/detached.h"
#include "app/services/net/transport_error.h"

#include <QLoggingCategory>

namespace ui {

namespace {

Q_LOGGING_CATEGORY(lcImages, "clipforge.ui.images")

QCoro::Task<void> fetchInto(QUrl url, net::OutsideFetchOptions options,
                            std::function<void(std::optional<QByteArray>)> done)
{
    // Stays empty unless the status is 2xx (204 / 100 is 2, 304 / 100 is 3), which tells the
    // loader that there is no image.
    std::optional<QByteArray> body;
    try {
        net::RawAnswer answer = co_await net::fetchOutside(url, options);
        if (answer.status / 100 == 2)
            body = std::move(answer.body);
        else
            qCDebug(lcImages).noquote() << "image" << url.toDisplayString() << "failed: HTTP" << answer.status;
    } catch (const net::TransportError& e) {
        qCInfo(lcImages).noquote() << "image not loaded:" << e.message();
    } catch (const std::exception& e) {
        qCInfo(lcImages).noquote() << "image not loaded:" << e.what();
    }
    // Outside the try, so both success and the failures caught above end in this one call.
    done(std::move(body));
}

} // namespace

rill::ImageFetch outsideImageFetch(net::OutsideFetchOptions rules)
{
    return [rules](const QUrl& url, const rill::ImageLoaderOptions& limits,
                   std::function<void(std::optional<QByteArray>)> done) {
        net::OutsideFetchOptions options = rules;
        const std::chrono::milliseconds silence(limits.transferTimeoutMs);
        options.whole = std::chrono::milliseconds(limits.wholeTimeoutMs);
        options.waits = net::ExchangeWaits(silence, silence, silence, options.whole);
        options.maxBytes = limits.maxBodyBytes;
        options.maxRedirects = limits.maxRedirects;
        // fetchInto() takes its arguments by value, so they outlive this call's references.
        core::startDetached(fetchInto(url, options, std::move(done)), QStringLiteral("markdown image"));
    };
}

} // namespace ui
