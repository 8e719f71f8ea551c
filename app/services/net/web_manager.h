#pragma once
// The program's one long-lived network manager, for the markdown view's web images: the
// image loader of rill_markdown cannot call the transport (the library does not know the
// application), so the application hands it this manager. Those loads carry no
// credential; the loader sets its own cookie rule, deadline, redirect rule and caps on
// every request (rill_markdown/custom_views/image_loader.h). Every other client goes
// through http_transport.h or download.h.
class QNetworkAccessManager;

namespace net {

// Created on first use on the interface thread; lives for the whole run.
QNetworkAccessManager& webManager();

} // namespace net
