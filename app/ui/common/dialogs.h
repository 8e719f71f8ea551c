#pragma once
// Modal dialog functions shared by the screens. Each opens its dialog over the window of
// `context` and completes with the answer; a dialog closed any other way (Escape, the
// title bar, its window destroyed) gives the refusal.
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QDialog;
class QWidget;

namespace ui {

// Which button of a question Enter presses and the dialog draws as its default: the
// confirming one, or Cancel where confirming loses what cannot be had back.
enum class EnterPresses { confirm, cancel };

// A question with Cancel and a filled confirming button `ok` ("OK" when empty), red when
// `danger`. True only when the confirming button was pressed. With `EnterPresses::cancel`
// Cancel is the default, drawn tonal, and the dialog starts on it.
QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString ok = {},
                          bool danger = false, EnterPresses enter = EnterPresses::confirm);

// A multi-line text prompt (empty at the start, `hint` while empty). The text exactly as
// typed (perhaps empty) when `ok` was pressed; nothing on Cancel or dismissal.
QCoro::Task<std::optional<QString>> askText(QWidget* context, QString title, QString hint, QString ok);

// Opens `dialog` (modal, deleted on close) and waits for it to end: true when it was
// accepted. `onAccept` runs while the dialog still exists. A dialog destroyed with its
// window ends the wait as a refusal.
QCoro::Task<bool> runDialog(QDialog* dialog, std::function<void()> onAccept = {});

// Puts `text` on the clipboard, then shows "Copied" if `context` still exists.
QCoro::Task<void> copyText(QWidget* context, QString text);

} // namespace ui
