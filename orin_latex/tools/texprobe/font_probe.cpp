// texprobe font lm|stix|FILE QUERY. Queries and their lines:
//   info                 family NAME, unitsPerEm N, glyphCount N, xHeight EM, minConnectorOverlap EM
//   constants            NAME VALUE for each of the 56 MATH constants (em, or a fraction)
//   constant NAME        VALUE
//   glyph U+XXXX|#GID    glyph GID, advance UNITS, bounds XMIN YMIN XMAX YMAX (font units),
//                        metrics ADVANCE HEIGHT DEPTH INKLEFT INKRIGHT ITALIC TOPACCENT (em)
//   stretch U+XXXX       vertical|horizontal variants G:SIZE…, parts G:START:END:FULL:EXTENDER…,
//                        italic EM (em), or "vertical none"
//   ssty U+XXXX          level1 GID, level2 GID
//   outline #GID         one path command per line (font units, y upward)
// Errors (FontFormatException, unknown constant, bad query) go to stderr with exit code 1.
#include "orin_latex/tools/texprobe/font_probe.h"

#include "orin_latex/src/font/math_font.h"
#include "support/number_text.h"

#include <QtCore/QFile>

#include <cstdio>
#include <stdexcept>

namespace orin::probe {

namespace {

// One number format for all fractional output, so the lines of different queries can be compared
// as text.
QString n(double v)
{
    return support::numberToString(v);
}

// Turns a glyph argument into an index that is known to lie inside the font. Queries that take a
// glyph go through here before they touch outlines, metrics or variants.
int glyphOf(const MathFont& font, const QString& spec)
{
    bool ok = false;
    int value = -1;
    // U+ is read as hexadecimal and mapped through the font's characters, while # is a decimal
    // glyph index used as it stands. When the digits don't parse, ok becomes false and the looked
    // up value is thrown away below.
    if (spec.startsWith(QStringLiteral("U+"))) value = font.glyph(spec.mid(2).toUInt(&ok, 16));
    else if (spec.startsWith(u'#')) value = spec.mid(1).toInt(&ok);
    // Also reached when the argument has neither prefix, since ok then keeps its initial false.
    if (!ok) throw std::invalid_argument("expected U+XXXX or #GID");
    const int count = font.font().glyphCount();
    // Valid indices run from 0 to count - 1. This is what stops #-1, which parses as a number, and
    // an index equal to the glyph count.
    if (value < 0 || value >= count)
        throw FontFormatException(QStringLiteral("Glyph %1 is outside the font (%2 glyphs)").arg(value).arg(count));
    return value;
}

// Gives three lines for a direction in which the glyph can stretch, or a single "none" line. Each
// line repeats the direction, so the vertical and horizontal output can simply be joined.
QString stretchLines(const char* direction, const std::optional<StretchInfo>& s)
{
    const QString d = QString::fromLatin1(direction);
    if (!s) return d + QStringLiteral(" none\n");
    QStringList variants, parts;
    for (const auto& [g, size] : s->variants) variants << QString::number(g) + u':' + n(size);
    // The fields of one part are joined with colons and the parts with spaces; the last field is 1
    // for a piece that may be repeated and 0 for a fixed one.
    for (const StretchPart& p : s->parts)
        parts << QStringList{QString::number(p.glyph), n(p.startConnector), n(p.endConnector), n(p.fullAdvance),
                             p.extender ? QStringLiteral("1") : QStringLiteral("0")}
                     .join(u':');
    return d + QStringLiteral(" variants ") + variants.join(u' ') + u'\n' + d + QStringLiteral(" parts ") + parts.join(u' ') + u'\n' + d
         + QStringLiteral(" italic ") + n(s->italic) + u'\n';
}

// Builds the complete answer as text and reports problems by throwing. q must hold at least the
// query name, which runFontProbe ensures by checking its argument count.
QString query(const MathFont& font, const QStringList& q)
{
    const QString& what = q[0];
    // value() returns an empty string when there is no argument, so info and constants can be
    // asked without one.
    const QString arg = q.value(1);
    QString out;
    if (what == QStringLiteral("info")) {
        // A font without a family name still gets its line, with the word null.
        out += QStringLiteral("family ") + font.font().familyName().value_or(QStringLiteral("null")) + u'\n';
        out += QStringLiteral("unitsPerEm ") + QString::number(font.unitsPerEm()) + u'\n';
        out += QStringLiteral("glyphCount ") + QString::number(font.font().glyphCount()) + u'\n';
        out += QStringLiteral("xHeight ") + n(font.xHeight()) + u'\n';
        out += QStringLiteral("minConnectorOverlap ") + n(font.minConnectorOverlap()) + u'\n';
    } else if (what == QStringLiteral("constants")) {
        for (const char* name : MathConstants::names())
            out += QString::fromLatin1(name) + u' ' + n(font.constant(QString::fromLatin1(name))) + u'\n';
    } else if (what == QStringLiteral("constant") && q.size() == 2) {
        out = n(font.constant(arg)) + u'\n';
    } else if (what == QStringLiteral("glyph") && q.size() == 2) {
        // Resolved first, so a bad argument throws before the font is asked for an outline or
        // metrics.
        const int g = glyphOf(font, arg);
        const GlyphBounds& b = font.outline(g).bounds();
        const GlyphMetrics& m = font.metrics(g);
        out += QStringLiteral("glyph ") + QString::number(g) + u'\n';
        out += QStringLiteral("advance ") + QString::number(font.font().advance(g)) + u'\n';
        out += QStringLiteral("bounds ") + QStringList{n(b.xMin), n(b.yMin), n(b.xMax), n(b.yMax)}.join(u' ') + u'\n';
        out += QStringLiteral("metrics ")
             + QStringList{n(m.advance), n(m.height), n(m.depth), n(m.inkLeft), n(m.inkRight), n(m.italic),
                           n(m.topAccent)}
                   .join(u' ')
             + u'\n';
    } else if (what == QStringLiteral("stretch") && q.size() == 2) {
        const int g = glyphOf(font, arg);
        // Both directions are printed in this fixed order, even if the glyph stretches in one or
        // in neither.
        out = stretchLines("vertical", font.verticalStretch(g)) + stretchLines("horizontal", font.horizontalStretch(g));
    } else if (what == QStringLiteral("ssty") && q.size() == 2) {
        const int g = glyphOf(font, arg);
        out = QStringLiteral("level1 ") + QString::number(font.scriptVariant(g, 1)) + QStringLiteral("\nlevel2 ")
            + QString::number(font.scriptVariant(g, 2)) + u'\n';
    } else if (what == QStringLiteral("outline") && q.size() == 2) {
        // A glyph without path commands gives empty output and is not an error.
        for (const PathCommand& c : font.outline(glyphOf(font, arg)).commands()) out += pathCommandText(c) + u'\n';
    } else {
        throw std::invalid_argument("unknown font query");
    }
    return out;
}

// The caller owns the returned font. A file that can't be opened is reported here, before any
// attempt to interpret its bytes.
std::unique_ptr<MathFont> openFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::invalid_argument("cannot read the font file");
    return MathFont::fromBytes(OpenTypeFont::readFile(file));
}

}  // namespace

// Expects the font in args[0], the query name in args[1] and its argument, if any, after that.
// Returns 0 on success, 1 when opening the font or answering the query throws, and 2 when there
// are too few arguments.
int runFontProbe(const QStringList& args)
{
    if (args.size() < 2) {
        std::fputs("usage: texprobe font lm|stix|FILE info|constants|constant NAME|glyph U+XXXX|#GID|"
                   "stretch U+XXXX|ssty U+XXXX|outline #GID\n",
                   stderr);
        return 2;
    }
    try {
        // Holds a font loaded from a file until the query is done. It is declared outside the
        // choice below because font is a plain pointer and would dangle if the owner ended with
        // its branch. For the two built-in fonts it stays empty.
        std::unique_ptr<MathFont> own;
        const MathFont* font = nullptr;
        if (args[0] == QStringLiteral("lm")) font = &MathFont::latinModern();
        else if (args[0] == QStringLiteral("stix")) font = &MathFont::stixTwo();
        else font = (own = openFile(args[0])).get();
        // query returns its whole text before anything is written, so if it throws halfway, stdout
        // stays empty and only the message on stderr appears.
        std::fputs(query(*font, args.mid(1)).toUtf8().constData(), stdout);
        return 0;
    } catch (const FontFormatException& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    // Reached from either handler once its message has been printed.
    return 1;
}

}  // namespace orin::probe
