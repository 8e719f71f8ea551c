#pragma once
// A PlainLabel that wraps at word breaks and remembers what it measured. QLabel lays its
// text out anew each time a layout asks a wrapped label's height for a width, and one
// layout pass asks it many times (each box around it asks its own and its minimum); a
// screen of many such labels spent most of its opening there. This one measures a width
// once while its text, font and margins stay, and a width at least that of one where the
// text stood on one line takes the one line's height unmeasured (a wider line never
// breaks more). Labels alike (the same text, font and margins, as the rows of one kind
// of a list have) share their size hints and heights. The sizes are QLabel's own.
#include "app/ui/common/plain_label.h"

#include <QHashFunctions>
#include <array>

namespace ui {

class WrappedLabel : public PlainLabel {
public:
    explicit WrappedLabel(QWidget* parent = nullptr);
    explicit WrappedLabel(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // What QLabel's sizes depend on, apart from the style (its change forgets them).
    struct Measured {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        int frame = 0;
        QSize minimum;
        QSize maximum;
        bool buddy = false; // a buddy turns '&' into a shortcut
        bool operator==(const Measured&) const = default;
        friend size_t qHash(const Measured& m, size_t seed = 0)
        {
            return qHashMulti(seed, m.text, m.font, int(m.alignment), m.margin, m.indent, m.contents.left(),
                              m.contents.right(), m.minimum.width(), m.maximum.width(), m.frame);
        }
    };

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Height {
        int width = -1;
        int height = 0;
    };

    Measured measuredFor() const;
    // The hints of labels alike, QLabel's as measured by the first of them.
    std::pair<QSize, QSize> hints() const;
    void forget() const;

    mutable Measured _for;
    mutable std::array<Height, 4> _heights; // the last widths measured, the newest first
    mutable int _oneLine = -1;              // the height of one line; -1: not yet known
    mutable int _fitsFrom = -1;             // the narrowest width known to hold the text on one line
};

} // namespace ui
