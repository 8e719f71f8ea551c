#pragma once
// Box: a laid-out piece of a formula, a rectangle on a baseline that carries its display
// items in its own coordinates (origin at the left end of the baseline, y downward).
//
// A Box is a small immutable value (its dimensions and a shared item tree); every operation
// returns a new box and may share item lists with its arguments. Combining boxes (hbox, vbox, raise, decorate, island)
// never copies items: it records the parts with their offsets, and `items()` flattens the
// whole tree once, translating and decorating each item a single time, and keeps the result
// (the same shared vector on every call). Deep nestings therefore cost O(n) items, and their
// item trees are released without deep recursion (below a few dozen levels, in a loop).
//
//   Box row = Box::hbox({a, b});          // b's items moved right by a's width
//   Box up = row.raise(0.5);               // height + 0.5, depth - 0.5
//   for (const DisplayItem& item : *up.items()) paint(item);
//
// Maxima keep NaN (a NaN height stays NaN); nothing here clamps or checks values.
#include "orin_latex/src/layout/block_pool.h"
#include "orin_latex/src/layout/items.h"

#include <array>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orin {

namespace detail {
class ItemTree;
// A subtree of an item tree at an offset.
struct ItemTreePart {
    std::shared_ptr<const ItemTree> tree;
    double dx = 0;
    double dy = 0;
};
using PartList = std::vector<ItemTreePart, LayoutBlockAllocator<ItemTreePart>>;
// Two parts, the commonest join (a base and its script, accent or mark), kept in the node.
using PartPair = std::array<ItemTreePart, 2>;

// The parts of a tree node being joined; the list of them is made only for a third part.
class PartsBuilder {
public:
    explicit PartsBuilder(size_t expected) : _expected(expected) {}
    void add(const std::shared_ptr<const ItemTree>& tree, double dx, double dy);
    void add(std::shared_ptr<const ItemTree>&& tree, double dx, double dy);
    // The node of the parts: none without parts, a part at offset zero itself.
    std::shared_ptr<const ItemTree> joined();

private:
    size_t _expected;
    size_t _added = 0;
    qsizetype _count = 0;
    PartPair _two;
    PartList _more;
};
}

using ItemVector = std::vector<DisplayItem>;
using ItemsPtr = std::shared_ptr<const ItemVector>;

// The larger of two values; NaN when either is NaN (std::max drops a NaN first argument).
inline double maxKeepingNan(double a, double b)
{
    if (a < b)
        return b;
    if (b <= a)
        return a;
    return std::numeric_limits<double>::quiet_NaN();  // unordered: one of them is NaN
}

// A box's items translated by an offset, computed element by element on access.
class ItemsAt {
public:
    ItemsAt(ItemsPtr items, double dx, double dy) : _items(std::move(items)), _dx(dx), _dy(dy) {}
    qsizetype size() const { return qsizetype(_items->size()); }
    DisplayItem operator[](qsizetype i) const;

private:
    ItemsPtr _items;
    double _dx, _dy;
};

struct PlacedBox;
class HBox;

class Box {
public:
    // The empty box: no extent, no items (one shared value).
    Box() = default;
    Box(double width, double height, double depth, ItemVector items = {}, double italic = 0, double accentShift = 0);
    // A box of one item.
    static Box ofItem(double width, double height, double depth, DisplayItem item, double italic = 0,
                      double accentShift = 0);
    // A box of one uncoloured glyph item, made in its place (no item is moved).
    static Box ofGlyph(double width, double height, double depth, const GlyphItem& glyph, ItemInfo&& info,
                       double italic, double accentShift);
    // The same for a glyph made for a node: its info the node's span and id (no ItemInfo made).
    static Box ofNodeGlyph(double width, double height, double depth, const GlyphItem& glyph, SourceSpan span,
                           NodeRef node, double italic, double accentShift);

    double width() const { return _width; }
    double height() const { return _height; }
    double depth() const { return _depth; }
    double italic() const { return _italic; }
    double accentShift() const { return _accentShift; }

    // The items in the box's coordinates, flattened on first request; the same vector on
    // every call.
    const ItemsPtr& items() const;
    qsizetype itemCount() const;
    // Every glyph item with its span in the order of items(), found without flattening
    // (offsets and decorations leave a glyph's font, index and span as they are), until
    // `visit` returns false.
    void forEachGlyph(const std::function<bool(const GlyphItem&, SourceSpan)>& visit) const;
    // The first of them; none without one.
    const GlyphItem* firstGlyph() const;
    // The items moved by (dx, dy); the items themselves for a zero offset.
    ItemsAt itemsAt(double dx, double dy) const { return ItemsAt(items(), dx, dy); }

    // True when both hold the very same item tree and dimensions.
    bool isSame(const Box& other) const
    {
        return _tree == other._tree && _width == other._width && _height == other._height &&
               _depth == other._depth && _italic == other._italic && _accentShift == other._accentShift;
    }

    // Side by side: one box is returned itself; otherwise the width is the sum, height and
    // depth the maxima (never below 0), the italic correction the last box's.
    static Box hbox(std::span<const Box> boxes);
    static Box hbox(std::initializer_list<Box> boxes) { return hbox(std::span<const Box>(boxes.begin(), boxes.size())); }
    // Boxes placed at their offsets; the width is the given one, else the widest extent.
    static Box vbox(std::span<const PlacedBox> entries, std::optional<double> width = std::nullopt);
    static Box vbox(std::initializer_list<PlacedBox> entries, std::optional<double> width = std::nullopt);
    // The same, the item trees moved out of the entries (left without items).
    static Box vboxTaking(std::span<PlacedBox> entries, std::optional<double> width = std::nullopt);

    // Moved up by `amount`: items by (0, -amount), height + amount, depth - amount.
    Box raise(double amount) const;
    // Another depth and, when given, height; items, width, italic and accent shift shared.
    Box withSize(double depth, std::optional<double> height = std::nullopt) const;
    // Every item decorated (DisplayItem::decorate); dimensions kept.
    Box decorate(const std::optional<QString>& addClass, const std::optional<LatexColor>& color = std::nullopt,
                 const std::optional<QString>& link = std::nullopt) const;
    // Every item's info gets island number n.
    Box island(int n) const;
    // Other italic correction and accent shift; all else shared.
    Box withItalic(double italic, double accentShift = 0) const;
    // The same box whose item tree, and every items list made from it, keeps `owner` alive
    // (what its items point into, such as their parse result).
    Box keeping(std::shared_ptr<const void> owner) const;

    // "Box(w: 1.000, h: 0.700, d: 0.200, 3 items)"
    QString toString() const;

private:
    friend class HBox;
    static Box make(double width, double height, double depth, double italic, double accentShift,
                    std::shared_ptr<const detail::ItemTree> tree);
    // vbox and vboxTaking: the trees of const entries are shared, of others moved out.
    template <typename Entry>
    static Box _vbox(std::span<Entry> entries, std::optional<double> width);

    double _width = 0;
    double _height = 0;
    double _depth = 0;
    double _italic = 0;
    double _accentShift = 0;
    std::shared_ptr<const detail::ItemTree> _tree;
};

// Boxes joined side by side one at a time, exactly as Box::hbox joins the same list, without
// making the list.
//
//   HBox row(pieces.size());
//   row.add(a);
//   row.addSpace(0.167);        // as add(Box(0.167, 0, 0))
//   row.addKerned(b);           // as add(Box::hbox({b, Box(b.italic(), 0, 0)}))
//   Box joined = row.done();    // the empty box when nothing was added; the row is spent
class HBox {
public:
    explicit HBox(size_t expected = 0);
    void add(const Box& box);
    void add(Box&& box);
    void addSpace(double width);
    void addKerned(const Box& box);
    void addKerned(Box&& box);
    Box done();

private:
    void place(std::shared_ptr<const detail::ItemTree>&& tree, double width, double height, double depth, double italic);
    void placeFirst();

    size_t _added = 0;
    Box _first;
    bool _firstKerned = false;
    double _x = 0, _height = 0, _depth = 0, _italic = 0;
    detail::PartsBuilder _parts;
};

// One box of a vbox, its baseline origin at (dx, dy).
struct PlacedBox {
    Box box;
    double dy = 0;
    double dx = 0;
};

inline Box Box::vbox(std::initializer_list<PlacedBox> entries, std::optional<double> width)
{
    return vbox(std::span<const PlacedBox>(entries.begin(), entries.size()), width);
}

namespace detail {
// Item translations done by flattening on this thread so far (a statistic for tests).
qint64 flattenTranslations();
}  // namespace detail

}  // namespace orin

namespace orin {
// A length with three decimals, as boxes and the probe print them ("-0.000" prints as "0.000").
QString lengthText(double value);
}  // namespace orin
