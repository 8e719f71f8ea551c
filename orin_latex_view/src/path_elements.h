#pragma once
// `PathElements`: a path's elements as plain values, read without a call each, and the extremes
// of their points, so that a fill of the path mapped by a scale and a shift learns its control
// point rectangle without reading the points.
//
//   const PathElements outline(path);
//   for (const PathElements::Element& e : outline.elements()) { … }
//   QRectF box = outline.extremes().mapped(2, -2, 10, 30).rect();
#include <QPainterPath>
#include <QRectF>

#include <vector>

namespace orin {

// The least and greatest coordinates of a set of points; `empty` while it has none.
struct Extremes {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty = true;

    void add(double x, double y);
    void add(const Extremes& other);
    // Those of the points mapped by x' = xScale·x + dx, y' = yScale·y + dy, to the last bit: a
    // scale and a shift map each coordinate monotonically, also as rounded.
    Extremes mapped(double xScale, double yScale, double dx, double dy) const;
    // The rectangle from the least to the greatest (null when empty).
    QRectF rect() const;
};

class PathElements {
public:
    struct Element {
        double x = 0, y = 0;
        QPainterPath::ElementType type = QPainterPath::MoveToElement;
    };

    PathElements() = default;
    explicit PathElements(const QPainterPath& path);

    const std::vector<Element>& elements() const { return _elements; }
    Qt::FillRule fillRule() const { return _rule; }
    // As `QPainterPath::isEmpty`: no element, or a single move.
    bool isEmpty() const
    {
        return _elements.empty() || (_elements.size() == 1 && _elements[0].type == QPainterPath::MoveToElement);
    }
    // Of every element's point but a move that ends the path; and of that move's alone.
    const Extremes& body() const { return _body; }
    const Extremes& endingMove() const { return _endingMove; }
    // Of every element's point.
    Extremes extremes() const;

private:
    std::vector<Element> _elements;
    Qt::FillRule _rule = Qt::OddEvenFill;
    Extremes _body, _endingMove;
};

}  // namespace orin
