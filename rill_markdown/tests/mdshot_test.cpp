#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs mdshot on `markdown` with `args` before the files; the image, or a null one.
QImage shot(const QByteArray& markdown, QStringList args)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.md"), out = dir.filePath("out.png");
    QFile file(in);
    file.open(QIODevice::WriteOnly);
    file.write(markdown);
    file.close();
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/mdshot"), args << in << out);
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        return {};
    return QImage(out);
}

// The most frequent colour of the image other than the background (its top-left pixel).
QRgb mostFrequentInk(const QImage& image)
{
    const QRgb background = image.pixel(0, 0);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background)
                ++counts[image.pixel(x, y)];
        }
    }
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best & 0xFFFFFF;
}

} // namespace

TEST(Mdshot, LinkColourAndHover)
{
    const QImage plain = shot("[here](http://e.com)\n", {"--width", "300"});
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.width(), 300);
    EXPECT_EQ(mostFrequentInk(plain), 0x2196F3u);
    const QImage hovered = shot("[here](http://e.com)\n", {"--width", "300", "--hover-at", "10,8"});
    EXPECT_EQ(mostFrequentInk(hovered), 0xF44336u);
    // A label of several styled pieces turns red piece by piece; no blue is left.
    const QImage pieces = shot("[he**re** *x*](http://e.com)\n", {"--width", "300", "--hover-at", "10,8"});
    EXPECT_EQ(mostFrequentInk(pieces), 0xF44336u);
    bool blue = false;
    for (int y = 0; y < pieces.height(); ++y)
        for (int x = 0; x < pieces.width(); ++x)
            blue = blue || (pieces.pixel(x, y) & 0xFFFFFF) == 0x2196F3u;
    EXPECT_FALSE(blue);
}

TEST(Mdshot, DarkScaledAndBadInput)
{
    const QImage light = shot("text\n", {"--width", "200"});
    const QImage dark = shot("text\n", {"--width", "200", "--dark", "--scale", "2"});
    ASSERT_FALSE(dark.isNull());
    EXPECT_LT(QColor(dark.pixel(0, 0)).lightness(), 60);
    EXPECT_GT(dark.height(), light.height() * 1.6);
    EXPECT_TRUE(shot("text\n", {"--width", "zero"}).isNull());
}


// The box of the pixels that differ from the corner's.
QRect inkBox(const QImage& image)
{
    const QRgb paper = image.pixel(0, 0);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < qGray(paper) - 96)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(Mdshot, FormulasGrowWithTheTextScaleOnce)
{
    // Inline and display, at the top level and nested in lists (whose indents do not grow:
    // there only the height, which the formula fills, is compared).
    const struct {
        const char* text;
        bool whole;
    } cases[] = {{"\\(x^2\\) a\n", true},
                 {"\\[x^2\\]\n", true},
                 {"- a\n\n  \\[x^2\\]\n", false},
                 {"1. \\(\\frac{1}{2}\\)\n", false}};
    for (const auto& c : cases) {
        const QRect one = inkBox(shot(c.text, {"--width", "400"}));
        const QRect larger = inkBox(shot(c.text, {"--width", "400", "--scale", "1.5"}));
        ASSERT_FALSE(one.isEmpty()) << c.text;
        EXPECT_NEAR(double(larger.height()) / one.height(), 1.5, 0.1) << c.text;
        if (c.whole) {
            EXPECT_NEAR(double(larger.width()) / one.width(), 1.5, 0.15) << c.text;
        }
    }
}

TEST(Mdshot, SelectAllPrintsTheTextWithEachFormulasSource)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.md");
    QFile file(in);
    file.open(QIODevice::WriteOnly);
    file.write("a \\(x^2\\) b\n\n| cell |\n|---|\n| 1 |\n\n```\ncode\n```\n");
    file.close();
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/mdshot"),
            {"--select-all", in, dir.filePath("out.png")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), "a x^2 b\ncell\n1\ncode\n");
    EXPECT_FALSE(QImage(dir.filePath("out.png")).isNull());
}

TEST(Mdshot, DrawsDownToItsHeightLimitAndRefusesTooLargeFiles)
{
    // Thousands of paragraphs: far taller than the 16384 pixels an image may have.
    const QImage tall = shot(QByteArray("para\n\n").repeated(4000), {"--width", "200"});
    ASSERT_FALSE(tall.isNull());
    EXPECT_EQ(tall.height(), 16384);
    EXPECT_TRUE(shot(QByteArray(16 * 1024 * 1024 + 1, 'a'), {"--width", "200"}).isNull());
}
