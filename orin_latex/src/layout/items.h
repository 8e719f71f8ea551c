#pragma once
// The display items of a laid-out formula and the source information they carry.
//
// Coordinates are em of the formula's base size, x to the right, y downward; an item above
// the baseline has a negative y. A DisplayItem is one immutable value: its shape (one of the
// six kinds below, a tagged variant), its colour (absent: the view's text colour) and its
// ItemInfo (the source span and id of the syntax node it was made for). The math view paints
// the items as they stand and maps them back to the tree through `ItemInfo::nodeId`.
#include "orin_latex/src/ast/latex_color.h"
#include "orin_latex/src/font/glyph_path.h"
#include "orin_latex/src/layout/options.h"
#include "orin_latex/src/source/source_span.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orin {

class MathFont;
class MathNode;
class ParseResult;

// A node id computed on first request (ids of the parse result are built lazily) and then
// kept; copies of an ItemInfo share one DeferredId, so the id is computed at most once.
class DeferredId {
public:
    explicit DeferredId(std::function<std::optional<QString>()> compute) : _compute(std::move(compute)) {}
    const std::optional<QString>& value() const;

private:
    mutable std::function<std::optional<QString>()> _compute;
    mutable std::optional<QString> _value;
};

// A node of a parse result: its id is looked up in the result, which builds its ids once.
// The result is not owned here: the engine that made the item holds it, and so does every
// items list of the layout it returns (Box::keeping).
struct NodeRef {
    const ParseResult* result = nullptr;
    const MathNode* node = nullptr;
};

// Where an item comes from.
struct ItemInfo {
    SourceSpan span;
    std::variant<std::monostate, QString, std::shared_ptr<const DeferredId>, NodeRef> id;
    QStringList classes;          // from \htmlClass-like commands, outermost last
    std::optional<QString> link;  // from \href and \url
    std::optional<int> island;    // the number (digits and separators) the item belongs to

    // The id, computing a deferred one on first request; absent when the node has none.
    std::optional<QString> nodeId() const;
    // A copy with `addClass` appended (the same list without one) and the given link (the
    // old one without one); span, id and island are kept.
    ItemInfo wrap(const std::optional<QString>& addClass, const std::optional<QString>& link) const;
    ItemInfo withSpan(SourceSpan s) const;
};

// A run of shaped text; its baseline starts at (x, y), `size` is the font size in em and
// `width` its advance. `rtl`: paragraph direction (absent: from the first strong character);
// `reflected` mirrors the run about x + width / 2.
struct TextItem {
    bool reflected = false;
    std::optional<bool> rtl;
    QString text;
    TextFont font;
    double x = 0, y = 0, size = 1, width = 0;
};

// One glyph of a math font with its origin at (x, y), one font em drawn as `size` em. `flip`
// mirrors it inside its advance; `mirrorable` records that the glyph has a direction.
struct GlyphItem {
    const MathFont* font = nullptr;
    int glyph = 0;
    double x = 0, y = 0, size = 1;
    bool mirrorable = false;
    bool flip = false;

    double advance() const;
};

// A positioned vector path (em, y downward): filled when `fill`, stroked when `strokeWidth`.
struct PathItem {
    QList<PathCommand> commands;
    std::optional<double> strokeWidth;
    bool fill = true;
};

// A filled rectangle with its top-left corner at (x, y).
struct RectItem {
    double x = 0, y = 0, width = 0, height = 0;
};

// A straight stroke; dashed lines alternate dashes and gaps of four thicknesses each.
struct LineItem {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, thickness = 0;
    bool dashed = false;
};

// The area reserved for an included graphic (top-left corner at (x, y)); nothing is loaded.
struct ImageItem {
    bool reflected = false;
    QString src;
    double x = 0, y = 0, width = 0, height = 0;
    std::optional<QString> alt;
};

using ItemShape = std::variant<TextItem, GlyphItem, PathItem, RectItem, LineItem, ImageItem>;

struct DisplayItem {
    ItemShape shape;
    std::optional<LatexColor> color;
    ItemInfo info;

    // A copy moved by (dx, dy); every point of a path moves, close-path commands stay.
    DisplayItem translate(double dx, double dy) const;
    // A copy with the info wrapped (ItemInfo::wrap) and the item's own colour kept, else the
    // given one; an image item never has a colour.
    DisplayItem decorate(const std::optional<QString>& addClass, const std::optional<LatexColor>& color,
                         const std::optional<QString>& link) const;
    DisplayItem withInfo(ItemInfo newInfo) const;
    // Text and image items: another `reflected` flag and x; other kinds unchanged.
    DisplayItem withReflected(bool reflected, double x) const;
    // Glyph items: another `flip` flag and x; other kinds unchanged.
    DisplayItem withFlip(bool flip, double x) const;

    template <typename T>
    const T* as() const { return std::get_if<T>(&shape); }
};

// The path command moved by (dx, dy).
PathCommand translatedCommand(const PathCommand& command, double dx, double dy);

}  // namespace orin
