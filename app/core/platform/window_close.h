#pragma once
// The close button of a window as the window system sends it. The toolkit drops that
// request while a modal dialog blocks the window; this sees it before the toolkit does
// (WM_CLOSE on Windows, WM_DELETE_WINDOW on X11; nothing on other window systems).
#include <QtGlobal>
#include <functional>

namespace platform {

// Calls `onClose` whenever the window system asks the window `winId` to close, for the rest
// of the run. The request still goes on to the toolkit.
void watchWindowClose(quintptr winId, std::function<void()> onClose);

} // namespace platform
