#pragma once
// Text runs of formulas on the platform's paragraph layout: `ParagraphTextShaper` measures
// them for the layout engine and builds the one-line paragraphs the painter draws, so that
// measured and drawn text agree.
//
//   auto shaper = std::make_shared<orin::ParagraphTextShaper>();
//   const orin::ShapedText& m = shaper->shape(u"abc"_s, {});      // em per unit of size
//   auto p = shaper->buildParagraph(u"abc"_s, {}, Qt::black, 20);  // pixels
//   p->paint(painter, topLeft);
#include "orin_latex/src/layout/shaper.h"
#include "orin_latex_view/src/text_fonts.h"

#include <QTextLayout>

#include <memory>
#include <unordered_map>

class QPainter;

namespace orin {

// One laid-out line of text in one style, in pixels. Its line is exactly the style's size
// high: the font's ascent and descent are scaled to fill it.
class MathParagraph {
public:
    MathParagraph(const QString& text, const MathTextStyle& style, Qt::LayoutDirection direction);
    MathParagraph(const MathParagraph&) = delete;
    MathParagraph& operator=(const MathParagraph&) = delete;

    int lineCount() const { return _layout.lineCount(); }
    double maxIntrinsicWidth() const { return _width; }
    double ascent() const { return _ascent; }
    double descent() const { return _descent; }
    double alphabeticBaseline() const { return _ascent; }
    double height() const { return _ascent + _descent; }
    Qt::LayoutDirection direction() const { return _direction; }
    // Draws the line with its box's top-left corner at `topLeft`.
    void paint(QPainter& painter, QPointF topLeft) const;

private:
    QTextLayout _layout;
    Qt::LayoutDirection _direction;
    double _width = 0, _ascent = 0, _descent = 0;
    double _naturalAscent = 0;
};

class ParagraphTextShaper final : public TextShaper {
public:
    explicit ParagraphTextShaper(MathTextFonts fonts = {}) : _fonts(std::move(fonts)) {}

    const MathTextFonts& fonts() const { return _fonts; }
    // Width, ascent and descent in em, measured once per (text, font) at 100 px; a repeated
    // question returns the same object.
    const ShapedText& shape(const QString& text, const TextFont& font) override;
    // The run on one line at `sizePx`; no direction: the first strong character's.
    std::unique_ptr<MathParagraph> buildParagraph(const QString& text, const TextFont& font,
                                                  std::optional<QColor> color, double sizePx,
                                                  std::optional<Qt::LayoutDirection> direction = {}) const;
    // Right to left when the first strongly directed code point is, else left to right.
    static Qt::LayoutDirection firstStrongDirection(QStringView text);

private:
    struct Key {
        QString text;
        TextFont font;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return qHash(key.text, qHash(key.font)); }
    };

    ShapedText measure(const QString& text, const TextFont& font) const;

    MathTextFonts _fonts;
    std::unordered_map<Key, ShapedText, KeyHash> _measured;  // node-based: references stay valid
};

}  // namespace orin
