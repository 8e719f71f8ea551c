#pragma once
// What the keyboard needs on every screen, installed once for the whole program (by
// applyTheme, app_style.h):
// - a focus ring, 2 px in the theme's primary colour, around the control that took the
//   focus from the keyboard (Tab, a shortcut or the program); a click hides it, and a
//   window's first focus shows it only when the window it was opened over showed it;
// - Enter and Return press the focused button, and anywhere else in a scope that has a
//   default button (a wizard step, a dialog's page) press that button.
class QAbstractButton;
class QWidget;

namespace ui {

void installKeyboardAids();

// Enter in `scope` (outside a multi-line field and a focused button) presses `button`
// while it is visible and enabled.
void setDefaultButton(QWidget* scope, QAbstractButton* button);

// The control the focus ring is drawn around now; none while it is hidden.
QWidget* focusRingTarget();

} // namespace ui
