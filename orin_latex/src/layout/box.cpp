#include "orin_latex/src/layout/box.h"

#include "orin_latex/src/layout/block_pool.h"

#include "support/number_text.h"
#include "support/release_scope.h"

#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

namespace orin {
namespace detail {

// What a tree node applies to everything below it.
struct Decoration {
    enum class Kind { decorate, island } kind = Kind::decorate;
    std::optional<QString> addClass;
    std::optional<LatexColor> color;
    std::optional<QString> link;
    int island = 0;

    DisplayItem apply(const DisplayItem& item) const
    {
        if (kind == Kind::decorate)
            return item.decorate(addClass, color, link);
        DisplayItem copy = item;
        copy.info.island = island;
        return copy;
    }
};

// An uncoloured glyph item whose info is a span and at most a node id, kept as plain values
// until its tree is flattened: most leaves are such glyphs, and they are made and freed
// without building a DisplayItem.
struct GlyphLeaf {
    GlyphItem glyph;
    SourceSpan span;
    NodeRef node;
    bool hasNode = false;

    // The info fits: no classes, link, island or id other than a node of a parse result.
    static bool fits(const ItemInfo& info)
    {
        return info.classes.isEmpty() && !info.link && !info.island &&
               (info.id.index() == 0 || std::holds_alternative<NodeRef>(info.id));
    }
    // The item moved by (dx, dy), as DisplayItem::translate moves it (nothing for a zero offset).
    DisplayItem item(double dx, double dy) const
    {
        GlyphItem placed = glyph;
        if (dx != 0 || dy != 0) {
            placed.x += dx;
            placed.y += dy;
        }
        ItemInfo info;
        info.span = span;
        if (hasNode)
            info.id = node;
        return DisplayItem{placed, std::nullopt, std::move(info)};
    }
};

// What few nodes of an item tree have, kept apart so that a node fits a small block.
struct ItemTreeExtras {
    std::optional<Decoration> decoration;
    std::shared_ptr<const void> owner;  // kept alive by the node and its items list
    ItemsPtr flat;                      // the flattened items, once asked for
};

// One node of a box's item tree: a leaf holds items, an inner node parts (subtrees at
// offsets), all under the node's decoration.
class ItemTree {
public:
    using Part = ItemTreePart;

    // One item, or one or two parts, are kept without a list; a node holds only one of the
    // six. A lone item other than a glyph leaf is rare and large, so it is held apart and the
    // node stays small.
    std::variant<std::monostate, GlyphLeaf, std::unique_ptr<const DisplayItem>, ItemVector, Part, PartPair, PartList>
        content;
    qsizetype count = 0;

    // User-provided, so that making a node sets its members only instead of first clearing
    // all of its bytes (value-initialising a defaulted constructor zeroes the whole object).
    ItemTree() {}
    ItemTree(const ItemTree&) = delete;
    // A new empty node; every node is made here.
    static std::shared_ptr<ItemTree> make();
    ItemTree& operator=(const ItemTree&) = delete;
    ~ItemTree();

    const ItemsPtr& flattened() const;
    const Decoration* decoration() const { return _extras && _extras->decoration ? &*_extras->decoration : nullptr; }
    const ItemsPtr* flat() const { return _extras && _extras->flat ? &_extras->flat : nullptr; }
    // The node's extras, made on first use.
    ItemTreeExtras& extras() const
    {
        if (!_extras)
            _extras = std::make_unique<ItemTreeExtras>();
        return *_extras;
    }
    std::span<const DisplayItem> ownItems() const
    {
        if (const auto* one = std::get_if<std::unique_ptr<const DisplayItem>>(&content))
            return {one->get(), 1};
        if (const auto* many = std::get_if<ItemVector>(&content))
            return *many;
        return {};
    }
    std::span<const Part> allParts() const
    {
        if (const auto* one = std::get_if<Part>(&content))
            return {one, 1};
        if (const auto* two = std::get_if<PartPair>(&content))
            return *two;
        if (const auto* many = std::get_if<PartList>(&content))
            return *many;
        return {};
    }

private:
    void flattenInto(ItemVector& out) const;
    mutable std::unique_ptr<ItemTreeExtras> _extras;  // none on most nodes
};
// A node with the counts std::allocate_shared puts before it fills a block of 128 bytes.
static_assert(sizeof(ItemTree) <= 112);

namespace {

thread_local qint64 tTranslations = 0;

// Nodes being destroyed inside one another on this thread; from kMaxReleaseDepth on, their
// subtrees go to the release queue.
constexpr int kMaxReleaseDepth = 48;
thread_local int tReleaseDepth = 0;

}  // namespace

std::shared_ptr<ItemTree> ItemTree::make()
{
    return std::allocate_shared<ItemTree>(LayoutBlockAllocator<ItemTree>());
}

namespace {

// Places one item: translated once, then decorated from the innermost decoration (the
// last of `path`) outwards.
void placeItem(ItemVector& out, const DisplayItem& item, double dx, double dy, const std::vector<const Decoration*>& path)
{
    const bool moved = dx != 0 || dy != 0;
    if (moved)
        ++tTranslations;
    DisplayItem placed = moved ? item.translate(dx, dy) : item;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        placed = (*it)->apply(placed);
    out.push_back(std::move(placed));
}

// The glyph leaf's item placed as placeItem places an item.
void placeGlyph(ItemVector& out, const GlyphLeaf& leaf, double dx, double dy, const std::vector<const Decoration*>& path)
{
    if (dx != 0 || dy != 0)
        ++tTranslations;
    DisplayItem placed = leaf.item(dx, dy);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        placed = (*it)->apply(placed);
    out.push_back(std::move(placed));
}

}  // namespace

ItemTree::~ItemTree()
{
    // Subtrees of a shallow node are released right here; deeper down they go to the
    // thread's queue, so that a deep tree is unlinked in a loop.
    Part* onePart = std::get_if<Part>(&content);
    PartPair* twoParts = std::get_if<PartPair>(&content);
    PartList* parts = std::get_if<PartList>(&content);
    if (!onePart && !twoParts && !parts)
        return;
    if (tReleaseDepth < kMaxReleaseDepth) {
        ++tReleaseDepth;
        content = std::monostate();
        --tReleaseDepth;
        return;
    }
    support::ReleaseScope<ItemTree> scope;
    if (onePart)
        scope.add(std::move(onePart->tree));
    for (Part& part : twoParts ? std::span<Part>(*twoParts) : std::span<Part>())
        scope.add(std::move(part.tree));
    for (Part& part : parts ? std::span<Part>(*parts) : std::span<Part>())
        scope.add(std::move(part.tree));
    content = std::monostate();
}

const ItemsPtr& ItemTree::flattened() const
{
    if (const ItemsPtr* done = flat())
        return *done;
    ItemTreeExtras& extras = this->extras();
    if (!extras.owner) {
        auto items = std::make_shared<ItemVector>();
        flattenInto(*items);
        extras.flat = std::move(items);
        return extras.flat;
    }
    struct OwnedItems {
        ItemVector items;
        std::shared_ptr<const void> owner;
    };
    auto held = std::make_shared<OwnedItems>();
    held->owner = extras.owner;
    flattenInto(held->items);
    extras.flat = ItemsPtr(held, &held->items);
    return extras.flat;
}

void ItemTree::flattenInto(ItemVector& out) const
{
    // Depth first without recursion. `path` holds the decorations of the nodes above the
    // one being visited; a visit records how many of them are its ancestors', so siblings
    // cut it back to their shared prefix.
    struct Visit {
        const ItemTree* tree;
        double dx, dy;
        size_t depth;
    };
    out.reserve(size_t(count));
    std::vector<const Decoration*> path;
    std::vector<Visit> stack{{this, 0, 0, 0}};
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        path.resize(v.depth);
        const ItemsPtr* flat = v.tree->flat();
        if (flat && v.tree != this) {
            for (const DisplayItem& item : **flat)
                placeItem(out, item, v.dx, v.dy, path);
            continue;
        }
        if (const Decoration* decoration = v.tree->decoration())
            path.push_back(decoration);
        if (const auto* leaf = std::get_if<GlyphLeaf>(&v.tree->content))
            placeGlyph(out, *leaf, v.dx, v.dy, path);
        for (const DisplayItem& item : v.tree->ownItems())
            placeItem(out, item, v.dx, v.dy, path);
        const std::span<const ItemTree::Part> parts = v.tree->allParts();
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            stack.push_back({it->tree.get(), v.dx + it->dx, v.dy + it->dy, path.size()});
    }
}

qint64 flattenTranslations() { return tTranslations; }

}  // namespace detail

using detail::GlyphLeaf;
using detail::ItemTree;
using TreePtr = std::shared_ptr<const ItemTree>;

namespace {

const ItemsPtr& noBoxItems()
{
    static const ItemsPtr empty = std::make_shared<const ItemVector>();
    return empty;
}

// A node holding the one part; a part at offset zero is returned as it is.
TreePtr joinedTree(ItemTree::Part part, qsizetype count)
{
    if (part.dx == 0 && part.dy == 0)
        return std::move(part.tree);
    auto tree = ItemTree::make();
    tree->content.emplace<ItemTree::Part>(std::move(part));
    tree->count = count;
    return tree;
}

// A leaf of one glyph with its span and, when given, node.
TreePtr glyphLeaf(const GlyphItem& glyph, SourceSpan span, const NodeRef* node)
{
    auto leaf = ItemTree::make();
    leaf->count = 1;
    leaf->content.emplace<GlyphLeaf>(GlyphLeaf{glyph, span, node ? *node : NodeRef(), node != nullptr});
    return leaf;
}

}  // namespace

void detail::PartsBuilder::add(const TreePtr& tree, double dx, double dy) { add(TreePtr(tree), dx, dy); }

void detail::PartsBuilder::add(TreePtr&& tree, double dx, double dy)
{
    _count += tree->count;
    if (_added < 2) {
        _two[_added] = {std::move(tree), dx, dy};
    } else {
        if (_added == 2) {
            _more.reserve(std::max<size_t>(_expected, 3));
            _more.push_back(std::move(_two[0]));
            _more.push_back(std::move(_two[1]));
        }
        _more.push_back({std::move(tree), dx, dy});
    }
    ++_added;
}

TreePtr detail::PartsBuilder::joined()
{
    if (_added == 0)
        return nullptr;
    if (_added == 1)
        return joinedTree(std::move(_two[0]), _count);
    auto tree = ItemTree::make();
    if (_added == 2)
        tree->content.emplace<PartPair>(std::move(_two));
    else
        tree->content.emplace<PartList>(std::move(_more));
    tree->count = _count;
    return tree;
}

DisplayItem ItemsAt::operator[](qsizetype i) const
{
    const DisplayItem& item = (*_items)[size_t(i)];
    return _dx == 0 && _dy == 0 ? item : item.translate(_dx, _dy);
}

Box::Box(double width, double height, double depth, ItemVector items, double italic, double accentShift)
    : _width(width), _height(height), _depth(depth), _italic(italic), _accentShift(accentShift)
{
    if (!items.empty()) {
        auto leaf = ItemTree::make();
        leaf->count = qsizetype(items.size());
        leaf->content.emplace<ItemVector>(std::move(items));
        _tree = std::move(leaf);
    }
}

Box Box::ofItem(double width, double height, double depth, DisplayItem item, double italic, double accentShift)
{
    auto leaf = ItemTree::make();
    leaf->count = 1;
    leaf->content.emplace<std::unique_ptr<const DisplayItem>>(std::make_unique<const DisplayItem>(std::move(item)));
    return make(width, height, depth, italic, accentShift, std::move(leaf));
}

Box Box::ofGlyph(double width, double height, double depth, const GlyphItem& glyph, ItemInfo&& info, double italic,
                 double accentShift)
{
    if (GlyphLeaf::fits(info)) {
        const auto* node = std::get_if<NodeRef>(&info.id);
        return make(width, height, depth, italic, accentShift, glyphLeaf(glyph, info.span, node));
    }
    auto leaf = ItemTree::make();
    leaf->count = 1;
    leaf->content.emplace<std::unique_ptr<const DisplayItem>>(
        std::make_unique<const DisplayItem>(DisplayItem{glyph, std::nullopt, std::move(info)}));
    return make(width, height, depth, italic, accentShift, std::move(leaf));
}

Box Box::ofNodeGlyph(double width, double height, double depth, const GlyphItem& glyph, SourceSpan span, NodeRef node,
                     double italic, double accentShift)
{
    return make(width, height, depth, italic, accentShift, glyphLeaf(glyph, span, &node));
}

Box Box::make(double width, double height, double depth, double italic, double accentShift, TreePtr tree)
{
    Box b;
    b._width = width;
    b._height = height;
    b._depth = depth;
    b._italic = italic;
    b._accentShift = accentShift;
    b._tree = std::move(tree);
    return b;
}

const ItemsPtr& Box::items() const
{
    return _tree ? _tree->flattened() : noBoxItems();
}

qsizetype Box::itemCount() const { return _tree ? _tree->count : 0; }

void Box::forEachGlyph(const std::function<bool(const GlyphItem&, SourceSpan)>& visit) const
{
    QVarLengthArray<const ItemTree*, 32> stack;
    if (_tree)
        stack.push_back(_tree.get());
    while (!stack.empty()) {
        const ItemTree* tree = stack.back();
        stack.pop_back();
        if (const auto* leaf = std::get_if<GlyphLeaf>(&tree->content); leaf && !visit(leaf->glyph, leaf->span))
            return;
        for (const DisplayItem& item : tree->ownItems()) {
            if (const auto* glyph = item.as<GlyphItem>(); glyph && !visit(*glyph, item.info.span))
                return;
        }
        const std::span<const ItemTree::Part> parts = tree->allParts();
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            stack.push_back(it->tree.get());
    }
}

const GlyphItem* Box::firstGlyph() const
{
    const GlyphItem* first = nullptr;
    forEachGlyph([&first](const GlyphItem& glyph, SourceSpan) {
        first = &glyph;
        return false;
    });
    return first;
}

Box Box::hbox(std::span<const Box> boxes)
{
    if (boxes.size() == 1)
        return boxes.front();
    HBox row(boxes.size());
    for (const Box& b : boxes)
        row.add(b);
    return row.done();
}

HBox::HBox(size_t expected) : _parts(expected) {}

void HBox::place(TreePtr&& tree, double width, double height, double depth, double italic)
{
    if (tree)
        _parts.add(std::move(tree), _x, 0);
    _height = maxKeepingNan(_height, height);
    _depth = maxKeepingNan(_depth, depth);
    _x += width;
    _italic = italic;
}

void HBox::placeFirst()
{
    if (_first._tree)
        _parts.add(std::move(_first._tree), 0, 0);
}

void HBox::add(const Box& box) { add(Box(box)); }

void HBox::add(Box&& box)
{
    // The first box is kept whole (the row of one box is that box); its tree joins the parts
    // when a second box comes.
    const double width = box.width(), height = box.height(), depth = box.depth(), italic = box.italic();
    if (_added == 1)
        placeFirst();
    if (_added++ == 0) {
        _first = std::move(box);
        place(TreePtr(), width, height, depth, italic);
        return;
    }
    place(std::move(box._tree), width, height, depth, italic);
}

void HBox::addSpace(double width)
{
    if (_added == 1)
        placeFirst();
    if (_added++ == 0)
        _first = Box(width, 0, 0);
    place(TreePtr(), width, 0, 0, 0);
}

void HBox::addKerned(const Box& box) { addKerned(Box(box)); }

void HBox::addKerned(Box&& box)
{
    // The hbox of the box and its kern, taken as one box: widths summed from 0, height and
    // depth at least 0, no italic correction; its tree is the box's own.
    double width = 0;
    width += box.width();
    width += box.italic();
    const double height = maxKeepingNan(maxKeepingNan(0, box.height()), 0);
    const double depth = maxKeepingNan(maxKeepingNan(0, box.depth()), 0);
    if (_added == 1)
        placeFirst();
    if (_added++ == 0) {
        _first = std::move(box);
        _firstKerned = true;
        place(TreePtr(), width, height, depth, 0);
        return;
    }
    place(std::move(box._tree), width, height, depth, 0);
}

Box HBox::done()
{
    if (_added == 0)
        return Box();
    if (_added == 1)
        return _firstKerned ? Box::hbox({_first, Box(_first.italic(), 0, 0)}) : std::move(_first);
    return Box::make(_x, _height, _depth, _italic, 0, _parts.joined());
}

template <typename Entry>
Box Box::_vbox(std::span<Entry> entries, std::optional<double> width)
{
    double w = 0, height = 0, depth = 0;
    detail::PartsBuilder parts(entries.size());
    for (Entry& e : entries) {
        if (e.box._tree) {
            if constexpr (std::is_const_v<Entry>)
                parts.add(e.box._tree, e.dx, e.dy);
            else
                parts.add(std::move(e.box._tree), e.dx, e.dy);
        }
        height = maxKeepingNan(height, e.box.height() - e.dy);
        depth = maxKeepingNan(depth, e.box.depth() + e.dy);
        w = maxKeepingNan(w, e.dx + e.box.width());
    }
    return make(width ? *width : w, height, depth, 0, 0, parts.joined());
}

Box Box::vbox(std::span<const PlacedBox> entries, std::optional<double> width) { return _vbox(entries, width); }

Box Box::vboxTaking(std::span<PlacedBox> entries, std::optional<double> width) { return _vbox(entries, width); }

Box Box::raise(double amount) const
{
    TreePtr tree = _tree ? joinedTree({_tree, 0, -amount}, _tree->count) : nullptr;
    return make(width(), height() + amount, depth() - amount, italic(), accentShift(), std::move(tree));
}

Box Box::withSize(double newDepth, std::optional<double> newHeight) const
{
    return make(width(), newHeight ? *newHeight : height(), newDepth, italic(), accentShift(), _tree);
}

Box Box::withItalic(double newItalic, double newAccentShift) const
{
    return make(width(), height(), depth(), newItalic, newAccentShift, _tree);
}

Box Box::keeping(std::shared_ptr<const void> owner) const
{
    if (!_tree)
        return *this;
    auto tree = ItemTree::make();
    tree->content.emplace<ItemTree::Part>(ItemTree::Part{_tree, 0, 0});
    tree->count = _tree->count;
    tree->extras().owner = std::move(owner);
    return make(width(), height(), depth(), italic(), accentShift(), std::move(tree));
}

Box Box::decorate(const std::optional<QString>& addClass, const std::optional<LatexColor>& color,
                  const std::optional<QString>& link) const
{
    if (!_tree || (!addClass && !color && !link))
        return *this;
    auto tree = ItemTree::make();
    tree->content.emplace<ItemTree::Part>(ItemTree::Part{_tree, 0, 0});
    tree->count = _tree->count;
    detail::Decoration& decoration = tree->extras().decoration.emplace();
    decoration.kind = detail::Decoration::Kind::decorate;
    decoration.addClass = addClass;
    decoration.color = color;
    decoration.link = link;
    return make(width(), height(), depth(), italic(), accentShift(), std::move(tree));
}

Box Box::island(int n) const
{
    if (!_tree)
        return *this;
    auto tree = ItemTree::make();
    tree->content.emplace<ItemTree::Part>(ItemTree::Part{_tree, 0, 0});
    tree->count = _tree->count;
    detail::Decoration& decoration = tree->extras().decoration.emplace();
    decoration.kind = detail::Decoration::Kind::island;
    decoration.island = n;
    return make(width(), height(), depth(), italic(), accentShift(), std::move(tree));
}

QString lengthText(double value)
{
    if (std::abs(value) < 0.0005)
        value = 0;
    return support::toFixed(value, 3);
}

QString Box::toString() const
{
    return QStringLiteral("Box(w: %1, h: %2, d: %3, %4 items)")
        .arg(lengthText(width()), lengthText(height()), lengthText(depth()))
        .arg(itemCount());
}

}  // namespace orin
