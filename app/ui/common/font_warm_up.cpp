#include "app/ui/common/font_warm_up.h"

#include "app/ui/common/icons.h"

#include <QFontDatabase>

#include <system_error>

#if __has_include(<fontconfig/fontconfig.h>)
#include <fontconfig/fontconfig.h>
#define CF_HAVE_FONTCONFIG 1
#endif

namespace ui {

FontWarmUp::FontWarmUp()
{
#ifdef CF_HAVE_FONTCONFIG
    // Qt's font list asks fontconfig for its configuration, which then reads every file of
    // it; read here, it is ready when asked. Two first calls at once would each read it.
    try {
        _configuration = std::make_shared<std::future<void>>(std::async(std::launch::async, [] { FcInit(); }));
    } catch (const std::system_error&) {
        // No thread to be had: Qt reads the configuration itself when it first needs it.
    }
#endif
}

std::future<void> FontWarmUp::applicationMade()
{
    try {
        return std::async(std::launch::async, [configuration = _configuration] {
            if (configuration)
                configuration->wait();
            QFontDatabase::families();
            loadIconFont();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the font list is made when the first text asks for it, and
        // the icon font when the first icon does.
        return {};
    }
}

} // namespace ui
