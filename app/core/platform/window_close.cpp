/*
 * Sees native messages before the toolkit and calls a callback when the window system asks one
 * window to close. watchWindowClose keeps a single filter installed; the filter matches the
 * message kind and the window, and on X11 also two atoms looked up when first needed. It lets
 * every message through, so the toolkit still acts on the request.
 */
#include "app/core/platform/window_close.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {

#ifndef Q_OS_WIN
// The atom of `name`, asked of the X server once over a connection of our own (atoms are
// the server's, the same on every connection); 0 when there is no server.
xcb_atom_t atomNamed(const char* name)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_atom_t atom = 0;
    if (!xcb_connection_has_error(c)) {
        // The 1 asks for an existing atom only: a name unknown to the server gives 0 and is not
        // created.
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name);
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
            atom = reply->atom;
            free(reply);
        }
    }
    xcb_disconnect(c);
    return atom;
}
#endif

class CloseFilter final : public QAbstractNativeEventFilter {
public:
    CloseFilter(quintptr winId, std::function<void()> onClose) : _winId(winId), _onClose(std::move(onClose)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
#ifdef Q_OS_WIN
        const auto* msg = static_cast<const MSG*>(message);
        if (type == "windows_generic_MSG" && msg->message == WM_CLOSE && quintptr(msg->hwnd) == _winId)
            _onClose();
#else
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client and is masked off: 0xA1 becomes 33, a
        // client message.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->window != _winId || client->format != 32)
            return false;
        // While the lookup gives 0, it is tried again at the window's next client message.
        if (!_protocols) { // only an X11 session gets here
            _protocols = atomNamed("WM_PROTOCOLS");
            _delete = atomNamed("WM_DELETE_WINDOW");
        }
        if (_protocols && client->type == _protocols && client->data.data32[0] == _delete)
            _onClose();
#endif
        return false;
    }

private:
    quintptr _winId;
    std::function<void()> _onClose;
#ifndef Q_OS_WIN
    xcb_atom_t _protocols = 0;
    xcb_atom_t _delete = 0;
#endif
};

} // namespace

void watchWindowClose(quintptr winId, std::function<void()> onClose)
{
    if (!QCoreApplication::instance())
        return;
    static CloseFilter* filter = nullptr; // one window: the main one
    // A later call replaces both window and callback; the earlier callback gets no further
    // requests.
    if (filter)
        QCoreApplication::instance()->removeNativeEventFilter(filter);
    delete filter;
    filter = new CloseFilter(winId, std::move(onClose));
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

} // namespace platform
