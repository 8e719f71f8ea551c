// The package converters (mhchem, siunitx, physics, derivative, xparse and the fallback
// layer) on inputs long and deep: the parse's work (WorkMeter: tokens read and produced,
// macros expanded, nodes made, the converters' own chunks) grows with the input and no
// faster, and the parse ends clean or with its limit's diagnostic. Counts, not times.
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/diagnostics/work_meter.h"

#include <gtest/gtest.h>

using namespace orin;

namespace {

struct Shape {
    const char* name;
    QString (*text)(int n); // about n code units
};

QString deepShape(const char* open, const char* inner, const char* close, int n)
{
    const QString o = QString::fromUtf8(open), c = QString::fromUtf8(close);
    const int levels = int(std::max<qsizetype>(1, n / (o.size() + c.size())));
    return o.repeated(levels) + QString::fromUtf8(inner) + c.repeated(levels);
}

QString longShape(const char* head, const char* item, const char* tail, int n)
{
    const QString i = QString::fromUtf8(item);
    return QString::fromUtf8(head) + i.repeated(std::max<qsizetype>(1, n / i.size())) + QString::fromUtf8(tail);
}

const Shape kShapes[] = {
    {"ce nested labels", [](int n) { return deepShape("\\ce{A->[", "x", "]B}", n); }},
    {"ce rows", [](int n) { return longShape("\\ce{", "A\\\\[", "}", n); }},
    {"ce split", [](int n) { return longShape("\\cesplit{{a}{b}}{", "ab", "}", n); }},
    {"ce split by many keys", [](int n) {
         QString keys;
         for (int i = 0; i < n / 40; ++i)
             keys += u'{' + QString(1 + i % 32, u'a') + QStringLiteral("b}{x}");
         return QStringLiteral("\\cesplit{") + keys + QStringLiteral("}{") + QString(n / 2, u'a') + u'}';
     }},
    {"pu units", [](int n) { return longShape("\\pu{", "m^2 ", "}", n); }},
    {"num digits", [](int n) { return longShape("\\num{", "1", "}", n); }},
    {"num braces", [](int n) { return deepShape("\\num{{", "1", "}}", n); }},
    {"si units", [](int n) { return longShape("\\si{", "\\meter", "}", n); }},
    {"si unit braces", [](int n) { return deepShape("\\si{{", "m", "}}", n); }},
    {"SI list", [](int n) { return longShape("\\SIlist{", "1;", "}{\\meter}", n); }},
    {"num product", [](int n) { return longShape("\\numproduct{", "1x", "1}", n); }},
    {"complex", [](int n) { return longShape("\\complexnum{", "1+", "1i}", n); }},
    {"qty nested", [](int n) { return deepShape("\\qty(", "x", ")", n); }},
    {"abs nested", [](int n) { return deepShape("\\abs{", "x", "}", n); }},
    {"pdv variables", [](int n) { return longShape("\\pdv{f}{", "x,", "y}", n); }},
    {"mqty cells", [](int n) { return longShape("\\mqty(", "a&b\\\\", ")", n); }},
    {"braket", [](int n) { return longShape("\\braket{", "a|", "b}", n); }},
    {"dv order", [](int n) { return longShape("\\dv[", "2", "]{f}{x}", n); }},
    {"comm nested", [](int n) { return deepShape("\\comm{", "a}{b", "}", n); }},
    {"matrix element", [](int n) { return longShape("\\mel{", "a", "}{b}{c}", n); }},
    {"odv variables", [](int n) { return longShape("\\odv{f}{", "x,", "y}", n); }},
    {"pdv orders", [](int n) { return longShape("\\pdv[order={", "n+", "1}]{f}{x}", n); }},
    {"odv nested", [](int n) { return deepShape("\\odv{", "f}{x", "}", n); }},
    {"xparse applied deep", [](int n) { return "\\NewDocumentCommand{\\f}{m}{{#1}}" + deepShape("\\f{", "x", "}", n); }},
    {"xparse optional deep", [](int n) { return "\\NewDocumentCommand{\\f}{o}{[#1]}" + deepShape("\\f[", "x", "]", n); }},
    {"xparse long spec", [](int n) { return longShape("\\NewDocumentCommand{\\f}{", "O{x}", "}{#1}\\f", n); }},
    {"fallback fractions", [](int n) { return deepShape("\\tfrac{", "1}{2", "}", n); }},
    {"fallback bold", [](int n) { return deepShape("\\bm{", "x", "}", n); }},
};

} // namespace

TEST(ConverterCost, LongAndDeepInputsCostTheirLength)
{
    ParseOptions options;
    options.extensions = {LatexExtension::mhchem, LatexExtension::siunitx, LatexExtension::physics};
    for (const Shape& shape : kShapes) {
        auto workOf = [&](int n) {
            const QString text = shape.text(n);
            const int64_t before = WorkMeter::total();
            const ParseResult result = parseLatex(text, options);
            EXPECT_TRUE(result.root()) << shape.name;
            return WorkMeter::total() - before;
        };
        const int64_t small = workOf(4000), large = workOf(16000);
        // Linear work: four times the input, at most about four times the work (a budget
        // reached caps it lower), and a bounded amount per code unit.
        EXPECT_LE(large, 5 * small + 10000) << shape.name;
        EXPECT_LE(large, 200 * 16000) << shape.name;
    }
}
