// RenderMath to assistive technology: one equation node with its spoken label and its
// painted parts as child nodes.
#include "orin_latex_view/src/render_math.h"

#include "boxes/accessible_node.h"
#include "orin_latex/src/output/speech.h"
#include "orin_latex/src/parser/parse_latex.h"
#include "orin_latex/src/parser/parse_result.h"

namespace orin {

namespace {

// Parts nest at most this deep in the node tree.
constexpr int kMaxPartDepth = 5;

// The depth keeps a part apart from a child that covers the same source: span 3 to 7 gives "3:7:0"
// at the top and "3:7:1" one level down.
QString spanKey(const SourceSpan& span, int depth)
{
    return QStringLiteral("%1:%2:%3").arg(span.start).arg(span.end).arg(depth);
}

} // namespace

QString RenderMath::label() const
{
    // The cached label is tested for presence and not for text, so an empty label, as for a
    // missing result, is also worked out just once.
    if (!_spoken)
        _spoken = std::make_unique<Spoken>();
    if (!_spoken->label)
        _spoken->label = _result ? toSpeech(*_result) : QString();
    return *_spoken->label;
}

QString RenderMath::speak(SourceSpan span) const
{
    if (!_result)
        return {};
    const QString& text = _result->source().text();
    const qsizetype start = std::clamp<qsizetype>(span.start, 0, text.size());
    // Both ends are clamped, the end against the start, so a span that runs backwards or past the
    // text yields an empty or shortened slice.
    const QString source = text.mid(start, std::clamp<qsizetype>(span.end, start, text.size()) - start);
    if (!_spoken)
        _spoken = std::make_unique<Spoken>();
    // The cache is keyed by source text, so equal parts share one parse, and a hit costs nothing
    // even once the budget is spent.
    if (const auto it = _spoken->parts.constFind(source); it != _spoken->parts.constEnd())
        return *it;
    // Past the budget a part has no spoken text of its own.
    if (_spoken->parsed + source.size() > std::max(kSpeakFloor, kSpeakBudget * text.size()))
        return {};
    // Only parses that really run are charged. A refused part is not cached, so a shorter one
    // asked for later may still fit.
    _spoken->parsed += source.size();
    const QString spoken = toSpeech(parseLatex(source));
    _spoken->parts.insert(source, spoken);
    return spoken;
}

std::vector<MathPart> RenderMath::paintedParts() const
{
    if (!_result || !_layout)
        return {};
    // Filtered top down without recursion: a dropped part takes its children with it.
    std::vector<MathPart> parts = mathParts(*_result);
    auto painted = [this](const MathPart& part) {
        const std::optional<QRectF> r = partRect(part.node->span());
        return r && r->width() > 0 && r->height() > 0;
    };
    std::vector<std::vector<MathPart>*> pending{&parts};
    while (!pending.empty()) {
        std::vector<MathPart>* list = pending.back();
        pending.pop_back();
        // Erasing moves the elements of this list, so it has to happen before pointers to their
        // child lists are taken below. Later erasures touch only those child lists and leave the
        // pointers valid.
        std::erase_if(*list, [&](const MathPart& part) { return !painted(part); });
        for (MathPart& part : *list)
            pending.push_back(&part.children);
    }
    return parts;
}

std::vector<boxes::AccessibleNode> RenderMath::partNodes(const std::vector<MathPart>& parts, int depth,
                                                        QHash<QString, int>& ordinals) const
{
    std::vector<boxes::AccessibleNode> nodes;
    for (const MathPart& part : parts) {
        const SourceSpan& span = part.node->span();
        const QString base = spanKey(span, depth);
        // The ordinals are shared by the whole recursion, so parts with equal span and depth still
        // get distinct keys: the first "3:7:1" becomes "3:7:1:0", the next "3:7:1:1".
        const int ordinal = ordinals.value(base, -1) + 1;
        ordinals.insert(base, ordinal);
        boxes::AccessibleNode node;
        node.key = base + u':' + QString::number(ordinal);
        // The parent is spoken before its children, so it draws on the shared parse budget first.
        node.label = speak(span);
        node.textDirection = Qt::LeftToRight;
        node.rect = partRect(span).value_or(QRectF());
        if (part.children.size() >= 2 && depth <= kMaxPartDepth)
            node.children = partNodes(part.children, depth + 1, ordinals);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::vector<boxes::AccessibleNode> RenderMath::accessibilityNodes() const
{
    const QString spoken = label();
    if (spoken.isEmpty())
        return {};
    boxes::AccessibleNode formula;
    formula.key = QStringLiteral("formula");
    formula.role = QAccessible::Equation;
    formula.label = spoken;
    formula.textDirection = Qt::LeftToRight;
    formula.rect = QRectF(QPointF(0, 0), size());
    const std::vector<MathPart> parts = paintedParts();
    // A lone top part would only repeat the formula, so its children hang directly under the
    // formula node, and with fewer than two of them the formula stays a leaf.
    if (parts.size() > 1 || (parts.size() == 1 && parts.front().children.size() >= 2)) {
        QHash<QString, int> ordinals;
        formula.children = partNodes(parts.size() == 1 ? parts.front().children : parts, 0, ordinals);
    }
    return {formula};
}

} // namespace orin
