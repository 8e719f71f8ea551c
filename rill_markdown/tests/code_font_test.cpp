// The bundled code font draws code without ligatures: ">=", "->" and the like keep one
// glyph per character, the same glyphs the characters have alone.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/bundled_fonts.h"

#include <QFontInfo>
#include <QRawFont>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

QList<quint32> shapedGlyphs(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    for (const QGlyphRun& run : layout.glyphRuns())
        glyphs += run.glyphIndexes();
    return glyphs;
}

} // namespace

TEST(CodeFont, KeepsOneGlyphPerCharacter)
{
    QFont font(rill::resolveFontFamily(QString::fromLatin1(rill::kCodeFontFamily)));
    font.setPixelSize(14);
    EXPECT_EQ(QFontInfo(font).family(), u"JetBrains Mono NL");
    const QRawFont raw = QRawFont::fromFont(font);
    for (const char* text : {"->", ">=", "!=", "==", "=>", "<=", "::", "//", "www", "|>"}) {
        const QString s = QString::fromLatin1(text);
        EXPECT_EQ(shapedGlyphs(font, s), raw.glyphIndexesForString(s)) << text;
    }
}
