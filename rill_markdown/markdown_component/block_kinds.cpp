// The block component kinds.
#include "rill_markdown/custom_views/frames.h"
#include "rill_markdown/custom_views/table.h"
#include "rill_markdown/markdown_component/component_kinds.h"
#include "rill_markdown/markdown_component/md_snippet.h"
#include "rill_markdown/markdown_component/shrink_row.h"
#include "rill_markdown/shared_render.h"
#include "rill_markdown/theme.h"

namespace rill {

namespace {

// The groups of a block kind's own pattern on the text as given.
support::RegexMatch blockGroups(const BlockMd& kind, const QString& text)
{
    // The pattern comes from the virtual `exp()`, so a kind that overrides it is matched with its
    // own flags. The result may hold no match; the builders read it through `capturedOr` or test
    // `hasMatch` first.
    return compiledPattern(kind.exp()).match(text);
}

// A failed match and a group that took no part both read as an empty string, so a builder given
// unexpected text shows empty content.
QString capturedOr(const support::RegexMatch& m, int group)
{
    return m.hasMatch() && m.matched(group) ? m.captured(group) : QString();
}

// A box of zero size that still holds its place in the row, so the cells after it stay in their
// columns.
BoxPtr emptyCell()
{
    return std::make_shared<SizedBox>(std::make_shared<ColumnBox>(QList<BoxPtr>{}), 0, 0);
}

// A table line's cells: trimmed, split at "|", empty pieces dropped (spaces kept).
QStringList cellsOf(const QString& line)
{
    // The bars at both ends yield empty pieces, which is why those are dropped: "| a | b |" splits
    // into "", " a ", " b " and "", leaving two cells. A cell of one space is not empty and stays.
    QStringList cells;
    for (const QString& piece : line.trimmed().split(u'|'))
        if (!piece.isEmpty())
            cells << piece;
    return cells;
}

enum class CellAlign { left, center, right };

CellAlign alignOf(const QString& cell)
{
    // ":--:" gives center, "--:" right, and both ":--" and "---" left.
    const QString t = cell.trimmed();
    if (t.startsWith(u':') && t.endsWith(u':'))
        return CellAlign::center;
    return t.endsWith(u':') ? CellAlign::right : CellAlign::left;
}

BoxPtr tableCell(const QString& cell, CellAlign align, const TableStyle& style, const RillMarkdownConfig& config)
{
    // Two or more dashes with optional colons show as an empty cell in whichever row they stand; a
    // single "-" is kept as text.
    static const support::Regex dashes(QStringLiteral("^:?--+:?$"));
    const QString text = cell.trimmed();
    if (text.isEmpty() || dashes.test(text))
        return emptyCell();
    auto snippet = std::make_shared<MdSnippet>(text, false, config.copyWith({.scope = MarkdownScope::tableCell}));
    BoxPtr box = std::make_shared<PaddingBox>(snippet, style.cellPadding.value_or(EdgeInsets::symmetric(8, 4)));
    // The alignment wraps the padded box, so the padding moves with the text. A left cell needs no
    // wrapper.
    if (align == CellAlign::center)
        return std::make_shared<AlignBox>(box, AlignBox::Horizontal::center);
    if (align == CellAlign::right)
        return std::make_shared<AlignBox>(box, AlignBox::Horizontal::end);
    return box;
}

} // namespace

QString CodeBlockMd::expString() const
{
    // Group 1 is the rest of the opening fence's line; group 2 is the body together with its
    // closing fence. The second alternative makes that fence optional, so a block still being
    // typed matches too.
    return QStringLiteral("```(.*?)\\n((.*?)(:?\\n\\s*?```)|(.*)(:?\\n```)?)$");
}

BoxPtr CodeBlockMd::build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    const support::RegexMatch m = blockGroups(*this, text);
    QString code = capturedOr(m, 2);
    // Group 2 still carries the closing fence: for "```cpp\nint x;\n```" it is "int x;\n```", and
    // "int x;\n" remains, line feed included. Whether the block is closed must therefore be read
    // from `text`, not from `code`.
    code.remove(QStringLiteral("```"));
    return codeBlockView(context, config, text.endsWith(QStringLiteral("```")), code, capturedOr(m, 1));
}

QString LatexMathMultiLine::expString() const
{
    // Group 1 is the formula between "\[" and "\]". It is lazy, so it ends at the first "\]".
    return QStringLiteral("\\ *\\\\\\[((?:.)*?)\\\\\\]");
}

ComponentPattern LatexMathMultiLine::exp() const
{
    // Dot-all lets the formula run over line feeds. The pattern has no "^" or "$", so the
    // multi-line flag changes nothing here.
    return componentPattern(expString(), true, true, true);
}

BoxPtr LatexMathMultiLine::build(const LayoutContext& context, const QString& text,
                                 const RillMarkdownConfig& config) const
{
    // Embedded in a paragraph by `span`, which magnifies it.
    return latexView(context, config, capturedOr(compiledPattern(exp()).match(text.trimmed()), 1), false);
}

QString TableMd::expString() const
{
    // Needs at least two lines, each starting and ending with a bar and with something between
    // neighbouring bars. The groups go unused: `build` splits the text itself.
    return QStringLiteral("(((\\|[^\\n\\|]+\\|)((([^\\n\\|]+\\|)+)?)\\ *)(\\n\\ *(((\\|[^\\n\\|]+\\|)(([^\\n\\|]+\\|)+)?))\\ *)+)$");
}

QSet<MarkdownScope> TableMd::scopes() const
{
    return {MarkdownScope::content, MarkdownScope::tableCell, MarkdownScope::heading};
}

BoxPtr TableMd::build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    const TableStyle style = resolvedStyleSheet(context, config).table.value_or(TableStyle()).resolve();
    QList<QStringList> lines;
    for (const QString& line : text.split(u'\n'))
        lines << cellsOf(line);
    const bool header = lines.size() > 1;
    qsizetype columns = 0;
    for (const QStringList& line : lines)
        columns = std::max(columns, line.size());
    // Lines made only of bars or blanks leave no cells; an empty text stands in for a table
    // without columns.
    if (columns == 0)
        return config.getRich(textSpan(QString(), config.style()));
    QList<CellAlign> aligns;
    if (header)
        for (const QString& cell : lines[1])
            aligns << alignOf(cell);
    while (aligns.size() < columns)
        aligns << CellAlign::left;

    QList<QList<BoxPtr>> rows;
    QList<std::optional<ThemeColor>> backgrounds;
    for (qsizetype r = 0; r < lines.size(); ++r) {
        if (header && r == 1)
            continue;
        QList<BoxPtr> row;
        // Lines may differ in length: a short one is filled with empty text, which `tableCell`
        // turns into an empty cell, so each row has exactly `columns` cells.
        for (qsizetype c = 0; c < columns; ++c)
            row << tableCell(c < lines[r].size() ? lines[r][c] : QString(), aligns[c], style, config);
        rows << row;
        backgrounds << (header && r == 0 ? style.headerBackgroundColor : std::nullopt);
    }
    const TableBorder border{style.borderColor.value_or(ThemeColor::of(ColorRole::onSurface)), 1};
    auto table = std::make_shared<TableBox>(rows, backgrounds, border,
                                            _defaultTableColumnWidth(style.overflow.value_or(TableOverflow::scroll),
                                                                     int(columns)));
    return std::make_shared<TableViewportBox>(table);
}

QString HTag::expString() const
{
    return QStringLiteral("(?<hash>#{1,6})\\ (?<data>[^\\n]+?)$");
}

BoxPtr HTag::build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    const support::RegexMatch m = blockGroups(*this, text.trimmed());
    // The number of hashes is the level: "### Plan" gives 3 and the data "Plan". Without a match
    // the heading is an empty one of level 1.
    const int level = m.hasMatch() ? int(m.length(m.groupIndex(QStringLiteral("hash")))) : 1;
    const QString data = m.hasMatch() ? m.captured(QStringLiteral("data")) : QString();
    // Only the content gets the heading scope and the level's style; `headingView` receives the
    // caller's configuration.
    const RillMarkdownConfig inner = config.copyWith(
        {.scope = MarkdownScope::heading, .style = RillMarkdownTheme::of(context).headingStyle(level)});
    return headingView(context, config, level, generate(context, data, inner, false));
}

QString UnOrderedList::expString() const
{
    return QStringLiteral("(?:\\-|\\*)\\ ([^\\n]+)$");
}

BoxPtr UnOrderedList::build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    const QString content = capturedOr(blockGroups(*this, text), 1).trimmed();
    return unorderedListItem(context, config, std::make_shared<MdSnippet>(content, true, config));
}

QString OrderedList::expString() const
{
    return QStringLiteral("([0-9]+)\\.\\ ([^\\n]+)$");
}

BoxPtr OrderedList::build(const LayoutContext&, const QString& text, const RillMarkdownConfig& config) const
{
    // "12. Buy milk" gives "12" and "Buy milk". The number is shown as written, not counted from
    // the items before it.
    const support::RegexMatch m = blockGroups(*this, text);
    return orderedListItem(config, capturedOr(m, 1).trimmed(),
                           std::make_shared<MdSnippet>(capturedOr(m, 2).trimmed(), true, config));
}

QString RadioButtonMd::expString() const
{
    return QStringLiteral("\\(((?:\\x|\\ ))\\)\\ (\\S[^\\n]*)$");
}

BoxPtr RadioButtonMd::build(const LayoutContext&, const QString& text, const RillMarkdownConfig& config) const
{
    const support::RegexMatch m = blockGroups(*this, text.trimmed());
    // Selected only when the mark is exactly "x"; a blank mark or a failed match gives an
    // unselected button.
    return radioView(config, std::make_shared<MdSnippet>(capturedOr(m, 2), false, config), capturedOr(m, 1) == u"x");
}

QString CheckBoxMd::expString() const
{
    return QStringLiteral("\\[((?:\\x|\\ ))\\]\\ (\\S[^\\n]*?)$");
}

BoxPtr CheckBoxMd::build(const LayoutContext&, const QString& text, const RillMarkdownConfig& config) const
{
    // Surrounding blanks are trimmed before matching, so they reach neither the mark nor the
    // label.
    const support::RegexMatch m = blockGroups(*this, text.trimmed());
    return checkboxView(config, std::make_shared<MdSnippet>(capturedOr(m, 2), false, config), capturedOr(m, 1) == u"x");
}

QString HrLine::expString() const
{
    // Either the single long dash character or three or more hyphens; "--" is too short. The "$"
    // belongs to the hyphens' alternative alone.
    return QStringLiteral("⸻|((--)[-]+)$");
}

BoxPtr HrLine::build(const LayoutContext& context, const QString&, const RillMarkdownConfig&) const
{
    return hrView(context);
}

QString IndentMd::expString() const
{
    return QStringLiteral("^(\\ \\ +)([^\\n]+)$");
}

BoxPtr IndentMd::build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    // Matched untrimmed, because the pattern needs the two or more leading spaces. Trimming the
    // content afterwards also keeps it from matching as an indent again. Group 1 is not read, so
    // the depth of the indent does not affect the result.
    const QString content = capturedOr(blockGroups(*this, text), 2).trimmed();
    const RillMarkdownConfig inner = config.copyWith();
    return std::make_shared<ShrinkRowBox>(inner.getRich(holdingSpans(generate(context, content, inner, false))));
}

} // namespace rill
