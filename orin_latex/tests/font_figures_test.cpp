// The embedded math fonts, DejaVu Sans, DejaVu Math TeX Gyre and the variable fixtures against
// the figures scripts/dump_font_figures.py took with fontTools.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/tests/font_test_bytes.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QTextStream>

#include <gtest/gtest.h>

#include <cmath>

namespace orin {
namespace {

// Returns one figure per line without the blank ones. If the file can't be opened, the test is
// marked failed but goes on with no lines, and the callers' counts then fail as well.
QStringList figureLines(const QString& name)
{
    QFile file(testing_support::testDataDir() + QStringLiteral("/data/fonts/") + name + QStringLiteral(".figures"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QString num(double v)
{
    // Values that would round to zero are written without a sign: -0.00003 would otherwise print
    // as "-0.0000" and change the digest of an outline that is the same to four places.
    if (std::fabs(v) < 0.00005) return QStringLiteral("0.0000");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", v + 0.0);
    return QString::fromLatin1(buffer);
}

// The outline in the digest's text form (see dump_font_figures.py).
QString outlineDigest(const GlyphPath& path)
{
    // Commands and numbers are joined by single spaces, then hashed. A change to the spacing, the
    // letters or the rounding alters the digests, so this form must stay in step with the script
    // that wrote the figures.
    QStringList parts;
    for (const PathCommand& command : path.commands()) {
        if (const auto* c = std::get_if<MoveTo>(&command)) parts << QStringLiteral("M ") + num(c->x) + u' ' + num(c->y);
        else if (const auto* c = std::get_if<LineTo>(&command)) parts << QStringLiteral("L ") + num(c->x) + u' ' + num(c->y);
        else if (const auto* c = std::get_if<QuadTo>(&command))
            parts << QStringList{u"Q"_qs, num(c->x1), num(c->y1), num(c->x), num(c->y)}.join(u' ');
        else if (const auto* c = std::get_if<CubicTo>(&command))
            parts << QStringList{u"C"_qs, num(c->x1), num(c->y1), num(c->x2), num(c->y2), num(c->x), num(c->y)}
                         .join(u' ');
        else parts << QStringLiteral("Z");
    }
    const QByteArray hash = QCryptographicHash::hash(parts.join(u' ').toUtf8(), QCryptographicHash::Sha256);
    // Sixteen hex digits keep the first 64 bits of the hash.
    return QString::fromLatin1(hash.toHex().left(16));
}

QList<int> ints(const QStringList& fields, qsizetype from)
{
    QList<int> out;
    for (qsizetype i = from; i < fields.size(); ++i) out << fields[i].toInt();
    return out;
}

// Flattens a construction into the field order of the figure lines: italic correction, variant
// count, a pair per variant, part count, then five numbers per part, the last being the extender
// flag as 0 or 1.
QList<int> constructionFigures(const GlyphConstruction& c)
{
    QList<int> out{c.italic, int(c.variants.size())};
    for (const GlyphVariant& v : c.variants) out << v.glyph << v.advance;
    out << int(c.parts.size());
    for (const GlyphPart& p : c.parts) out << p.glyph << p.startConnector << p.endConnector << p.fullAdvance << p.extender;
    return out;
}

// Parts flags beyond bit 0 are not kept: compare them as the extender bit.
QList<int> figureConstruction(QList<int> f)
{
    const int variants = f[1];
    // The part count follows the two leading numbers and the variant pairs. With 3 variants it is
    // at index 8, and the first part's flags are at 8 + 1 + 4 = 13.
    const qsizetype partsAt = 2 + 2 * variants;
    for (int p = 0; p < f[partsAt]; ++p) f[partsAt + 1 + 5 * p + 4] &= 1;
    return f;
}

// A "glyph GID ADVANCE XMIN YMIN XMAX YMAX DIGEST" line.
void checkGlyph(const OpenTypeFont& font, const QStringList& f)
{
    const int g = f[1].toInt();
    EXPECT_EQ(font.advance(g), f[2].toInt());
    const GlyphBounds& b = font.outline(g).bounds();
    EXPECT_NEAR(b.xMin, f[3].toDouble(), 1e-6);
    EXPECT_NEAR(b.yMin, f[4].toDouble(), 1e-6);
    EXPECT_NEAR(b.xMax, f[5].toDouble(), 1e-6);
    EXPECT_NEAR(b.yMax, f[6].toDouble(), 1e-6);
    // The bounds allow for rounding, but the digest must match exactly, so any coordinate that
    // differs at four places fails here.
    EXPECT_EQ(outlineDigest(font.outline(g)), f[7]);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void checkFigures(const MathFont& mathFont, const QString& name)
{
    const OpenTypeFont& font = mathFont.font();
    const MathTable& table = mathFont.table();
    // The font needs a GSUB table: the pointer is used without a check.
    const SubstitutionMap& ssty = font.gsub()->feature(QStringLiteral("ssty"));
    int glyphs = 0, sstyGlyphs = 0, italics = 0, accents = 0;
    // Counts the kern lines seen for each glyph, for comparison with the corners that the table
    // holds.
    QHash<int, int> kernCorners;
    for (const QString& line : figureLines(name)) {
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        const QString& kind = f[0];
        // Adds the figure line to failure messages; without it a mismatch would not show which
        // glyph it belongs to.
        SCOPED_TRACE(line.toStdString());
        if (kind == u"unitsPerEm") EXPECT_EQ(font.unitsPerEm(), f[1].toInt());
        else if (kind == u"glyphCount") EXPECT_EQ(font.glyphCount(), f[1].toInt());
        else if (kind == u"xHeight") EXPECT_EQ(font.xHeight(), f[1].toInt());
        else if (kind == u"minConnectorOverlap") EXPECT_EQ(table.minConnectorOverlap(), f[1].toInt());
        else if (kind == u"constant") EXPECT_EQ(table.constants()[f[1]], f[2].toInt());
        else if (kind == u"italic") {
            ++italics;
            EXPECT_EQ(table.italicsCorrection(f[1].toInt()), f[2].toInt());
        } else if (kind == u"accent") {
            ++accents;
            EXPECT_EQ(table.topAccentAttachment(f[1].toInt()), f[2].toInt());
        } else if (kind == u"glyph") {
            ++glyphs;
            checkGlyph(font, f);
        } else if (kind == u"vertical" || kind == u"horizontal") {
            const int g = f[1].toInt();
            const GlyphConstruction* c =
                kind == u"vertical" ? table.verticalConstruction(g) : table.horizontalConstruction(g);
            // A missing construction ends the whole check, since the next line dereferences it;
            // the counts after the loop are then not reached.
            ASSERT_TRUE(c);
            EXPECT_EQ(constructionFigures(*c), figureConstruction(ints(f, 2)));
        } else if (kind == u"kern") {
            const int g = f[1].toInt();
            const int corner = f[2].toInt();
            const int n = f[3].toInt();
            const MathKernInfo* info = table.kernInfo(g);
            ASSERT_TRUE(info);
            ++kernCorners[g];
            const std::optional<MathKern>& kern = info->corners[corner];
            ASSERT_TRUE(kern);
            // Fields from 4 on hold n heights and then the kerns. With n = 2 the heights are
            // fields 4 and 5, and the kerns run from 6 to the end of the line.
            EXPECT_EQ(kern->heights, ints(f, 4).mid(0, n));
            EXPECT_EQ(kern->kerns, ints(f, 4 + n));
        } else if (kind == u"ssty") {
            ++sstyGlyphs;
            EXPECT_EQ(ssty.value(f[1].toInt()), ints(f, 2));
        } else {
            // A kind without a branch fails, so a new kind of figure can't go unchecked.
            ADD_FAILURE() << "unknown figure";
        }
    }
    // The loop only shows that the listed figures are right. Comparing the totals shows that the
    // listing covers each glyph and each ssty entry.
    EXPECT_EQ(glyphs, font.glyphCount());
    EXPECT_EQ(sstyGlyphs, ssty.size());
    // Guards against a figures file that has lost both kinds of line, which would otherwise pass
    // unnoticed.
    EXPECT_GT(italics + accents, 0);
    for (auto it = kernCorners.cbegin(); it != kernCorners.cend(); ++it) {
        const MathKernInfo* info = table.kernInfo(it.key());
        // A corner present in the table but absent from the figures shows up here. Only glyphs
        // with at least one kern line are compared.
        EXPECT_EQ(it.value(), std::count_if(info->corners.begin(), info->corners.end(),
                                            [](const auto& k) { return k.has_value(); }));
    }
}

TEST(FontFigures, LatinModernMath)
{
    checkFigures(MathFont::latinModern(), QStringLiteral("latin_modern_math"));
}

TEST(FontFigures, StixTwoMath)
{
    checkFigures(MathFont::stixTwo(), QStringLiteral("stix_two_math"));
}

// These fonts come from the system, not from the test data, so the two DejaVu tests fail where
// they are not installed at this path.
const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/");

TEST(FontFigures, DejaVuMathTexGyre)
{
    const std::unique_ptr<MathFont> font = MathFont::fromBytes(fileBytes(kDejaVu + QStringLiteral("DejaVuMathTeXGyre.ttf")));
    checkFigures(*font, QStringLiteral("dejavu_math"));
}

TEST(FontFigures, DejaVuSans)
{
    // Parsed as a plain OpenType font with no math table, so only the header values and the glyph
    // lines are checked, and other kinds of line are passed over.
    const auto font = OpenTypeFont::parse(fileBytes(kDejaVu + QStringLiteral("DejaVuSans.ttf")));
    int glyphs = 0;
    for (const QString& line : figureLines(QStringLiteral("dejavu_sans"))) {
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        SCOPED_TRACE(line.toStdString());
        if (f[0] == u"unitsPerEm") EXPECT_EQ(font->unitsPerEm(), f[1].toInt());
        else if (f[0] == u"glyphCount") EXPECT_EQ(font->glyphCount(), f[1].toInt());
        else if (f[0] == u"glyph") ++glyphs, checkGlyph(*font, f);
    }
    EXPECT_EQ(glyphs, font->glyphCount());
}

// The outline's numbers in the figures' text form, with its command letters.
QStringList shapeFields(const GlyphPath& path)
{
    // Keeps each number as a field of its own instead of hashing them: the variable outlines are
    // compared with a tolerance, which a digest can't allow.
    QStringList parts;
    for (const PathCommand& command : path.commands()) {
        if (const auto* c = std::get_if<MoveTo>(&command)) parts << u"M"_qs << num(c->x) << num(c->y);
        else if (const auto* c = std::get_if<LineTo>(&command)) parts << u"L"_qs << num(c->x) << num(c->y);
        else if (const auto* c = std::get_if<QuadTo>(&command)) parts << u"Q"_qs << num(c->x1) << num(c->y1) << num(c->x) << num(c->y);
        else if (const auto* c = std::get_if<CubicTo>(&command))
            parts << u"C"_qs << num(c->x1) << num(c->y1) << num(c->x2) << num(c->y2) << num(c->x) << num(c->y);
        else parts << u"Z"_qs;
    }
    return parts;
}

// Each location block: x-height, every glyph's advance and outline, and the 'rvrn'
// substitutions. Outline numbers may differ by the figures' rounding to four places.
void checkVariableFigures(const QString& file, const QString& name)
{
    // The root must stay alive for the whole function, since `font` points either to it or to an
    // instance obtained from it.
    const auto root = OpenTypeFont::parse(test::fixture(file));
    const OpenTypeFont* font = root.get();
    int blocks = 0;
    QHash<int, int> rvrn;
    // Compares the substitutions collected for one location with those of the current font, then
    // clears them for the next. A font without GSUB passes only if no rvrn lines were listed.
    const auto checkRvrn = [&] {
        const GsubTable* gsub = font->gsub();
        QHash<int, int> actual;
        if (gsub)
            for (auto [g, subs] : gsub->feature(QStringLiteral("rvrn")).asKeyValueRange()) actual.insert(g, subs.value(0));
        EXPECT_EQ(actual, rvrn);
        rvrn.clear();
    };
    for (const QString& line : figureLines(name)) {
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        SCOPED_TRACE((name + QStringLiteral(": ") + line.left(80)).toStdString());
        if (f[0] == u"location") {
            // A location line ends the block before it, so the check has to run before `font`
            // changes. The first one has no block to end.
            if (blocks++) checkRvrn();
            UserCoordinates user;
            // Each field has the form axis=value, so "wght=900" becomes the key "wght" with the
            // value 900.
            for (qsizetype i = 1; i < f.size(); ++i) user.insert(f[i].section(u'=', 0, 0), f[i].section(u'=', 1).toDouble());
            font = &root->instance(user);
            // A location line without coordinates must give the root itself, not a copy.
            EXPECT_EQ(font == root.get(), user.isEmpty());
            // Asking again for the same coordinates must return the same object, so instances are
            // kept and not built anew.
            EXPECT_EQ(font, &root->instance(user));
        } else if (f[0] == u"xHeight") {
            EXPECT_EQ(font->xHeight(), f[1].toInt());
        } else if (f[0] == u"shape") {
            const int g = f[1].toInt();
            EXPECT_EQ(font->advance(g), f[2].toInt());
            const QStringList actual = shapeFields(font->outline(g));
            const QStringList expected = f.mid(3);
            // Sizes must match before the loop, which indexes both lists with one counter.
            ASSERT_EQ(actual.size(), expected.size());
            for (qsizetype i = 0; i < actual.size(); ++i) {
                // Command letters must be identical. A number starts with a digit or a minus sign,
                // so it takes the other branch and may differ by 0.002.
                if (actual[i].at(0).isLetter()) EXPECT_EQ(actual[i], expected[i]);
                else EXPECT_NEAR(actual[i].toDouble(), expected[i].toDouble(), 0.002) << i;
            }
        } else if (f[0] == u"rvrn") {
            rvrn.insert(f[1].toInt(), f[2].toInt());
        }
    }
    // No location line follows the last block, so its substitutions are checked here.
    checkRvrn();
    // Each figures file lists four locations; a shortened file would otherwise pass with fewer
    // checks.
    EXPECT_EQ(blocks, 4);
}

TEST(FontFigures, VariableTrueType)
{
    checkVariableFigures(QStringLiteral("variable_glyf.ttf"), QStringLiteral("variable_glyf"));
    // An instance whose feature variations select nothing shares its root's GSUB reader.
    const auto root = OpenTypeFont::parse(test::fixture(QStringLiteral("variable_glyf.ttf")));
    // A width of 75 triggers no substitution, so the reader is shared and the pointers are equal.
    // A weight of 900 does, so that instance needs a reader of its own.
    EXPECT_EQ(root->instance({{QStringLiteral("wdth"), 75}}).gsub(), root->gsub());
    EXPECT_NE(root->instance({{QStringLiteral("wght"), 900}}).gsub(), root->gsub());
}

TEST(FontFigures, VariableCff2)
{
    checkVariableFigures(QStringLiteral("variable_cff2.otf"), QStringLiteral("variable_cff2"));
}

}  // namespace
}  // namespace orin
