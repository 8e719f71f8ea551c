#pragma once
// A recorded list of the math painter's drawing commands, replayed onto any canvas at an
// origin. Painting a formula directly is recording it and replaying once, so a replay gives
// exactly the pixels of direct painting (a QPicture stores coordinates less precisely).
// Every change gives the recording a new serial, by which cached images of it are keyed,
// and widens its ink bounds.
#include <QColor>
#include <QLineF>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QPainter;

namespace orin {

class GlyphRun;
class MathParagraph;

class PaintRecording {
public:
    struct FillPath {
        QPainterPath path;
        QColor color;
    };
    // A run of glyphs filled in `color`; raster canvases fill its groups one by one
    // (the same pixels, rasterised faster than one wide path) and draw the glyphs that
    // repeat through images of their coverage.
    struct Glyphs {
        std::shared_ptr<const GlyphRun> run;
        QColor color;
    };
    // The outlines of a run of glyphs stroked with `pen` (emboldening), built at each replay
    // of the glyphs that the canvas can show.
    struct StrokeGlyphs {
        std::shared_ptr<const GlyphRun> run;
        QPen pen;
    };
    struct StrokePath {
        QPainterPath path;
        QPen pen;
    };
    struct FillRect {
        QRectF rect;
        QColor color;
    };
    struct Line {
        QLineF line;
        QPen pen;
    };
    struct Outline {
        QRectF rect;
        QPen pen;
    };
    // A paragraph drawn with its top-left at `topLeft` under `transform` (mirroring, slant).
    struct Text {
        std::shared_ptr<const MathParagraph> paragraph;
        QPointF topLeft;
        QTransform transform;
        QColor color;
    };
    using Command = std::variant<FillPath, Glyphs, StrokeGlyphs, StrokePath, FillRect, Line, Outline, Text>;
    // Commands `first` to `end` - 1 drawn in the formula's ink (the colour of the items
    // without one of their own): made from item `item` of the recorded list, or, with no
    // item, a run of glyphs and its stroke. A recording in another ink changes only these.
    struct InkPart {
        size_t first = 0, end = 0;
        std::optional<size_t> item;
    };

    void add(Command command);
    // Marks the commands added since `first` as an ink part.
    void markInk(size_t first, std::optional<size_t> item) { _ink.push_back({first, _commands.size(), item}); }
    const std::vector<InkPart>& inkParts() const { return _ink; }
    // Puts `command` (of the same kind and reach) in place of command `index`; the recording
    // takes a new serial.
    void replace(size_t index, Command command);
    const std::vector<Command>& commands() const { return _commands; }
    bool isEmpty() const { return _commands.empty(); }
    // Unique to this list of commands (copies share it); 0 for an empty recording.
    uint64_t serial() const { return _serial; }
    // A rectangle about the origin that holds every pixel the commands can ink; of the
    // commands `first` to `last` - 1 only.
    const QRectF& bounds() const { return _bounds; }
    QRectF bounds(size_t first, size_t last) const;
    // The bytes the commands hold (glyph outlines and paragraphs shared with others left out).
    size_t bytes() const;
    // Draws the commands anti-aliased with the canvas translated to `origin`; the canvas's
    // state is left as it was. Only the commands, glyph groups and glyphs that can ink the
    // canvas's clip (or its device without one) are drawn.
    void replay(QPainter& canvas, QPointF origin) const { replay(canvas, origin, 0, _commands.size()); }
    // The same for the commands `first` to `last` - 1.
    void replay(QPainter& canvas, QPointF origin, size_t first, size_t last) const;

private:
    std::vector<Command> _commands;
    std::vector<QRectF> _inkBounds;  // of each command
    std::vector<InkPart> _ink;
    uint64_t _serial = 0;
    QRectF _bounds;
};

}  // namespace orin
