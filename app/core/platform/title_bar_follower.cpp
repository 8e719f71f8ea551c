// The Qt half of the title bar theme: a native event filter on Windows, nothing elsewhere.
#include "app/core/platform/title_bar_theme.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <windows.h>

namespace platform {

namespace {

// New top-level windows get the theme when created; all of them on a colour change.
class TitleBarFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if ((msg->message == WM_CREATE || msg->message == WM_DWMCOLORIZATIONCOLORCHANGED)
            && !(GetWindowLongPtrW(msg->hwnd, GWL_STYLE) & WS_CHILD))
            applyTitleBarTheme(msg->hwnd);
        return false;
    }
};

} // namespace

void followSystemTitleBarTheme()
{
    static TitleBarFilter filter;
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}

} // namespace platform

#else

namespace platform {

std::optional<bool> systemWantsDarkTitleBar()
{
    return std::nullopt;
}

bool applyTitleBarTheme(void*)
{
    return false;
}

void followSystemTitleBarTheme() {}

} // namespace platform

#endif
