#pragma once
// Every control has a name for assistive technology, installed once for the whole program
// (by applyTheme, app_style.h): a button without text is named by its tooltip, and keeps
// following the tooltip (a language switch sets it anew). A name a screen sets itself is
// left alone. Fields are named by their labels: a label made with the kit's caption
// helpers is the field's buddy. An icon label (icons.h) is a picture, never the text of
// its glyph's ligature: it reads the name the screen gave it, else its tooltip, else
// nothing (an icon beside the words it stands for). The viewport of a text field reads as
// the field. What a control does for assistive technology is in accessible_actions.h.
#include "app/ui/common/accessible_actions.h"

#include <QString>

class QWidget;

namespace ui {

void installAccessibleNames();

// The name assistive technology reads for `w` (its accessible interface's name).
QString accessibleNameOf(QWidget* w);

} // namespace ui
