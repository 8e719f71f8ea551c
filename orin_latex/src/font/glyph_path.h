#pragma once
// The vector path model: immutable path commands (glyph outlines in font units with y
// upward; layout shapes in em with y downward) and GlyphPath, a command list with its tight
// bounding box computed once on demand.
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace orin {

struct MoveTo {
    double x = 0, y = 0;
    bool operator==(const MoveTo&) const = default;
};
struct LineTo {
    double x = 0, y = 0;
    bool operator==(const LineTo&) const = default;
};
struct QuadTo {
    double x1 = 0, y1 = 0, x = 0, y = 0;
    bool operator==(const QuadTo&) const = default;
};
struct CubicTo {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;
    bool operator==(const CubicTo&) const = default;
};
struct ClosePath {
    bool operator==(const ClosePath&) const = default;
};

// One command; consumers dispatch with std::visit or std::get_if.
using PathCommand = std::variant<MoveTo, LineTo, QuadTo, CubicTo, ClosePath>;

// "M1.0,2.0", "Q…", "C1.0,2.0 3.0,4.0 5.0,6.0", "Z".
QString pathCommandText(const PathCommand& command);

struct GlyphBounds {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool operator==(const GlyphBounds&) const = default;
    // "GlyphBounds(xMin, yMin, xMax, yMax)"
    QString toString() const;
};

class GlyphPath {
public:
    GlyphPath() = default;
    explicit GlyphPath(QList<PathCommand> commands) : _commands(std::move(commands)) {}

    const QList<PathCommand>& commands() const { return _commands; }
    // Tight box of on-curve points and curve extrema; (0, 0, 0, 0) for an empty path.
    const GlyphBounds& bounds() const;

    // Parameters 0 < t < 1 where a cubic's coordinate has a zero derivative.
    static QList<double> cubicExtrema(double p0, double p1, double p2, double p3);

private:
    GlyphBounds computeBounds() const;

    QList<PathCommand> _commands;
    mutable std::optional<GlyphBounds> _bounds;
};

}  // namespace orin
