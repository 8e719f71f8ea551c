#pragma once
// What the keyboard needs on every screen, installed once for the whole program (by
// applyTheme, app_style.h):
// - a focus ring, 2 px in the theme's text colour with a 2 px gap around the control that
//   took the focus from the keyboard (Tab, a shortcut or the program), drawn above the
//   control's parents so none clips it; a click hides it, and a window's first focus
//   shows it only when the window it was opened over showed it;
// - Enter and Return press the focused button, and anywhere else in a scope that has a
//   default button (a wizard step, a dialog's page) press that button.
class QAbstractButton;
class QWidget;

namespace ui {

// The ring's stroke and the margin it takes around its control (the stroke and a gap).
inline constexpr int focusRingWidth = 2;
inline constexpr int focusRingMargin = 4;

void installKeyboardAids();

// Enter in `scope` (outside a multi-line field and a focused button) presses `button`
// while it is visible and enabled.
void setDefaultButton(QWidget* scope, QAbstractButton* button);

// The control the focus ring is drawn around now; none while it is hidden.
QWidget* focusRingTarget();

} // namespace ui
