#include "orin_latex/fuzz/parse_fuzz_target.h"

#include "orin_latex/orin_latex.h"
#include "orin_latex/src/diagnostics/work_meter.h"
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/hit_test.h"
#include "testing/base/fuzz_properties.h"
#include "testing/base/small_stack.h"

#include <QtCore/QHash>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace orin::fuzz {
namespace {

[[noreturn]] void broken(const QString& what)
{
    std::fprintf(stderr, "broken property: %s\n", qPrintable(what));
    std::abort();
}

void checkSpan(const SourceSpan& span, int64_t length, const QString& owner)
{
    if (span.start < 0 || span.start > span.end || span.end > length)
        broken(QStringLiteral("%1 span [%2, %3) outside the text of length %4")
                   .arg(owner)
                   .arg(span.start)
                   .arg(span.end)
                   .arg(length));
}

void checkTree(const ParseResult& result)
{
    const int64_t length = result.source().text().size();
    for (const Diagnostic& d : result.diagnostics())
        checkSpan(d.span, length, QStringLiteral("diagnostic ") + name(d.code));
    QHash<QString, const MathNode*> owners;
    auto visit = [&](const MathNode& node, int) {
        checkSpan(node.span(), length, node.kind());
        if (const DiagramNode* diagram = node.as<DiagramNode>())
            for (const DiagramArrow& arrow : diagram->arrows())
                checkSpan(arrow.span, length, QStringLiteral("diagram arrow"));
        const QString id = result.idOf(node);
        const MathNode*& owner = owners[id];
        if (owner && owner != &node)
            broken(QStringLiteral("two nodes share the id ") + id);
        owner = &node;
        return true;
    };
    walkNodes(*result.root(), visit);
    if (result.tag())
        walkNodes(*result.tag(), visit);
}

void checkFinite(std::initializer_list<double> values, const QString& owner)
{
    for (double v : values) {
        if (!std::isfinite(v))
            broken(owner + QStringLiteral(" has a number that is not finite"));
    }
}

void checkCommand(const PathCommand& command)
{
    const QString owner = QStringLiteral("path command ") + pathCommandText(command);
    std::visit(
        [&owner](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, MoveTo> || std::is_same_v<T, LineTo>)
                checkFinite({c.x, c.y}, owner);
            else if constexpr (std::is_same_v<T, QuadTo>)
                checkFinite({c.x1, c.y1, c.x, c.y}, owner);
            else if constexpr (std::is_same_v<T, CubicTo>)
                checkFinite({c.x1, c.y1, c.x2, c.y2, c.x, c.y}, owner);
        },
        command);
}

void checkItem(const DisplayItem& item, int64_t length)
{
    checkSpan(item.info.span, length, QStringLiteral("item"));
    if (const auto* t = item.as<TextItem>())
        checkFinite({t->x, t->y, t->size, t->width}, QStringLiteral("text item"));
    else if (const auto* g = item.as<GlyphItem>())
        checkFinite({g->x, g->y, g->size}, QStringLiteral("glyph item"));
    else if (const auto* r = item.as<RectItem>())
        checkFinite({r->x, r->y, r->width, r->height}, QStringLiteral("rect item"));
    else if (const auto* l = item.as<LineItem>())
        checkFinite({l->x1, l->y1, l->x2, l->y2, l->thickness}, QStringLiteral("line item"));
    else if (const auto* i = item.as<ImageItem>())
        checkFinite({i->x, i->y, i->width, i->height}, QStringLiteral("image item"));
    else if (const auto* p = item.as<PathItem>()) {
        checkFinite({p->strokeWidth.value_or(0)}, QStringLiteral("path item"));
        for (const PathCommand& c : p->commands)
            checkCommand(c);
    }
}

void checkBox(const Box& box, int64_t length, const QString& owner)
{
    checkFinite({box.width(), box.height(), box.depth(), box.italic(), box.accentShift()}, owner);
    for (const DisplayItem& item : *box.items())
        checkItem(item, length);
}

// The layout of a parse with the fixed shaper in the main font the byte picks.
PreparedFormula prepared(const ParseResult& result, uint8_t fontByte)
{
    const MathFont& font = fontByte % 2 == 0 ? MathFont::latinModern() : MathFont::stixTwo();
    return PreparedFormula(std::make_unique<LayoutEngine>(result, LayoutOptions(), std::make_shared<FixedShaper>(), font));
}

// The parse laid out: every number finite, every item within the text, the deep selection
// units in span order, and no fault but the budget's error layout.
void checkLayout(const ParseResult& result, uint8_t fontByte)
{
    PreparedFormula formula = prepared(result, fontByte);
    std::shared_ptr<const MathLayout> layout;
    try {
        layout = formula.layoutAt();
    } catch (const std::exception& e) {
        broken(QStringLiteral("layoutAt threw: ") + QString::fromUtf8(e.what()));
    }
    if (const std::optional<QString>& fault = formula.engine().fault())
        broken(QStringLiteral("layout fault: ") + *fault);
    const int64_t length = result.source().text().size();
    checkBox(layout->box(), length, QStringLiteral("root box"));
    for (const EquationNumber& number : layout->numbers()) {
        checkBox(number.box, length, QStringLiteral("equation number"));
        checkFinite({number.y}, QStringLiteral("equation number"));
    }
    const std::vector<SelectionUnit> units = deepSelectionUnits(result, *layout);
    for (size_t i = 1; i < units.size(); ++i) {
        if (units[i].node->span().start < units[i - 1].node->span().start)
            broken(QStringLiteral("deep selection units out of span order at %1").arg(i));
    }
}

// The work of parsing a formula and laying it out, counted as for the checked run.
int64_t workOf(const QString& formula, const ParseOptions& options, uint8_t fontByte)
{
    const int64_t before = WorkMeter::total();
    const ParseResult result = parseLatex(formula, options);
    (void)prepared(result, fontByte).layoutAt();
    return WorkMeter::total() - before;
}

// What a formula of any length may cost beyond its share of the work: the limits that a
// short input can reach (the 500,000 tokens expansions may produce, the 100,000 nodes a parse
// may make) and the layout of that many nodes, under a million units in all.
constexpr int64_t kFixedWork = 2'000'000;
// A formula twice as long costs at most this many times as much, beyond kFixedWork.
constexpr double kDoublingFactor = 2.2;
// The bytes a parse with every extension on may hold at its peak per code unit of the
// formula (nodes, tokens, the converters' text), and beyond them: the macro tables and the
// node budget's worth of nodes a short input can reach.
constexpr int64_t kBytesPerUnit = 2048;
constexpr int64_t kMemorySlack = 64 << 20;

}  // namespace

void exerciseParse(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    static constexpr Strict kStrict[] = {Strict::warn, Strict::ignore, Strict::error};
    ParseOptions options;
    options.strict = kStrict[data[0] % 3];
    options.partialInput = (data[0] / 3) % 2 == 0;
    const uint8_t fontByte = data[0] / 6;
    const QString formula = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // On a thread with a small stack, so that a recursion the input drives crashes at once.
    int64_t once = 0, twice = 0;
    const bool ended = testing_support::runOnThread([&] {
        const int64_t before = WorkMeter::total();
        {
            const ParseResult result = parseLatex(formula, options);
            checkTree(result);
            result.root()->dump();
            toSpeech(result);
            checkLayout(result, fontByte);
        }
        once = WorkMeter::total() - before;
        twice = workOf(formula + formula, options, fontByte);
        ParseOptions extended = options;
        extended.extensions = {LatexExtension::mhchem, LatexExtension::siunitx, LatexExtension::physics};
        testing_support::checkPeakMemory("parse", formula.size(),
                                         [&](int copies) { (void)parseLatex(formula.repeated(copies), extended); },
                                         kBytesPerUnit, kMemorySlack);
    });
    if (!ended)
        broken(QStringLiteral("the small stack's thread did not end"));
    if (double(twice) > kDoublingFactor * double(once) + double(kFixedWork))
        broken(QStringLiteral("the formula doubled costs %1 units of work, the formula once %2").arg(twice).arg(once));
}

}  // namespace orin::fuzz
