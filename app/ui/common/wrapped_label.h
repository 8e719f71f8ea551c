#pragma once
// A PlainLabel that wraps at word breaks and remembers the heights it measured. QLabel
// lays its text out anew each time a layout asks a wrapped label's height for a width,
// and one layout pass asks it many times (each box around it asks its own and its minimum);
// a screen of many such labels spent most of its opening there. This one measures a width
// once while its text, font and margins stay, and a width at least that of one where the
// text stood on one line takes the one line's height unmeasured (a wider line never
// breaks more). The heights are QLabel's own.
#include "app/ui/common/plain_label.h"

#include <array>

namespace ui {

class WrappedLabel : public PlainLabel {
public:
    explicit WrappedLabel(QWidget* parent = nullptr);
    explicit WrappedLabel(const QString& text, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // What QLabel's height for a width depends on, apart from the font and the style
    // (their change events forget the heights).
    struct Measured {
        QString text;
        Qt::Alignment alignment;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        int frame = 0;
        QSize minimum;
        bool buddy = false; // a buddy turns '&' into a shortcut
        bool operator==(const Measured&) const = default;
    };
    struct Height {
        int width = -1;
        int height = 0;
    };

    Measured measuredFor() const;
    void forget() const;

    mutable Measured _for;
    mutable std::array<Height, 4> _heights; // the last widths measured, the newest first
    mutable int _oneLine = -1;              // the height of one line; -1: not yet known
    mutable int _fitsFrom = -1;             // the narrowest width known to hold the text on one line
};

} // namespace ui
