#pragma once
// `MathPainter` draws a laid-out formula's display items: math glyphs as filled outline
// paths, gathered into one fill per run of glyphs of one font, colour and mirroring (the
// fill also lists the groups of its glyphs that never share a pixel, which raster canvases
// fill one by one); text runs as one-line paragraphs; rules, lines (solid or dashed),
// vector paths and the outlines of images, whose sources are never opened.
//
//   auto painter = std::make_shared<orin::MathPainter>(shaper);
//   painter->paint(canvas, origin, *layout->items(), Qt::black, 0, 20);  // 20 px per em
#include "orin_latex/src/layout/items.h"
#include "orin_latex_view/src/paint_recording.h"
#include "orin_latex_view/src/paragraph_shaper.h"
#include "orin_latex_view/src/path_elements.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>

#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;

namespace orin {

class MathFont;

// The outline of a glyph in font units, y up, as a path and as the path's elements, and the
// path's bounding rectangle (its curves' extremes).
struct GlyphOutline {
    QPainterPath path;
    PathElements elements;
    QRectF bounds;
};

// The outline of a glyph in font units, shared by every size and use of it: converted once
// per font and glyph (keyed by the font's serial, so a font freed and another made at its
// address never share) and kept in a process-wide cache of at most `kGlyphOutlineBytes`
// (counted from the outlines' elements), the least recently used dropped first; a dropped
// outline lives on with the runs that hold it. A glyph without an outline gives an empty
// path. Interface thread only.
inline constexpr qint64 kGlyphOutlineBytes = qint64(8) << 20;
std::shared_ptr<const GlyphOutline> glyphOutline(const MathFont& font, int glyph);
QPainterPath glyphPath(const MathFont& font, int glyph);
// The bytes the cache holds (statistics).
qint64 glyphOutlineCacheBytes();
// Move, line, quadratic and cubic commands as a path.
QPainterPath toCanvasPath(const QList<PathCommand>& commands);

class MathPainter {
public:
    explicit MathPainter(std::shared_ptr<ParagraphTextShaper> shaper) : _shaper(std::move(shaper)) {}

    const std::shared_ptr<ParagraphTextShaper>& shaper() const { return _shaper; }
    // Paints the items in order at `offset` (the formula's origin on its baseline), `scale`
    // pixels per em; items without a colour take `color`; glyph batches are also stroked
    // `stroke` em wide (emboldening) when it is above 0.
    void paint(QPainter& canvas, QPointF offset, const std::vector<DisplayItem>& items, const QColor& color,
               double stroke, double scale);
    // The same drawing recorded about the origin, for replaying while nothing changes.
    PaintRecording record(const std::vector<DisplayItem>& items, const QColor& color, double stroke, double scale);
    // `recording` (of `items` at `stroke` and `scale`, in any ink) as `record` would make it
    // in the ink `color`: its glyph runs shared, its ink parts made again in the new colour.
    PaintRecording recolour(const PaintRecording& recording, const std::vector<DisplayItem>& items,
                            const QColor& color, double stroke, double scale);
    // Paragraphs built so far (each built once per text, font, pixel size, colour, direction).
    qsizetype paragraphCount() const { return qsizetype(_paragraphs.size()); }

private:
    struct ParagraphKey {
        QString text;
        TextFont font;
        double sizePx = 0;
        uint32_t argb = 0;
        std::optional<bool> rtl;
        bool operator==(const ParagraphKey&) const = default;
    };
    struct ParagraphKeyHash {
        size_t operator()(const ParagraphKey& k) const;
    };

    std::shared_ptr<const MathParagraph> paragraph(const TextItem& text, const QColor& color, double sizePx);
    void addText(PaintRecording& out, const TextItem& text, const QColor& color, double s);
    // The commands of an item that is not a glyph, in colour `c`.
    void addItem(PaintRecording& out, const DisplayItem& item, const QColor& c, double s);

    std::shared_ptr<ParagraphTextShaper> _shaper;
    std::unordered_map<ParagraphKey, std::shared_ptr<const MathParagraph>, ParagraphKeyHash> _paragraphs;
};

namespace painting {

// The command with every coordinate multiplied by `factor`; a close stays as it is.
PathCommand scaled(const PathCommand& command, double factor);
// One line item, solid or dashed (dashes and gaps four thicknesses long, from p1).
void line(PaintRecording& out, QPointF offset, const LineItem& line, const QColor& color, double scale);

}  // namespace painting

}  // namespace orin
