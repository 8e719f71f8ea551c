#pragma once
// Value records held by array, diagram and proof-tree nodes, with their text forms.
#include "orin_latex/src/ast/math_node.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace orin {

// One content column of an array specification.
struct AlignColumn {
    QString align;
    std::optional<Dimension> width;
    std::optional<QString> before;  // code of a preceding >{...}
    std::optional<QString> after;   // code of a following <{...}

    bool isParagraph() const { return width.has_value(); }
    // A tabular column set in math mode: >{$} ... <{$}.
    bool isMathColumn() const;
    // "c", "r", "l" or "j" (justified), from the paragraph commands in `before`.
    QString lineAlign() const;
    // A copy with each given code replaced; an omitted one is kept.
    AlignColumn withCode(std::optional<QString> newBefore, std::optional<QString> newAfter = std::nullopt) const;
    // ">{\centering}p{3cm}"
    QString toString() const;
};

// A vertical rule between columns: "|" solid, ":" dashed.
struct SeparatorColumn {
    LineStyle style = LineStyle::solid;
    QString toString() const;
};

// An @{...} column.
struct SpacerColumn {
    RowPtr content;
    QString toString() const;
};

using ColumnSpec = std::variant<AlignColumn, SeparatorColumn, SpacerColumn>;
using ColumnList = QList<ColumnSpec>;

QString columnText(const ColumnSpec& column);
// The text forms concatenated without separator ("l|r").
QString columnsText(const ColumnList& columns);
// The same through a dump writer, so that spacer contents are dumped without recursion.
void writeColumns(DumpWriter& out, const ColumnList& columns);

// A horizontal rule or vertical space between array rows.
struct HLine {
    LineStyle style = LineStyle::solid;
    double weight = 1;       // multiple of the normal rule thickness; 0 is space only
    double spaceAbove = 0;   // em
    double spaceBelow = 0;   // em
    std::optional<QString> command;
    std::optional<int> firstColumn;  // 1-based, inclusive
    std::optional<int> lastColumn;

    // "hline", "hdashline", "cline1-2", "toprule", "cmidrule2-3"
    QString toString() const;
};

struct ArrayRow {
    NodeList cells;
    std::optional<Dimension> gap;
    QList<HLine> linesAbove;
    std::shared_ptr<const TagNode> tag;
    std::optional<QString> label;
    bool numbered = false;
};

struct DiagramLabel {
    NodePtr node;
    QStringList options;
    bool swap = false;
    double position = 0.5;
    DiagramLabelPlacement placement = DiagramLabelPlacement::auto_;
    std::optional<LatexColor> color;
};

struct DiagramArrow {
    SourceSpan span;
    int fromRow = 0;
    int fromColumn = 0;
    int toRow = 0;
    int toColumn = 0;
    QList<DiagramLabel> labels;
    QStringList options;
    DiagramTip head = DiagramTip::arrow;
    DiagramTip tail = DiagramTip::none;
    bool doubleLine = false;
    DiagramLine line = DiagramLine::solid;
    bool draw = true;
    double bend = 0;
    std::optional<Dimension> shift;
    bool crossingOver = false;
    std::optional<LatexColor> color;
};

// One inference of a proof tree; premises nest, and dropping a deep chain of them is
// done iteratively.
struct ProofStep {
    QString command;
    NodePtr conclusion;
    RowPtr before;
    QList<ProofStep> premises;
    std::shared_ptr<const TextGroupNode> leftLabel;
    std::shared_ptr<const TextGroupNode> rightLabel;
    ProofRule rule = ProofRule::single;
    DiagramLine line = DiagramLine::solid;

    ProofStep() = default;
    ProofStep(const ProofStep&) = default;
    ProofStep(ProofStep&&) noexcept = default;
    ProofStep& operator=(const ProofStep&) = default;
    ProofStep& operator=(ProofStep&&) noexcept = default;
    ~ProofStep();
};

// Writes one step by the proof-tree step rule (premises are queued, not recursed into).
void writeProofStep(const ProofStep& step, DumpWriter& out);

// A tag form defined with \newtagform.
struct TagForm {
    RowPtr left;
    RowPtr right;
    std::optional<QString> format;

    // The format command when it is one of \textbf, \textit, \textsl, \textsf, \texttt,
    // \textrm, \textup, \textsc or \emph; absent otherwise.
    static std::optional<QString> keptFormat(const std::optional<QString>& command);
};

}  // namespace orin
