/*
 * Builds, once, the ordered table that describes every environment by its layout kind, column
 * alignment, fences, style, arguments and numbering. An entry starts from a kind and a string of
 * column letters, is refined by small helpers or by setting fields, and is stored under its name.
 * Related environments are derived by copying an earlier description and changing the copy, so a
 * field set on a base also reaches the entries copied from it afterwards. Callers get a reference
 * to the one finished table.
 */
#include "orin_latex/src/parser/environment_table.h"

namespace orin {
namespace {

// Each letter in columns stands for one column, so u"rcl" gives three. The default leaves the list
// empty, with no alignment fixed here.
EnvSpec spec(ArrayKind kind, const char16_t* columns = u"")
{
    EnvSpec s;
    s.kind = kind;
    s.columns = alignColumns(QStringView(columns));
    return s;
}

// An empty string leaves that side as it was, which is how cases gets a brace on the left only and
// rcases on the right only.
EnvSpec delimited(EnvSpec s, const char16_t* left, const char16_t* right)
{
    if (*left)
        s.left = QString::fromUtf16(left);
    if (*right)
        s.right = QString::fromUtf16(right);
    return s;
}

// Works on a copy, as delimited does, so the shared base passed in stays unchanged and the calls
// can be nested.
EnvSpec styled(EnvSpec s, MathStyle style)
{
    s.style = style;
    return s;
}

OrderedTable<EnvSpec> build()
{
    OrderedTable<EnvSpec> t;
    auto put = [&t](const char16_t* name, const EnvSpec& s) { t.put(QString::fromUtf16(name), s); };
    // For names put together at run time; put takes the literals.
    auto putName = [&t](const QString& name, const EnvSpec& s) { t.put(name, s); };

    EnvSpec array = spec(ArrayKind::array);
    array.argument = EnvArgument::columnSpec;
    array.positionOption = true;
    put(u"array", array);
    put(u"darray", styled(array, MathStyle::display));
    // Started afresh and not copied from array, so subarray takes a column specification but no
    // position option.
    EnvSpec sub = spec(ArrayKind::array);
    sub.argument = EnvArgument::columnSpec;
    sub.style = MathStyle::script;
    put(u"subarray", sub);
    put(u"crampedsubarray", sub);

    const EnvSpec matrix = spec(ArrayKind::matrix);
    put(u"matrix", matrix);
    put(u"mmatrix", matrix);
    EnvSpec aligned = matrix;
    aligned.alignOption = true;
    put(u"matrix*", aligned);
    // Each letter is a name prefix with its pair of fences. Through the two loops below, p gives
    // pmatrix, pmatrix*, psmallmatrix and psmallmatrix*, so the five rows make 20 entries.
    const std::pair<const char16_t*, std::pair<const char16_t*, const char16_t*>> fences[] = {
        {u"p", {u"(", u")"}}, {u"b", {u"[", u"]"}}, {u"B", {u"{", u"}"}},
        {u"v", {u"\u2223", u"\u2223"}}, {u"V", {u"\u2225", u"\u2225"}},
    };
    // The plain name must be stored first: s is then changed to accept an alignment option and
    // stored again under the starred name.
    auto withStar = [&putName](const QString& name, EnvSpec s) {
        putName(name, s);
        s.alignOption = true;
        putName(name + u'*', s);
    };
    for (const auto& [letter, lr] : fences)
        withStar(QString::fromUtf16(letter) + QStringLiteral("matrix"), delimited(matrix, lr.first, lr.second));
    const EnvSpec small = styled(matrix, MathStyle::script);
    withStar(QStringLiteral("smallmatrix"), small);
    for (const auto& [letter, lr] : fences)
        withStar(QString::fromUtf16(letter) + QStringLiteral("smallmatrix"), delimited(small, lr.first, lr.second));

    const EnvSpec cases = spec(ArrayKind::cases, u"ll");
    put(u"cases", delimited(cases, u"{", u""));
    put(u"dcases", styled(delimited(cases, u"{", u""), MathStyle::display));
    put(u"rcases", delimited(cases, u"", u"}"));
    put(u"drcases", styled(delimited(cases, u"", u"}"), MathStyle::display));
    EnvSpec textCases = cases;
    // Only the column with index 1 is text here, unlike textCells further down, which is set for
    // whole environments.
    textCases.textColumns = {1};
    put(u"cases*", delimited(textCases, u"{", u""));
    put(u"dcases*", styled(delimited(textCases, u"{", u""), MathStyle::display));
    put(u"rcases*", delimited(textCases, u"", u"}"));
    put(u"drcases*", styled(delimited(textCases, u"", u"}"), MathStyle::display));
    // Copied from textCases, so numcases and subnumcases keep the text column and the left brace
    // and add numbering.
    EnvSpec numcases = delimited(textCases, u"{", u"");
    numcases.numbered = true;
    put(u"numcases", numcases);
    put(u"subnumcases", numcases);

    EnvSpec alignedRow = spec(ArrayKind::aligned);
    alignedRow.positionOption = true;
    put(u"aligned", alignedRow);
    // Inherits the position option from aligned and adds the count argument; alignat below starts
    // from align instead and is numbered without that option.
    EnvSpec alignedat = alignedRow;
    alignedat.argument = EnvArgument::count;
    put(u"alignedat", alignedat);
    EnvSpec align = spec(ArrayKind::aligned);
    align.numbered = true;
    put(u"align", align);
    put(u"flalign", align);
    // The unnumbered form also serves split, which therefore never asks for numbers of its own.
    const EnvSpec alignStar = spec(ArrayKind::aligned);
    put(u"align*", alignStar);
    put(u"flalign*", alignStar);
    put(u"split", alignStar);
    EnvSpec alignat = align;
    alignat.argument = EnvArgument::count;
    put(u"alignat", alignat);
    put(u"xalignat", alignat);
    EnvSpec alignatStar = alignStar;
    alignatStar.argument = EnvArgument::count;
    put(u"alignat*", alignatStar);
    put(u"xalignat*", alignatStar);
    put(u"xxalignat", alignatStar);
    // The columns are fixed as right, centre, left, where the other aligned environments leave the
    // list empty.
    EnvSpec eqnarray = spec(ArrayKind::aligned, u"rcl");
    eqnarray.numbered = true;
    put(u"eqnarray", eqnarray);
    put(u"eqnarray*", spec(ArrayKind::aligned, u"rcl"));

    EnvSpec gathered = spec(ArrayKind::gathered, u"c");
    gathered.positionOption = true;
    put(u"gathered", gathered);
    EnvSpec gather = spec(ArrayKind::gathered, u"c");
    gather.numbered = true;
    put(u"gather", gather);
    put(u"gather*", spec(ArrayKind::gathered, u"c"));
    EnvSpec lgathered = spec(ArrayKind::gathered, u"l");
    lgathered.optionalArgument = true;
    put(u"lgathered", lgathered);
    EnvSpec rgathered = spec(ArrayKind::gathered, u"r");
    rgathered.optionalArgument = true;
    put(u"rgathered", rgathered);
    EnvSpec spread = spec(ArrayKind::gathered, u"c");
    spread.widthArgument = true;
    spread.dropBlankRows = true;
    // The description carries the name gathered although the entry is found under spreadlines.
    spread.envName = QStringLiteral("gathered");
    put(u"spreadlines", spread);
    // One description for five names that take an optional argument and drop blank rows.
    // subequations below does the same without the argument, so it has its own.
    EnvSpec wrapper = spec(ArrayKind::gathered, u"c");
    wrapper.optionalArgument = true;
    wrapper.dropBlankRows = true;
    for (const char16_t* n : {u"medsize", u"fleqn", u"ceqn", u"table", u"table*"})
        put(n, wrapper);
    EnvSpec subequations = spec(ArrayKind::gathered, u"c");
    subequations.dropBlankRows = true;
    put(u"subequations", subequations);
    // The three differ only in their column letter; their cells are text.
    const std::pair<const char16_t*, const char16_t*> flush[] = {
        {u"center", u"c"}, {u"flushleft", u"l"}, {u"flushright", u"r"}};
    for (const auto& [name, letter] : flush) {
        EnvSpec s = spec(ArrayKind::gathered, letter);
        s.textCells = true;
        put(name, s);
    }
    put(u"proof", spec(ArrayKind::gathered, u"l"));
    put(u"empheq", spec(ArrayKind::gathered));
    put(u"prooftree", spec(ArrayKind::gathered));

    EnvSpec equation = spec(ArrayKind::equation, u"c");
    equation.numbered = true;
    put(u"equation", equation);
    put(u"equation*", spec(ArrayKind::equation, u"c"));
    put(u"displaymath", spec(ArrayKind::equation, u"c"));
    put(u"math", spec(ArrayKind::equation));
    EnvSpec multline = spec(ArrayKind::multline);
    // Uses numberLast in place of numbered, which stays at its default for multline.
    multline.numberLast = true;
    put(u"multline", multline);
    put(u"multline*", spec(ArrayKind::multline));
    EnvSpec multlined = spec(ArrayKind::multline);
    multlined.optionalArgument = true;
    multlined.widthOption = true;
    put(u"multlined", multlined);
    put(u"CD", spec(ArrayKind::cd));
    put(u"tikzcd", spec(ArrayKind::cd));

    // Base of tabular*, tabularx and longtable. Those copies set envName to tabular, and the first
    // two also take a width argument.
    EnvSpec tabular = spec(ArrayKind::array);
    tabular.textCells = true;
    tabular.optionalArgument = true;
    tabular.argument = EnvArgument::columnSpec;
    tabular.positionOption = true;
    put(u"tabular", tabular);
    EnvSpec tabularStar = tabular;
    tabularStar.widthArgument = true;
    tabularStar.envName = QStringLiteral("tabular");
    put(u"tabular*", tabularStar);
    put(u"tabularx", tabularStar);
    EnvSpec longtable = tabular;
    longtable.envName = QStringLiteral("tabular");
    put(u"longtable", longtable);
    // Not derived from tabular: it has text cells but no column specification or options.
    EnvSpec minipage = spec(ArrayKind::array);
    minipage.textCells = true;
    put(u"minipage", minipage);
    // Lists are arrays of two columns, the first right-aligned for itemize and enumerate.
    // description is built anew because its first column is left-aligned.
    EnvSpec itemize = spec(ArrayKind::array, u"rl");
    itemize.listKind = ListKind::bullet;
    put(u"itemize", itemize);
    EnvSpec enumerate = itemize;
    enumerate.listKind = ListKind::number;
    put(u"enumerate", enumerate);
    EnvSpec description = spec(ArrayKind::array, u"ll");
    description.listKind = ListKind::description;
    put(u"description", description);
    return t;
}

}  // namespace

// Makes one column per character without checking the letter, and an empty list for empty input.
// The other three fields of each column stay unset.
ColumnList alignColumns(QStringView letters)
{
    ColumnList columns;
    for (QChar c : letters)
        columns.append(AlignColumn{QString(c), std::nullopt, std::nullopt, std::nullopt});
    return columns;
}

// The static is initialised on the first call, and C++ makes that happen once even with several
// threads. The reference stays valid until the program ends.
const OrderedTable<EnvSpec>& environments()
{
    static const OrderedTable<EnvSpec> table = build();
    return table;
}

}  // namespace orin
