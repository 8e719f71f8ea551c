/*
 * Gives the array, tag and proof-tree records their text forms and drops deep proofs without deep
 * recursion. Column text exists in two ways: as a plain string, where spacer contents are dumped
 * by a nested call, and through a DumpWriter, which the node dumps use. Proof steps are written
 * through the writer as well, which takes each premise as a step of its own.
 */
#include "orin_latex/src/ast/node_records.h"

#include "orin_latex/src/ast/inline_nodes.h"

#include "support/es_text.h"

namespace orin {

bool AlignColumn::isMathColumn() const
{
    return before && after && support::esTrim(*before) == QLatin1String("$") &&
           support::esTrim(*after) == QLatin1String("$");
}

QString AlignColumn::lineAlign() const
{
    // Absent code reads as empty text and gives "j". The tests run in a fixed order, so code that
    // holds both \centering and \raggedright gives "c".
    const QString code = before.value_or(QString());
    if (code.contains(QLatin1String("\\centering")))
        return QStringLiteral("c");
    if (code.contains(QLatin1String("\\raggedleft")))
        return QStringLiteral("r");
    if (code.contains(QLatin1String("\\raggedright")))
        return QStringLiteral("l");
    return QStringLiteral("j");
}

AlignColumn AlignColumn::withCode(std::optional<QString> newBefore, std::optional<QString> newAfter) const
{
    AlignColumn copy = *this;
    // An absent argument means "keep", so code can be replaced here but not removed; an empty
    // string does replace it.
    if (newBefore)
        copy.before = std::move(newBefore);
    if (newAfter)
        copy.after = std::move(newAfter);
    return copy;
}

QString AlignColumn::toString() const
{
    QString s;
    if (before)
        s += QStringLiteral(">{") + *before + QLatin1Char('}');
    s += align;
    if (width)
        s += QLatin1Char('{') + width->toString() + QLatin1Char('}');
    if (after)
        s += QStringLiteral("<{") + *after + QLatin1Char('}');
    return s;
}

QString SeparatorColumn::toString() const
{
    return style == LineStyle::solid ? QStringLiteral("|") : QStringLiteral(":");
}

QString SpacerColumn::toString() const
{
    return QStringLiteral("@{") + (content ? dumpNode(*content) : QString()) + QLatin1Char('}');
}

QString columnText(const ColumnSpec& column)
{
    return std::visit([](const auto& c) { return c.toString(); }, column);
}

QString columnsText(const ColumnList& columns)
{
    QString s;
    for (const auto& c : columns)
        s += columnText(c);
    return s;
}

void writeColumns(DumpWriter& out, const ColumnList& columns)
{
    for (const auto& c : columns) {
        if (const auto* spacer = std::get_if<SpacerColumn>(&c)) {
            out.text(QStringLiteral("@{"));
            if (spacer->content)
                out.node(*spacer->content);
            out.text(QStringLiteral("}"));
        } else {
            out.text(columnText(c));
        }
    }
}

QString HLine::toString() const
{
    // A range needs both ends. With just one of them set, the rule is named as if it had no range.
    const bool range = firstColumn && lastColumn;
    auto rangeText = [&] { return QString::number(*firstColumn) + QLatin1Char('-') + QString::number(*lastColumn); };
    // The command wins over range and style. Its first character, the backslash, is cut:
    // "\cmidrule" with columns 2 and 3 gives "cmidrule2-3".
    if (command)
        return command->mid(1) + (range ? rangeText() : QString());
    if (range)
        return QStringLiteral("cline") + rangeText();
    return style == LineStyle::solid ? QStringLiteral("hline") : QStringLiteral("hdashline");
}

ProofStep::~ProofStep()
{
    // A premise list shared with another copy of the step is left alone, because the other holder
    // still needs it. Iterating it through a non-const reference would also make a private copy
    // first.
    if (premises.isEmpty() || !premises.isDetached())
        return;
    QList<ProofStep> work;
    work.swap(premises);
    while (!work.isEmpty()) {
        // The step is moved out before its slot is removed, and its premises join the work list
        // before it dies. A chain of 1000 nested premises is thus taken apart in this loop instead
        // of through 1000 nested destructor calls.
        ProofStep step = std::move(work.last());
        work.removeLast();
        if (step.premises.isDetached()) {
            for (auto& p : step.premises)
                work.append(std::move(p));
        }
        // Clears the list of moved-from premises, or the reference to a shared one, so that the
        // destructor of this local step finds nothing to unroll.
        step.premises = QList<ProofStep>();
    }
}

void writeProofStep(const ProofStep& step, DumpWriter& out)
{
    out.text(QStringLiteral(" (infer cmd=") + MathNode::_quote(step.command));
    // Rule and line style are written only when they differ from the default, so a plain inference
    // shows just its command and its parts.
    if (step.rule != ProofRule::single)
        out.text(QStringLiteral(" rule=") + name(step.rule));
    if (step.line != DiagramLine::solid)
        out.text(QStringLiteral(" style=") + name(step.line));
    for (const auto& premise : step.premises)
        out.step(premise);
    if (step.leftLabel) {
        out.text(QStringLiteral(" left:"));
        out.node(*step.leftLabel);
    }
    if (step.before) {
        out.text(QStringLiteral(" before:"));
        out.node(*step.before);
    }
    if (step.conclusion) {
        out.text(QStringLiteral(" "));
        out.node(*step.conclusion);
    }
    if (step.rightLabel) {
        out.text(QStringLiteral(" right:"));
        out.node(*step.rightLabel);
    }
    out.text(QStringLiteral(")"));
}

std::optional<QString> TagForm::keptFormat(const std::optional<QString>& command)
{
    static const QStringList kept = {
        QStringLiteral("\\textbf"), QStringLiteral("\\textit"), QStringLiteral("\\textsl"),
        QStringLiteral("\\textsf"), QStringLiteral("\\texttt"), QStringLiteral("\\textrm"),
        QStringLiteral("\\textup"), QStringLiteral("\\textsc"), QStringLiteral("\\emph"),
    };
    if (command && kept.contains(*command))
        return command;
    return std::nullopt;
}

}  // namespace orin
