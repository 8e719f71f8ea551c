/*
 * Remembers the interface language and theme brightness, and reports a switch event only when one
 * of the two differs from the stored pair, which it then replaces.
 */
#include "app/ui/common/look_stamp.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"

#include <QEvent>

using namespace core;

namespace ui {

LookStamp::LookStamp() : _ru(l10n::uiRu()), _brightness(int(currentTheme().brightness)) {}

bool LookStamp::changed(const QEvent* event)
{
    if (event->type() != QEvent::LanguageChange && event->type() != QEvent::PaletteChange)
        return false;
    const bool ru = l10n::uiRu();
    const int brightness = int(currentTheme().brightness);
    if (ru == _ru && brightness == _brightness)
        return false;
    _ru = ru;
    _brightness = brightness;
    return true;
}

} // namespace ui
