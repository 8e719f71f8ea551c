#pragma once
// What the keyboard needs on every screen, installed once for the whole program (by
// applyTheme, app_style.h):
// - a focus ring, 2 px in the theme's text colour with a 2 px gap around the control that
//   took the focus from the keyboard (Tab, a shortcut or the program), drawn above the
//   control's parents so none clips it; a click hides it (also on the control that has
//   the focus), a focus handed on from a control hidden with it (a closed page) shows it
//   only while the keyboard is in use, and a window's first focus shows it only when the
//   window it was opened over showed it;
// - Enter and Return press the focused button, and anywhere else in a scope that has a
//   default button (a wizard step, a dialog's page) press that button;
// - Tab leaves every multi-line field (a tab character is never typed), and a plain scroll
//   area is a frame, not a Tab stop: Tab goes to its controls, which it scrolls into view;
// - a dialog whose first Tab stop is a button starts on its default button, so that
//   Enter presses the button drawn as the default (a field that took the focus keeps it).
#include <QString>
#include <functional>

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

// Makes `w` a Tab stop that runs `press` on Enter, Return or Space (a chip, a card, a tab
// drawn by the screen rather than made of buttons).
void setPressable(QWidget* w, std::function<void()> press);
// Whether setPressable made `w` pressable, and running what it runs (false: it is not).
bool isPressable(const QWidget* w);
bool runPress(QWidget* w);

// Gives the editor's `save` button the platform's Save key (Ctrl+S) and names the key in
// its tooltip ("Save (Ctrl+S)"); `on` false takes both away, for a button that saves only
// at times. Call it after each setText, which sets a button's shortcut anew.
void setSaveShortcut(QAbstractButton* save, bool on = true);

// The control the focus ring is drawn around now; none while it is hidden.
QWidget* focusRingTarget();

// Makes `w` draw the focus ring itself (a list rings its current item, not its whole
// area): the aids draw none around it, and focusRingTarget() names it while a ring shows.
void drawOwnFocusRing(QWidget* w);

} // namespace ui
