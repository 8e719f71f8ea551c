/*
 * Lets tests check painting as a list of calls instead of pixels. A QPainter opened on
 * RecordingDevice sends its state changes and drawing calls to the RecordingEngine the device
 * owns. The engine remembers the latest pen, brush and transform and appends one DrawCall or more
 * for what is drawn, mapped to device coordinates. The list belongs to the engine, so it can be
 * read after the painter has ended and grows for as long as the device is painted on.
 */
#pragma once
// A paint device that lists what is drawn on it, in order: fills and strokes of paths
// (colour, pen width and join), rectangles, lines and text, each with its device bounds.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTransform>

#include <memory>
#include <vector>

namespace orin::testing {

// The engine fills this by position, so the order of the fields must match the initialisers in its
// draw functions.
struct DrawCall {
    enum Kind { fill, stroke, rect, line, text };
    Kind kind = fill;
    QColor color;       // brush colour of fills and rectangles, pen colour of strokes, lines, text
    // As set on the pen, without the transform's scale. Rectangles drawn without a pen have -1,
    // which tells them from an outline of width 0.
    double penWidth = 0;
    Qt::PenJoinStyle join = Qt::BevelJoin;
    bool cosmetic = false;
    bool filled = false;  // a rectangle with a brush
    // The bounds of the geometry alone: a stroke's pen width is not added. Lines leave this empty
    // and use segment.
    QRectF bounds;        // device coordinates
    QLineF segment;       // lines, device coordinates
};

class RecordingEngine final : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating some of them, which would change the
    // calls that arrive; in return the engine must apply the transform itself.
    RecordingEngine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override
    {
        // Only the parts flagged as dirty are taken over; the others keep their value from earlier
        // updates.
        if (state.state() & DirtyPen)
            _pen = state.pen();
        if (state.state() & DirtyBrush)
            _brush = state.brush();
        if (state.state() & DirtyTransform)
            _transform = state.transform();
    }
    void drawPath(const QPainterPath& path) override
    {
        const QRectF bounds = _transform.map(path).boundingRect();
        // A path with both brush and pen gives two records, the fill first, so tests can rely on
        // that order.
        if (_brush.style() != Qt::NoBrush)
            calls.push_back({DrawCall::fill, _brush.color(), 0, Qt::BevelJoin, false, true, bounds, {}});
        if (_pen.style() != Qt::NoPen)
            calls.push_back({DrawCall::stroke, _pen.color(), _pen.widthF(), _pen.joinStyle(), _pen.isCosmetic(),
                             false, bounds, {}});
    }
    void drawRects(const QRectF* rects, int count) override
    {
        // One record per rectangle even with both brush and pen; the brush's colour then wins.
        for (int i = 0; i < count; ++i)
            calls.push_back({DrawCall::rect, _brush.style() != Qt::NoBrush ? _brush.color() : _pen.color(),
                             _pen.style() == Qt::NoPen ? -1 : _pen.widthF(), _pen.joinStyle(), _pen.isCosmetic(),
                             _brush.style() != Qt::NoBrush, _transform.mapRect(rects[i]), {}});
    }
    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            calls.push_back({DrawCall::line, _pen.color(), _pen.widthF(), _pen.joinStyle(), _pen.isCosmetic(), false,
                             {}, _transform.map(lines[i])});
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // The box runs from the baseline up by the ascent; the descent is left out.
        calls.push_back({DrawCall::text, _pen.color(), 0, Qt::BevelJoin, false, false,
                         _transform.mapRect(QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent())), {}});
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        // Polygons are recorded as paths, so they appear as fills and strokes and not as a kind of
        // their own.
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        drawPath(path);
    }

    std::vector<DrawCall> calls;

private:
    QPen _pen;
    QBrush _brush;
    QTransform _transform;
};

class RecordingDevice final : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return _engine.get(); }
    std::vector<DrawCall>& calls() { return _engine->calls; }
    // Calls of one kind, in order.
    std::vector<DrawCall> of(DrawCall::Kind kind) const
    {
        std::vector<DrawCall> out;
        for (const DrawCall& c : _engine->calls)
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        // The sizes agree with each other: 1000 pixels at 96 dpi are 1000 / 96 * 25.4, about 264
        // mm.
        switch (m) {
        case PdmWidth: case PdmHeight: return 1000;
        case PdmWidthMM: case PdmHeightMM: return 264;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt divides this value by the same scale, so the scale itself means a ratio of 1.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    std::unique_ptr<RecordingEngine> _engine = std::make_unique<RecordingEngine>();
};

}  // namespace orin::testing
