#pragma once
// Every tooltip shows its text as the characters it holds, installed once for the whole
// program (by applyTheme, app_style.h). Qt shows a tooltip as rich text when it looks like
// markup, and tooltips carry project data as it is (a folder, a brief, a title, a link):
// such a text is shown converted (Qt::convertFromPlainText), so an `<img src=…>` in it
// reads nothing and shows as typed. A tooltip that looks like plain text is left as Qt
// shows it. An item view's tooltip from its model is shown the same way; a delegate that
// shows tooltips of its own (parts of a row) shows fixed texts.
namespace ui {

void installPlainToolTips();

} // namespace ui
