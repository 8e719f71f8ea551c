/*
 * Listens to the native X11 events on Linux and closes a visible top-level QWindow whose X window
 * is gone from the server. The filter only matches the event's window id and queues a check; the
 * check then asks the server, so a window that is merely unmapped stays open. On other systems the
 * install call does nothing.
 */
#include "app/core/window_gone.h"

#include <QGuiApplication>
#include <QWindow>

#ifdef Q_OS_LINUX
#include <QAbstractNativeEventFilter>
#include <cstdlib>
#include <xcb/xcb.h>

namespace platform {

namespace {

// Whether the X window still exists on the connection.
bool exists(xcb_connection_t* connection, xcb_window_t window)
{
    // Waits for the server's answer; an unknown window id comes back as an error. xcb leaves reply
    // and error for the caller to free, and free accepts null.
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    std::free(reply);
    const bool gone = error != nullptr;
    std::free(error);
    return !gone;
}

// A window the system destroys is unmapped first: at each unexpected unmap of a shown
// top-level window, look whether its X window is still there.
class WindowGoneFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        // The message may be cast to an xcb event only under this type name.
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client; masking it leaves the plain event code.
        const int kind = event->response_type & 0x7f;
        if (kind != XCB_UNMAP_NOTIFY && kind != XCB_DESTROY_NOTIFY)
            return false;
        const xcb_window_t id = kind == XCB_UNMAP_NOTIFY ? static_cast<const xcb_unmap_notify_event_t*>(message)->window
                                                         : static_cast<const xcb_destroy_notify_event_t*>(message)->window;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            // handle() is tested first because winId() would create a native window where there is
            // none. The call is queued so that nothing closes inside event delivery, and with the
            // window as its context it is dropped if the window is deleted first.
            if (window->handle() && window->isVisible() && window->winId() == WId(id))
                QMetaObject::invokeMethod(window, [window, id] { closeIfGone(window, id); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static void closeIfGone(QWindow* window, xcb_window_t id)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && !exists(x11->connection(), id))
            window->close();
    }
};

} // namespace

void closeWindowsTheSystemDestroys()
{
    if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return;
    // Qt keeps only the pointer and does not own the filter, so it must outlive this call.
    static WindowGoneFilter filter;
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}

} // namespace platform

#else

namespace platform {

void closeWindowsTheSystemDestroys() {}

} // namespace platform

#endif
