#include "rill_markdown/box_layer.h"
#include "rill_markdown/bundled_fonts.h"
#include "rill_markdown/custom_views/code_field.h"
#include "orin_highlight/src/grammar/grammar.h"
#include "orin_highlight/src/theme/orin_theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QEventLoop>
#include <QHash>
#include <QTimer>
#include <gtest/gtest.h>

using namespace rill;

namespace {

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

CodeBlockStyle defaults() { return CodeBlockStyle().resolve(); }

} // namespace

TEST(CodeField, ChipLabelAndPlainCode)
{
    struct Case {
        const char* language;
        const char* chip;
    };
    for (const Case& c : {Case{"", "Code"}, Case{"  ", "Code"}, Case{"klingon", "klingon"}}) {
        CodeFieldBox field(c.language, "x = 1", true, defaults());
        EXPECT_EQ(field.labelText(), c.chip);
        const InlineSpans spans = field.highlightedCode();
        ASSERT_EQ(spans.size(), 1);
        const auto* plain = dynamic_cast<const TextSpan*>(spans[0].get());
        EXPECT_EQ(plain->text, u"x = 1");
        EXPECT_FALSE(plain->style);
    }
}

namespace {

// The colour of the span holding exactly `word` in a scheme of `brightness`, if any.
std::optional<QColor> colourOf(const InlineSpans& spans, const QString& word, Brightness brightness = Brightness::light)
{
    for (const InlineSpanPtr& s : spans) {
        const auto* t = dynamic_cast<const TextSpan*>(s.get());
        if (t && t->text == word && t->style && t->style->color)
            return t->style->color->resolve(ColorScheme::baseline(brightness));
    }
    return std::nullopt;
}

} // namespace

TEST(CodeField, HighlightsByLabelAndBrightness)
{
    CodeFieldBox python("Python3 ", "def f():\n    return 1", true, defaults());
    EXPECT_EQ(python.labelText(), u"Python3 ");
    EXPECT_EQ(colourOf(python.highlightedCode(), "def")->rgba(), 0xFFB0226Eu);
    EXPECT_EQ(colourOf(python.highlightedCode(), "def", Brightness::dark)->rgba(), 0xFFFF7AB6u);
    EXPECT_TRUE(grammarForLabel("shellscript"));
    EXPECT_EQ(grammarForLabel("shellscript"), grammarForLabel("bash"));
    EXPECT_EQ(grammarForLabel("py"), grammarForLabel("python"));
    EXPECT_FALSE(grammarForLabel("klingon"));
    CodeFieldBox off("python", "def f(): pass", false, defaults()); // highlighting switched off
    EXPECT_EQ(off.highlightedCode().size(), 1);

    // The most frequent glyph colour of the painted block is the keyword's.
    CodeFieldBox shown("python", "def f(x):\n    def g(): pass\n    def h(): pass\n    return def_count", true, defaults());
    const QImage image = renderToImage(shown, 300, {}, Qt::white);
    QHash<QRgb, int> counts;
    for (int y = int(shown.codeRect().top()); y < int(shown.codeRect().bottom()); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).lightness() < 200) // glyph ink, not the fill or its fringes
                ++counts[image.pixel(x, y)];
    QRgb best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (!best || it.value() > counts.value(best))
            best = it.key();
    EXPECT_EQ(best, 0xFFB0226Eu);
}

// The code's spans carry both themes' colours and one weight, slant and underline: a new
// theme repaints a code block, never lays it out again. That holds while the two code
// themes style the same scopes and differ in colours only.
TEST(CodeField, TheCodeThemesDifferInColoursOnly)
{
    const auto& light = orin::highlight::lightTheme().styles;
    const auto& dark = orin::highlight::darkTheme().styles;
    ASSERT_EQ(light.size(), dark.size());
    for (const auto& [scope, style] : light) {
        SCOPED_TRACE(scope.toStdString());
        ASSERT_TRUE(dark.count(scope));
        const orin::highlight::Style& other = dark.at(scope);
        EXPECT_EQ(style.bold, other.bold);
        EXPECT_EQ(style.italic, other.italic);
        EXPECT_EQ(style.underline, other.underline);
        EXPECT_EQ(bool(style.color), bool(other.color));
    }
}

TEST(CodeField, AFaultyGrammarGivesPlainCode)
{
    orin::highlight::Grammar broken;
    broken.name = QStringLiteral("broken");
    broken.rules = std::make_shared<const orin::highlight::Rules>(
        orin::highlight::Rules{std::make_shared<const orin::highlight::IncludeRule>(QStringLiteral("#nowhere"))});
    const InlineSpans spans = highlightCodeSpans("x = 1", &broken);
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(dynamic_cast<const TextSpan*>(spans[0].get())->text, u"x = 1");
}

TEST(CodeField, LongLinesScrollSideways)
{
    CodeFieldBox field("txt", QString(400, u'x') + "\nshort", false, defaults());
    field.layout(BoxConstraints::maxWidthOnly(300), {});
    EXPECT_EQ(field.size().width(), 300);
    EXPECT_GT(field.maxScrollOffset(), 100);
    const double oneLine = QFontMetricsF(QFont()).height();
    EXPECT_LT(field.codeRect().height(), 3 * oneLine + 10); // two lines, not wrapped
    EXPECT_TRUE(field.wheel({}, QPointF(-50, 0)));
    EXPECT_EQ(field.scrollOffset(), 50);
    // The header puts the copy button at the end.
    EXPECT_NEAR(field.copyButtonRect().right(), 300 - 8, 1e-9);
    EXPECT_EQ(field.copyButtonRect().size(), QSizeF(32, 32));
}

TEST(CodeField, CopyShowsCopiedForTwoSeconds)
{
    CodeFieldBox field("sh", "echo hi", true, defaults());
    field.layout(BoxConstraints::maxWidthOnly(300), {});
    const QPointF button = field.copyButtonRect().center();
    EXPECT_EQ(field.toolTip(button), u"Copy code");
    QGuiApplication::clipboard()->setText("before");
    EXPECT_TRUE(field.press(button));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"echo hi");
    EXPECT_TRUE(field.copied());
    EXPECT_EQ(field.copyButtonText(), u"Copied!");
    QGuiApplication::clipboard()->setText("meanwhile");
    field.press(button); // a second tap while "Copied!" shows writes nothing
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"meanwhile");
    wait(CodeFieldBox::kCopiedMilliseconds - 500);
    EXPECT_TRUE(field.copied());
    wait(800);
    EXPECT_FALSE(field.copied());
    EXPECT_EQ(field.toolTip(button), u"Copy code");

    // A box that is gone before the reset is never touched.
    auto gone = std::make_unique<CodeFieldBox>("sh", "x", true, defaults());
    gone->layout(BoxConstraints::maxWidthOnly(300), {});
    gone->copyCode();
    gone.reset();
    wait(CodeFieldBox::kCopiedMilliseconds + 200);
}

TEST(CodeField, PaintsItsBoxAndHeader)
{
    CodeFieldBox field("py", "print(1)", true, defaults());
    const QImage image = renderToImage(field, 300, {}, Qt::white);
    EXPECT_EQ(image.pixelColor(150, int(field.size().height()) - 4), QColor(0xF3, 0xED, 0xF7)); // surface-container fill
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white)); // rounded corner
}

// A 1 MB one-line block shows plain code at once; the highlighted spans come from a worker
// while the event loop runs, and the next layout shows them.
TEST(CodeField, LongCodeIsHighlightedOffTheInterfaceThread)
{
    QString code = QStringLiteral("x = [");
    while (code.size() < 1024 * 1024)
        code += QStringLiteral("\"aGVsbG8gd29ybGQ=\", 12, ");
    code += u']';
    CodeFieldBox field("python", code, true, defaults());
    renderToImage(field, 400, {}, Qt::white);
    const InlineSpans first = field.shownCode();
    ASSERT_EQ(first.size(), 1);
    EXPECT_FALSE(dynamic_cast<const TextSpan*>(first[0].get())->style);
    EXPECT_TRUE(field.highlighting());
    // Meanwhile a short block is highlighted in place, and a second long one on another
    // worker beside the first.
    CodeFieldBox small("python", "def f(): return 12", true, defaults());
    renderToImage(small, 400, {}, Qt::white);
    EXPECT_FALSE(small.highlighting());
    EXPECT_TRUE(colourOf(small.shownCode(), "def"));
    CodeFieldBox second("python", code, true, defaults());
    renderToImage(second, 400, {}, Qt::white);
    EXPECT_TRUE(second.highlighting());
    for (int i = 0; i < 600 && (field.highlighting() || second.highlighting()); ++i)
        wait(50);
    ASSERT_FALSE(field.highlighting());
    ASSERT_FALSE(second.highlighting());
    EXPECT_EQ(second.shownCode().size(), field.shownCode().size());
    EXPECT_GT(field.shownCode().size(), 1000);
    EXPECT_TRUE(colourOf(field.shownCode(), "12"));
}

// A tool that paints once gets the workers' results without running an event loop.
TEST(CodeField, FinishingHandsTheWorkersResultsOver)
{
    const QString code = QStringLiteral("def f(): return 12\n").repeated(int(CodeFieldBox::kHighlightInPlace / 19 + 1));
    CodeFieldBox field("python", code, true, defaults());
    renderToImage(field, 400, {}, Qt::white);
    ASSERT_TRUE(field.highlighting());
    finishCodeHighlights();
    EXPECT_FALSE(field.highlighting());
    EXPECT_TRUE(colourOf(field.shownCode(), "def"));
}

TEST(CodeField, PlainCodeIsCutAsAnyCodeIsCut)
{
    for (const int breaks : {0, 1, 63, 64, 65, 128, 200}) {
        for (const char* last : {"", "tail"}) {
            const QString code = QStringLiteral("line\n").repeated(breaks) + QString::fromLatin1(last);
            const QList<InlineSpanPtr> fast = codePiecesOf({textSpan(code)});
            TextStyle style;
            style.fontFamily = QString::fromLatin1(kCodeFontFamily);
            const QList<InlineSpanPtr> cut =
                splitAtLineBreaks(std::make_shared<const TextSpan>(std::nullopt, style, InlineSpans{textSpan(code)}),
                                  CodeFieldBox::kLinesPerPiece);
            ASSERT_EQ(fast.size(), cut.size()) << breaks << last;
            for (qsizetype k = 0; k < fast.size(); ++k) {
                EXPECT_EQ(plainText(*fast[k]), plainText(*cut[k])) << breaks << last << k;
                const auto* a = dynamic_cast<const TextSpan*>(fast[k].get());
                const auto* b = dynamic_cast<const TextSpan*>(cut[k].get());
                ASSERT_TRUE(a && b);
                EXPECT_TRUE(a->style == b->style);
                EXPECT_EQ(a->children.size(), b->children.size());
            }
        }
    }
}
