// LayoutEngine: the entry of a layout, its lines and equation numbers, the work limits and
// the error layout; PreparedFormula and prepareFormula.
#include "orin_latex/src/layout/engine.h"

#include "orin_latex/src/diagnostics/work_meter.h"
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine_guards.h"

#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <utility>
#include <vector>

namespace orin {
namespace {

// Counted in code points, not in UTF-16 units.
constexpr qsizetype kErrorSourceLength = 200;

// The first `count` code points of the text, "…" appended when it is longer.
QString errorSource(const QString& text)
{
    qsizetype units = 0;
    for (qsizetype points = 0; units < text.size() && points < kErrorSourceLength; ++points) {
        // A surrogate pair is taken whole, so the cut never splits a character; a lone surrogate
        // counts as one. Of 250 characters outside the basic plane, 200 are kept, which are 400 of
        // the 500 units.
        const bool pair = units + 1 < text.size() && text[units].isHighSurrogate() && text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units < text.size() ? text.left(units) + QChar(0x2026) : text;
}

}  // namespace

// One number on the left is enough; a layout without numbers answers false.
bool MathLayout::leqno() const
{
    for (const EquationNumber& n : _numbers) {
        if (n.left)
            return true;
    }
    return false;
}

// The font is kept by address and must outlive the engine. The parse result moves into a shared
// pointer so that finished layouts can hold it too. The stretcher's callback captures this engine
// and charges its parts to the item budget, so stretching can throw LimitExceeded.
LayoutEngine::LayoutEngine(ParseResult result, LayoutOptions options, std::shared_ptr<TextShaper> shaper,
                           const MathFont& font)
    : _result(std::make_shared<const ParseResult>(std::move(result))), _options(std::move(options)), _font(&font),
      _shaper(std::move(shaper)), _stretcher(font, [this](qint64 parts) { _countItems(parts); })
{
}

LayoutEngine::~LayoutEngine() = default;

const LayoutContext& LayoutEngine::initialContext()
{
    // Built once from the options and then kept, so the returned reference stays valid as long as
    // the engine.
    if (!_ctx) {
        LayoutContext c;
        c.font = _font;
        c.style = _options.displayMode ? MathStyle::display : MathStyle::text;
        _ctx = c;
    }
    return *_ctx;
}

// The counts reached so far are kept. Call it before `unbroken`, whose stored result no later
// budget changes.
void LayoutEngine::setBudget(qint64 maxItems, qint64 maxSteps)
{
    _maxItems = maxItems;
    _maxSteps = maxSteps;
}

// The count is raised before the test, and a total equal to the budget still passes. The exception
// unwinds the whole layout up to `unbroken`.
void LayoutEngine::_countItems(qint64 n)
{
    _items += n;
    if (_items > _maxItems)
        throw LimitExceeded(DiagnosticCode::maxLayout, QStringLiteral("The formula is too large to lay out"), {});
}

void LayoutEngine::_step(qint64 n)
{
    // Reported before the limit is tested, so the steps that pass the limit are metered as well.
    WorkMeter::add(n);
    _steps += n;
    if (_steps > _maxSteps)
        throw LimitExceeded(DiagnosticCode::maxLayout, QStringLiteral("The formula is too large to lay out"), {});
}

std::shared_ptr<const MathLayout> LayoutEngine::unbroken()
{
    // An error layout is stored like a sound one, so a formula that failed is not laid out again.
    if (_unbroken)
        return _unbroken;
    try {
        _unbroken = std::make_shared<const MathLayout>(_layoutUnbroken());
        _noteUnreadableGlyphs(*_unbroken);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is a std::exception: without this handler ahead of the general one,
        // running out of memory would be recorded as a fault and answered with yet another layout.
        throw;
    } catch (const LimitExceeded&) {
        // A passed limit leaves _fault unset; that is how a caller tells it from a fault.
        _unbroken = std::make_shared<const MathLayout>(_errorLayout());
    } catch (const std::exception& fault) {
        // A fault of font data or of the layout itself: the formula is shown as its source
        // rather than not at all.
        _fault = QString::fromUtf8(fault.what());
        _unbroken = std::make_shared<const MathLayout>(_errorLayout());
    }
    return _unbroken;
}

void LayoutEngine::_noteUnreadableGlyphs(const MathLayout& layout)
{
    // Every glyph of a layout was measured by the stretcher that made its item: while no
    // measured glyph was unreadable, there is nothing to note.
    if (!MathFont::measuredUnreadable())
        return;
    // A font answers for a measured glyph from its metrics; only the rare unreadable ones are
    // kept, so that each is noted once.
    std::vector<std::pair<const MathFont*, int>> noted;
    layout.box().forEachGlyph([&](const GlyphItem& g, SourceSpan span) {
        // Skips items without a font and pairs of font and glyph already noted. The warning
        // therefore carries the span of the first place visited, however often the glyph occurs.
        if (!g.font || std::find(noted.begin(), noted.end(), std::pair(g.font, g.glyph)) != noted.end())
            return true;
        if (const std::optional<QString> reason = g.font->unreadable(g.glyph)) {
            noted.emplace_back(g.font, g.glyph);
            _warnings << Diagnostic(DiagnosticCode::unreadableGlyph,
                                    QStringLiteral("Glyph %1 of the math font cannot be read (%2); it is left blank")
                                        .arg(g.glyph)
                                        .arg(*reason),
                                    span, Severity::warning);
        }
        return true;
    });
}

// Lays out the root row, as one line or split at its breaks, then adds the last line's vertical
// space and the formula's tag. Numbers that arrays add to _numbers during the rows thus come
// before the tag.
MathLayout LayoutEngine::_layoutUnbroken()
{
    _equationCount = 0;
    const LayoutContext c0 = initialContext();
    const NodeList& rootNodes = _result->root()->nodes();
    // Only breaks directly in the root row split the formula; one nested in another node does not
    // count here.
    const bool oneLine = std::none_of(rootNodes.begin(), rootNodes.end(),
                                      [](const NodePtr& child) { return child->as<LineBreakNode>(); });
    double v = 0;
    Box result = oneLine ? _rowWithNumbers(rootNodes, c0) : _lines(rootNodes, c0, v);
    if (oneLine && _vspaces > 0)  // a \vspace on the line has been laid out
        v = _vspaceIn(rootNodes, c0);
    // The last line has no line below to push down, so its \vspace deepens the box instead. `v` is
    // in units of the scale and is multiplied back here; a negative total changes nothing.
    if (v > 0)
        result = result.withSize(result.depth() + v * c0.scale());
    if (const auto& tag = _result->tag()) {
        TraceScope trace(*this, tag->kind(), tag->span());
        _numbers.append(EquationNumber{tag->left(), trace.done(_tagBox(*tag, c0)), 0});
    }
    // The items point into the parse result: the layout's boxes keep it.
    QList<EquationNumber> numbers = _numbers;
    for (qsizetype i = 0; i < numbers.size(); ++i)
        numbers[i].box = numbers[i].box.keeping(_result);
    return MathLayout(result.keeping(_result), numbers, false);
}

// Splits the nodes first and lays the lines out afterwards. With n breaks there are n + 1 lines
// and n gaps, gap i standing between lines i and i + 1.
Box LayoutEngine::_lines(const NodeList& nodes, const LayoutContext& c0, double& lastSpace)
{
    // Starting with one empty line lets a formula that begins with a break keep an empty first
    // line.
    std::vector<NodeList> lines(1);
    std::vector<std::optional<Dimension>> gaps;
    for (const NodePtr& child : nodes) {
        const auto* br = child->as<LineBreakNode>();
        if (!br) {
            lines.back().append(child);
            continue;
        }
        // Taken before the new line is opened: the \vspace of a line widens the gap below that
        // line.
        const double space = _vspaceIn(lines.back(), c0);
        lines.emplace_back();
        if (space == 0) {
            gaps.push_back(br->gap());
        } else {
            // Both amounts must be in em to be added: a \vspace of 0.5em before a break with a gap
            // of 0.3em becomes one gap of 0.8em, which _stackLines turns back into a length.
            const double gap = br->gap() ? c0.length(*br->gap()) / c0.scale() : 0;
            gaps.push_back(Dimension(space + gap, LengthUnit::em));
        }
    }
    std::vector<Box> boxes;
    boxes.reserve(lines.size());
    for (const NodeList& line : lines)
        boxes.push_back(_rowWithNumbers(line, c0));
    lastSpace = _vspaceIn(lines.back(), c0);
    return boxes.size() == 1 ? boxes.front() : _stackLines(boxes, gaps, c0);
}

// Starts over from whatever an abandoned layout left behind and shows the source text in the error
// colour.
MathLayout LayoutEngine::_errorLayout()
{
    _numbers.clear();
    // The counts must go back to zero: after a passed budget, the first item of the error text
    // would otherwise throw again.
    _items = 0;
    _steps = 0;
    const QString& source = _result->source().text();
    ItemInfo whole;
    // The span covers the whole source even when the text shown is cut short.
    whole.span = SourceSpan(0, source.size());
    return MathLayout(_errorText(errorSource(source), initialContext(), whole), {}, false);
}

Box LayoutEngine::_errorText(const QString& raw, const LayoutContext& c, const ItemInfo& info)
{
    // An empty source still gives something visible.
    const QString text = raw.isEmpty() ? QStringLiteral("?") : raw;
    return _shapeText(text, TextFont(), c, info).decorate(std::nullopt, _options.errorColor);
}

// Sums the \vspace widths in units of the context's scale, reading the nodes and not their boxes.
// It enters rows, braced ones too, as well as text groups, font and colour bodies; a \vspace
// inside any other node, such as a fraction or an array, is not counted.
double LayoutEngine::_vspaceIn(const NodeList& nodes, const LayoutContext& c0) const
{
    // Iterative: rows, text groups and font and colour bodies may nest deeply. The nodes are
    // visited last first, each with everything inside it before the one before it.
    double total = 0;
    QVarLengthArray<const MathNode*, 64> stack;
    const auto visit = [&](const MathNode* n) {
        if (!n)
            return;
        switch (n->nodeKind()) {
        case NodeKind::space: {
            const auto& space = static_cast<const SpaceNode&>(*n);
            if (space.cmd() == u"\\vspace" && space.width())
                total += c0.length(*space.width()) / c0.scale();
            break;
        }
        case NodeKind::row:
            // Pushed in order and taken from the back, so children are visited last first like the
            // nodes of the outer loop.
            for (const NodePtr& child : static_cast<const RowNode&>(*n).nodes())
                stack.push_back(child.get());
            break;
        case NodeKind::textGroup:
            stack.push_back(static_cast<const TextGroupNode&>(*n).body().get());
            break;
        case NodeKind::font:
            stack.push_back(static_cast<const FontNode&>(*n).body().get());
            break;
        case NodeKind::color:
            stack.push_back(static_cast<const ColorNode&>(*n).body().get());
            break;
        default:
            break;
        }
    };
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        visit(it->get());
        while (!stack.empty()) {
            const MathNode* n = stack.back();
            stack.pop_back();
            visit(n);
        }
    }
    return total;
}

// Needs at least one line and a gap entry for each pair of neighbours. The first baseline is the
// box's own; each further one is measured from the line before it.
Box LayoutEngine::_stackLines(const std::vector<Box>& lines, const std::vector<std::optional<Dimension>>& gaps,
                              const LayoutContext& c) const
{
    std::vector<PlacedBox> placed{{lines.front(), 0, 0}};
    double baseline = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const Box& p = lines[i - 1];
        const Box& q = lines[i];
        double skip = 1.2 * c.scale();
        // Lines that would overlap at the normal distance are set 0.1 apart instead. At scale 1, a
        // depth of 0.5 over a height of 0.9 needs 1.4, more than 1.2, so the skip becomes 1.5.
        if (skip - p.depth() - q.height() < 0)
            skip = p.depth() + q.height() + 0.1;
        const std::optional<Dimension>& gap = gaps[i - 1];
        // The gap is added after the overlap test, so a negative gap can still pull the lines
        // together.
        baseline += skip + (gap ? c.length(*gap) : 0);
        placed.push_back({q, baseline, 0});
    }
    return Box::vbox(placed);
}

Box LayoutEngine::_rowWithNumbers(const NodeList& nodes, const LayoutContext& c)
{
    // Clears the line on every way out, a thrown limit included. _numberedLine points at the
    // caller's list, which may be gone once this call ends.
    struct Reset {
        LayoutEngine& engine;
        ~Reset()
        {
            engine._numberedLine = nullptr;
            engine._topArrays.reset();
        }
    } reset{*this};
    // Set before `row` runs, because _isTopLevelArray is asked while the line's arrays are being
    // laid out.
    _numberedLine = &nodes;
    return row(nodes, c);
}

bool LayoutEngine::_isTopLevelArray(const ArrayNode& array)
{
    if (!_numberedLine)
        return false;
    // The set is kept until the line ends, so a line with many arrays is walked once and not once
    // for each array.
    if (!_topArrays)
        _topArrays = _topLevelArrays(*_numberedLine);
    return _topArrays->contains(&array);
}

// Uses its own stack, so deep nesting costs no call depth. An array inside \left…\right is found,
// one inside a fraction is not.
QSet<const ArrayNode*> LayoutEngine::_topLevelArrays(const NodeList& nodes)
{
    QSet<const ArrayNode*> arrays;
    QVarLengthArray<const MathNode*, 64> stack;
    const auto visit = [&](const MathNode* n) {
        if (!n)
            return;
        switch (n->nodeKind()) {
        case NodeKind::array:
            // The array's cells are not entered, so an array nested in another is not top-level.
            arrays.insert(static_cast<const ArrayNode*>(n));
            break;
        case NodeKind::row:
            // A braced group hides its arrays; only unbraced rows are looked into.
            if (const auto& row = static_cast<const RowNode&>(*n); !row.braced()) {
                for (const NodePtr& child : row.nodes())
                    stack.push_back(child.get());
            }
            break;
        case NodeKind::enclose:
            stack.push_back(static_cast<const EncloseNode&>(*n).body().get());
            break;
        case NodeKind::leftRight:
            stack.push_back(static_cast<const LeftRightNode&>(*n).body().get());
            break;
        default:
            break;
        }
    };
    for (const NodePtr& n : nodes) {
        visit(n.get());
        while (!stack.empty()) {
            const MathNode* next = stack.back();
            stack.pop_back();
            visit(next);
        }
    }
    return arrays;
}

// A starred tag is set exactly as written; an unstarred one gets its parentheses or the tag form
// from _formed. The context is forced to text style and text mode, whatever style the formula has.
Box LayoutEngine::_tagBox(const TagNode& tag, const LayoutContext& c)
{
    if (!tag.body())
        return Box();
    LayoutContext text = c.withStyle(MathStyle::text, c.cramped);
    text.textMode = true;
    if (tag.starred())
        return _textGroup(tag.body()->nodes(), text);
    return _formed(tag.body(), text, tag);
}

// Shared by written tags and automatic numbers; `node` is the one the added parentheses refer to.
// Without a tag form the content stands in parentheses, otherwise between the form's own left and
// right parts.
Box LayoutEngine::_formed(const RowPtr& row, const LayoutContext& c, const MathNode& node)
{
    const std::optional<TagForm>& form = _result->tagForm();
    if (!form) {
        const ItemInfo paren = info(node);
        return Box::hbox({_shapeText(QStringLiteral("("), TextFont(), c, paren), _textGroup(row->nodes(), c),
                          _shapeText(QStringLiteral(")"), TextFont(), c, paren)});
    }
    Box middle;
    if (form->format) {
        // The font name is the format without its first character: a format \textbf gives textbf.
        const FontNode wrapped(row->span(), form->format->mid(1), row);
        middle = _textNode(wrapped, c);
    } else {
        middle = _textGroup(row->nodes(), c);
    }
    // A missing side becomes an empty box and adds no width.
    const Box left = form->left ? _textGroup(form->left->nodes(), c) : Box();
    const Box right = form->right ? _textGroup(form->right->nodes(), c) : Box();
    return Box::hbox({left, middle, right});
}

// Outside subequations the counter is raised first, so the first number is 1. The caller gets only
// the box and has to add it to the numbers itself.
Box LayoutEngine::_autoNumber(const LayoutContext& c, const ArrayNode& array)
{
    QString number;
    if (!_subequation) {
        number = QString::number(++_equationCount);
    } else {
        // Within subequations the number stays and the letter advances: 3a, 3b and so on. The
        // remainder keeps it within a to z, so a 27th equation is lettered a again.
        number = QString::number(*_subequation) + QChar(u'a' + _subequationLetter % 26);
        ++_subequationLetter;
    }
    LayoutContext text = c.withStyle(MathStyle::text, c.cramped);
    text.textMode = true;
    if (!_result->tagForm())
        return _shapeText(u'(' + number + u')', TextFont(), text, info(array));
    // _formed takes a row, so the number is wrapped in nodes made here, which carry the array's
    // span.
    const auto body = makeNode<RowNode>(array.span(), NodeList{makeNode<TextNode>(array.span(), number)});
    return _formed(body, text, array);
}

PreparedFormula::PreparedFormula(std::unique_ptr<LayoutEngine> engine) : _engine(std::move(engine)) {}
PreparedFormula::PreparedFormula(PreparedFormula&&) noexcept = default;
PreparedFormula& PreparedFormula::operator=(PreparedFormula&&) noexcept = default;
PreparedFormula::~PreparedFormula() = default;

// Repeated calls share one layout object. A formula that has been moved from has no engine left
// and must not be asked.
std::shared_ptr<const MathLayout> PreparedFormula::layoutAt(std::optional<double>)
{
    // Every width gives the one unbroken layout, which the engine keeps.
    return _engine->unbroken();
}

// The engine gets its own ParseResult and options, so the caller's need not outlive the call.
// Nothing is laid out here; the work, and any error layout, comes with the first layoutAt.
PreparedFormula prepareFormula(const ParseResult& result, const LayoutOptions& options,
                               std::shared_ptr<TextShaper> shaper)
{
    return PreparedFormula(std::make_unique<LayoutEngine>(result, options, std::move(shaper), MathFont::latinModern()));
}

}  // namespace orin
