#pragma once
// The language and theme a screen last set its texts and colours in (see widgets.h for how
// a screen follows a switch).
class QEvent;

namespace ui {

// `changed` is true for a QEvent::LanguageChange or QEvent::PaletteChange that comes with
// another language or brightness than the last one it was true for (or than at
// construction), so the repeated and unrelated events of a switch or of the first showing
// cost nothing.
class LookStamp {
public:
    LookStamp();
    bool changed(const QEvent* event);

private:
    bool _ru;
    int _brightness;
};

} // namespace ui
