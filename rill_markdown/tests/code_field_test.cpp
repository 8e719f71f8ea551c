#include "rill_markdown/boxes/box_host.h"
#include "rill_markdown/custom_views/code_field.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QEventLoop>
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

CodeBlockStyle defaults() { return CodeBlockStyle().resolve(ColorScheme::baseline(Brightness::light)); }

} // namespace

TEST(CodeField, ChipLabelAndPlainCode)
{
    struct Case {
        const char* language;
        const char* chip;
    };
    for (const Case& c : {Case{"", "Code"}, Case{"  ", "Code"}, Case{"klingon", "klingon"}, Case{"Python3 ", "Python3 "}}) {
        CodeFieldBox field(c.language, "x = 1", true, defaults());
        EXPECT_EQ(field.labelText(), c.chip);
        const InlineSpans spans = field.highlightedCode();
        ASSERT_EQ(spans.size(), 1);
        const auto* plain = dynamic_cast<const TextSpan*>(spans[0].get());
        EXPECT_EQ(plain->text, u"x = 1");
        EXPECT_FALSE(plain->style);
    }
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
