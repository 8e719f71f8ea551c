// texprobe layout: prints, all lengths in em with three decimals,
//   box w= h= d=                      the root box
//   the tree, two spaces a level ([n] past 40 levels):
//     KIND [s,e) w= h= d=             a node laid out (KIND as the tree dump names it) or a row;
//                                     "number" and "word" for the digits and complex-script
//                                     letters the layout groups into one atom
//     CLASS KIND [s,e) w= h= d=       an atom of the row above, with its class (ord, bin, ...)
//     glue KIND [s,e) w= h= d=        material outside atom spacing (spaces, text in text mode)
//     space W                         inter-atom spacing
//   items:                            one item a line, each followed by [s,e) of its node and
//                                     island=N and color=#AARRGGBB when set:
//     glyph lm|stix #GID U+XXXX x= y= size=     (U+XXXX when the font's cmap names the glyph)
//     text "T" FONT x= y= size= w=
//     path [fill] [stroke=W] COMMANDS           (M x,y L x,y Q x1,y1 x,y C ... Z)
//     rect x= y= w= h=
//     line x1= y1= x2= y2= thickness= [dashed]
//     image "SRC" x= y= w= h= [alt="ALT"]
//   numbers:
//     number left|right y=             then its items, indented
#include "orin_latex/tools/texprobe/layout_probe.h"

#include "orin_latex/orin_latex.h"
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "support/stack_guard.h"

#include <unordered_map>

namespace orin::probe {
namespace {

QString num(double v) { return lengthText(v); }

// Upper-case hexadecimal with at least `digits` digits.
QString hex(uint value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

QString indent(int depth)
{
    return depth > 40 ? QStringLiteral("[%1] ").arg(depth) : QString(depth * 2, u' ');
}

QString fontName(const MathFont* font)
{
    if (font == &MathFont::stixTwo())
        return QStringLiteral("stix");
    return font == &MathFont::latinModern() ? QStringLiteral("lm") : QStringLiteral("font");
}

// The smallest code point the font maps to the glyph, or 0.
uint codePointOf(const MathFont& font, int glyph)
{
    static std::unordered_map<const MathFont*, std::unordered_map<int, uint>> reverse;
    auto [it, added] = reverse.try_emplace(&font);
    if (added) {
        for (uint cp = 0x10FFFF; cp > 0; --cp) {
            if (const int g = font.glyph(cp))
                it->second[g] = cp;
        }
    }
    const auto found = it->second.find(glyph);
    return found == it->second.end() ? 0 : found->second;
}

QString commandText(const PathCommand& command)
{
    return std::visit(
        [](const auto& c) -> QString {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, MoveTo>)
                return QStringLiteral("M%1,%2").arg(num(c.x), num(c.y));
            else if constexpr (std::is_same_v<T, LineTo>)
                return QStringLiteral("L%1,%2").arg(num(c.x), num(c.y));
            else if constexpr (std::is_same_v<T, QuadTo>)
                return QStringLiteral("Q%1,%2 %3,%4").arg(num(c.x1), num(c.y1), num(c.x), num(c.y));
            else if constexpr (std::is_same_v<T, CubicTo>)
                return QStringLiteral("C%1,%2 %3,%4 %5,%6")
                    .arg(num(c.x1), num(c.y1), num(c.x2), num(c.y2), num(c.x), num(c.y));
            else
                return QStringLiteral("Z");
        },
        command);
}

QString shapeText(const ItemShape& shape)
{
    if (const auto* g = std::get_if<GlyphItem>(&shape)) {
        QString text = QStringLiteral("glyph %1 #%2").arg(fontName(g->font)).arg(g->glyph);
        if (const uint cp = g->font ? codePointOf(*g->font, g->glyph) : 0)
            text += QStringLiteral(" U+") + hex(cp, 4);
        return text + QStringLiteral(" x=%1 y=%2 size=%3").arg(num(g->x), num(g->y), num(g->size));
    }
    if (const auto* t = std::get_if<TextItem>(&shape)) {
        return QStringLiteral("text %1 %2 x=%3 y=%4 size=%5 w=%6")
            .arg(MathNode::_quote(t->text), t->font.toString(), num(t->x), num(t->y), num(t->size), num(t->width));
    }
    if (const auto* p = std::get_if<PathItem>(&shape)) {
        QString text = QStringLiteral("path");
        if (p->fill)
            text += QStringLiteral(" fill");
        if (p->strokeWidth)
            text += QStringLiteral(" stroke=") + num(*p->strokeWidth);
        for (const PathCommand& c : p->commands)
            text += u' ' + commandText(c);
        return text;
    }
    if (const auto* r = std::get_if<RectItem>(&shape))
        return QStringLiteral("rect x=%1 y=%2 w=%3 h=%4").arg(num(r->x), num(r->y), num(r->width), num(r->height));
    if (const auto* l = std::get_if<LineItem>(&shape)) {
        return QStringLiteral("line x1=%1 y1=%2 x2=%3 y2=%4 thickness=%5%6")
            .arg(num(l->x1), num(l->y1), num(l->x2), num(l->y2), num(l->thickness),
                 l->dashed ? QStringLiteral(" dashed") : QString());
    }
    const auto& i = std::get<ImageItem>(shape);
    QString text = QStringLiteral("image %1 x=%2 y=%3 w=%4 h=%5")
                       .arg(MathNode::_quote(i.src), num(i.x), num(i.y), num(i.width), num(i.height));
    if (i.alt)
        text += QStringLiteral(" alt=") + MathNode::_quote(*i.alt);
    return text;
}

QString itemLine(const DisplayItem& item)
{
    QString line = shapeText(item.shape) + QStringLiteral(" [%1,%2)").arg(item.info.span.start).arg(item.info.span.end);
    if (item.info.island)
        line += QStringLiteral(" island=%1").arg(*item.info.island);
    if (item.color)
        line += QStringLiteral(" color=#") + hex(item.color->argb, 8);
    return line;
}

QString recordLine(const LayoutTrace::Record& r)
{
    return QStringLiteral("%1 [%2,%3) w=%4 h=%5 d=%6")
        .arg(r.kind)
        .arg(r.span.start)
        .arg(r.span.end)
        .arg(num(r.width), num(r.height), num(r.depth));
}

class TreePrinter {
public:
    explicit TreePrinter(const LayoutTrace& trace) : _trace(trace), _printed(trace.records().size(), false) {}

    QString print()
    {
        for (int root : _trace.roots())
            record(root, 0, QString());
        return _out;
    }

private:
    void record(int id, int depth, const QString& label)
    {
        // A trace deeper than the stack allows ends with a diagnostic where the guard stops it.
        if (support::stackLow()) {
            if (!_cut)
                _out += indent(depth) + QStringLiteral("error: the trace is deeper than the stack allows; the records below are left out\n");
            _cut = true;
            return;
        }
        _printed[size_t(id)] = true;
        const LayoutTrace::Record& r = _trace.records()[size_t(id)];
        _out += indent(depth) + (label.isEmpty() ? QString() : label + u' ') + recordLine(r) + u'\n';
        for (const LayoutTrace::Entry& e : r.entries) {
            if (e.record >= 0 && !_printed[size_t(e.record)])
                record(e.record, depth + 1, e.label);
            else
                _out += indent(depth + 1) + e.label + u' ' + num(e.width) + u'\n';
        }
        for (int child : r.children) {
            if (!_printed[size_t(child)])
                record(child, depth + 1, QString());
        }
    }

    const LayoutTrace& _trace;
    std::vector<bool> _printed;
    QString _out;
    bool _cut = false;
};

}  // namespace

QString layoutProbe(const QString& text, const QStringList& flags)
{
    LayoutOptions options;
    options.displayMode = flags.contains(u"--display");
    const MathFont& font = flags.contains(u"--font=stix") ? MathFont::stixTwo() : MathFont::latinModern();
    LayoutEngine engine(parseLatex(text), options, std::make_shared<FixedShaper>(), font);
    LayoutTrace trace;
    engine.setTrace(&trace);
    const std::shared_ptr<const MathLayout> layout = engine.unbroken();
    const Box& box = layout->box();
    QString out = QStringLiteral("box w=%1 h=%2 d=%3\n").arg(num(box.width()), num(box.height()), num(box.depth()));
    out += TreePrinter(trace).print();
    out += QStringLiteral("items:\n");
    for (const DisplayItem& item : *layout->items())
        out += itemLine(item) + u'\n';
    out += QStringLiteral("numbers:\n");
    for (const EquationNumber& n : layout->numbers()) {
        out += QStringLiteral("number %1 y=%2\n").arg(n.left ? QStringLiteral("left") : QStringLiteral("right"), num(n.y));
        for (const DisplayItem& item : *n.box.items())
            out += QStringLiteral("  ") + itemLine(item) + u'\n';
    }
    return out;
}

QString layoutProbeHelp()
{
    return QStringLiteral(
        "[--display] [--font=lm|stix]: the layout in em, three decimals (shaper: 0.5 em a code point,\n"
        "      ascent 0.7, descent 0.2):\n"
        "      box w= h= d=                  the root box\n"
        "      KIND [s,e) w= h= d=           a node or row, two spaces a level ([n] past 40 levels);\n"
        "                                    number, word: digits or complex-script letters as one atom\n"
        "      CLASS KIND ...                an atom of the row above with its class (ord, bin, ...)\n"
        "      glue KIND ... | space W       material outside atom spacing; inter-atom space\n"
        "      items:                        one a line, then [s,e), island=N, color=#AARRGGBB when set:\n"
        "        glyph lm|stix #GID U+XXXX x= y= size=   text \"T\" FONT x= y= size= w=\n"
        "        path [fill] [stroke=W] M.. L.. Q.. C.. Z   rect x= y= w= h=\n"
        "        line x1= y1= x2= y2= thickness= [dashed]   image \"SRC\" x= y= w= h= [alt=\"A\"]\n"
        "      numbers:                      number left|right y= and its items, indented");
}

}  // namespace orin::probe
