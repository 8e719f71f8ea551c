/*
 * Maps the names of switch commands to the font, style or size that they apply to the rest of a
 * row. Each table is a function-local static, built on the first call and handed out by const
 * reference, so callers share one copy. LatexParser::_beginSwitch searches them in turn, and that
 * order decides which meaning wins when a name stands in two tables.
 */
#include "orin_latex/src/parser/switch_tables.h"

namespace orin {
namespace {

OrderedTable<QString> textTable(std::initializer_list<std::pair<const char16_t*, const char16_t*>> rows)
{
    OrderedTable<QString> table;
    for (const auto& [name, value] : rows)
        table.put(QString::fromUtf16(name), QString::fromUtf16(value));
    return table;
}

}  // namespace

const OrderedTable<QString>& fontSwitches()
{
    static const OrderedTable<QString> table = textTable({
        {u"\\rm", u"mathrm"},         {u"\\sf", u"mathsf"},         {u"\\tt", u"mathtt"},
        {u"\\bf", u"mathbf"},         {u"\\it", u"mathit"},         {u"\\cal", u"mathcal"},
        {u"\\scr", u"mathscr"},       {u"\\bbFont", u"mathbb"},     {u"\\sl", u"textsl"},
        {u"\\sc", u"textsc"},         {u"\\mit", u"mathit"},        {u"\\boldmath", u"boldsymbol"},
        {u"\\unboldmath", u"mathnormal"}, {u"\\rmfamily", u"textrm"}, {u"\\sffamily", u"textsf"},
        {u"\\ttfamily", u"texttt"},   {u"\\bfseries", u"textbf"},   {u"\\mdseries", u"textmd"},
        {u"\\itshape", u"textit"},    {u"\\slshape", u"textsl"},    {u"\\upshape", u"textup"},
        {u"\\scshape", u"textsc"},    {u"\\normalfont", u"textnormal"}, {u"\\em", u"emph"},
    });
    return table;
}

// Searched before fontSwitches, and only in text mode, so there \bf means textbf while in math it
// means mathbf. Names without a row here, such as \cal, fall through to fontSwitches in both
// modes.
const OrderedTable<QString>& textFontSwitches()
{
    static const OrderedTable<QString> table = textTable({
        {u"\\rm", u"textrm"}, {u"\\sf", u"textsf"}, {u"\\tt", u"texttt"}, {u"\\bf", u"textbf"},
        {u"\\it", u"textit"}, {u"\\sl", u"textsl"}, {u"\\sc", u"textsc"},
    });
    return table;
}

const OrderedTable<MathStyle>& styleSwitches()
{
    static const OrderedTable<MathStyle> table = [] {
        OrderedTable<MathStyle> t;
        t.put(QStringLiteral("\\displaystyle"), MathStyle::display);
        t.put(QStringLiteral("\\textstyle"), MathStyle::text);
        t.put(QStringLiteral("\\scriptstyle"), MathStyle::script);
        t.put(QStringLiteral("\\scriptscriptstyle"), MathStyle::scriptScript);
        return t;
    }();
    return table;
}

const OrderedTable<int>& sizeSwitches()
{
    static const OrderedTable<int> table = [] {
        OrderedTable<int> t;
        // The number comes from the position in the list, so \normalsize is 6. Inserting a name
        // anywhere but at the end renumbers all that follow.
        int size = 1;
        for (const char16_t* name : {u"\\tiny", u"\\sixptsize", u"\\scriptsize", u"\\footnotesize", u"\\small",
                                     u"\\normalsize", u"\\large", u"\\Large", u"\\LARGE", u"\\huge", u"\\Huge"})
            t.put(QString::fromUtf16(name), size++);
        return t;
    }();
    return table;
}

}  // namespace orin
