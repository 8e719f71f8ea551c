#include "rill_markdown/custom_views/code_field.h"
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"
#include "rill_markdown/segment_stack_box.h"

#include "boxes/selection_area.h"
#include "boxes/text_stretch.h"
#include "orin_latex_view/src/render_math.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <gtest/gtest.h>

using namespace rill;

namespace {

// A markdown view in a selection area, laid out and painted once at `width`.
struct SelectionFixture {
    explicit SelectionFixture(const QString& source, int width = 420)
        : view(new RillMarkdown(source)), area(view)
    {
        area.resize(width, view->heightForWidth(width));
        area.grab();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent e(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(view, &e);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&area, &e);
    }

    RillMarkdown* view;
    boxes::SelectionArea area;
};

} // namespace

TEST(SelectionArea, ADragOverAFormulaCopiesItsSource)
{
    SelectionFixture f(QStringLiteral("a \\(x^2\\) b"));
    const double middle = f.view->height() / 2.0;
    f.mouse(QEvent::MouseMove, QPointF(3, middle), Qt::NoButton);
    EXPECT_EQ(f.view->cursor().shape(), Qt::IBeamCursor); // text, inside the area
    f.mouse(QEvent::MouseButtonPress, QPointF(0, middle));
    f.mouse(QEvent::MouseMove, QPointF(200, middle));
    f.mouse(QEvent::MouseButtonRelease, QPointF(200, middle), Qt::NoButton);
    EXPECT_EQ(f.area.selectedText(), "a x^2 b");

    // Copied through the clipboard; Escape clears, and an empty copy leaves the clipboard alone.
    f.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a x^2 b");
    f.key(Qt::Key_Escape);
    EXPECT_TRUE(f.area.selectedText().isEmpty());
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    EXPECT_FALSE(f.area.copy());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST(SelectionArea, SelectAllTakesEveryPartInOrderWithLineFeeds)
{
    SelectionFixture two(QStringLiteral("first \\(x\\) one\n\nsecond \\(y\\) two"));
    two.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(two.area.selectedText(), "first x one\nsecond y two");
    // The end is held by the last part: Shift+Left takes its last character back.
    two.key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(two.area.selectedText(), "first x one\nsecond y tw");

    // Text in a table cell and in a code block is selectable too, in layout order.
    SelectionFixture blocks(QStringLiteral("intro\n\n| head | more |\n|---|---|\n| cell | x |\n\n```\ncode line\n```"));
    blocks.area.selectAll();
    EXPECT_EQ(blocks.area.selectedText(), "intro\nhead\tmore\ncell\tx\ncode line");
}

TEST(SelectionArea, AParagraphOfManyLinesCopiesAndStacksAsOne)
{
    // Laid out in pieces of a few lines: the copy and the height are the whole paragraph's.
    auto source = [](int lines) {
        QStringList out;
        for (int i = 0; i < lines; ++i)
            out << QStringLiteral("line %1 *em* `c`").arg(i);
        return out.join(u'\n');
    };
    SelectionFixture many(source(256));
    many.area.selectAll();
    EXPECT_EQ(many.area.selectedText(), source(256).remove(u'*').remove(u'`'));
    SelectionFixture few(source(32));
    EXPECT_NEAR(many.view->height(), 8 * few.view->height(), 8);
}

TEST(SelectionArea, ALongCodeBlockCopiesWholeAndKeepsItsSelectionWhenHighlighted)
{
    // Highlighted by a worker, laid out in pieces of a few lines.
    QStringList lines;
    for (int i = 0; lines.join(u'\n').size() <= CodeFieldBox::kHighlightInPlace; ++i)
        lines << QStringLiteral("def f%1(): return %1").arg(i);
    const QString code = lines.join(u'\n');
    SelectionFixture f(QStringLiteral("```python\n") + code + QStringLiteral("\n```"));
    f.area.selectAll();
    EXPECT_EQ(f.area.selectedText(), code);
    const int plainHeight = f.view->height();
    finishCodeHighlights();
    f.area.resize(420, f.view->heightForWidth(420));
    f.area.grab();
    EXPECT_EQ(f.area.selectedText(), code);
    EXPECT_EQ(f.view->height(), plainHeight);
}

TEST(SelectionArea, ACopyIsJoinedByStructureNotByWidth)
{
    // Cells by tabs (an empty one keeps its place), rows and items by line feeds, a space
    // after a list marker, nothing around a formula inside its paragraph.
    struct Case {
        const char* source;
        const char* copied;
    };
    for (const Case& c : {Case{"| Feature | Status | Notes |\n|---|---|---|\n| a |  | c |", "Feature\tStatus\tNotes\na\t\tc"},
                          Case{"1. one\n2. two", "1. one\n2. two"},
                          Case{"- one\n- two", "one\ntwo"},
                          Case{"text \\(x\\)\\(y\\), more", "text xy, more"}}) {
        SelectionFixture f(QString::fromUtf8(c.source));
        f.area.selectAll();
        EXPECT_EQ(f.area.selectedText(), QString::fromUtf8(c.copied)) << c.source;
    }
    // A paragraph whose formulas wrap onto new lines copies the same at every width.
    const QString wrapped = QStringLiteral("Energy \\(E = mc^2\\) and momentum \\(p = mv\\) and the sum "
                                           "\\(\\sum_{i=1}^n i\\) stay where they stand in the sentence.");
    QString copied;
    for (int width : {200, 300, 900}) {
        SelectionFixture f(wrapped, width);
        f.area.selectAll();
        if (width == 200)
            copied = f.area.selectedText();
        EXPECT_EQ(f.area.selectedText(), copied) << width;
        EXPECT_FALSE(copied.contains(u'\n'));
    }
}

TEST(SelectionArea, WordsParagraphsAndKeyboardSteps)
{
    SelectionFixture f(QStringLiteral("one two three\n\nfour five"));
    const QList<boxes::Selectable*> parts = f.area.ordered();
    ASSERT_EQ(parts.size(), 2);
    const QRectF line = parts[0]->boundingBoxes().front().translated(parts[0]->hostOrigin());

    // A double click selects the word under it; Shift+Right takes one character more.
    f.mouse(QEvent::MouseButtonPress, QPointF(line.left() + 1, line.center().y()));
    f.mouse(QEvent::MouseButtonRelease, QPointF(line.left() + 1, line.center().y()), Qt::NoButton);
    f.mouse(QEvent::MouseButtonDblClick, QPointF(line.left() + 1, line.center().y()));
    EXPECT_EQ(f.area.selectedText(), "one");
    f.key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(f.area.selectedText(), "one ");
    // Shift+Down runs into the next paragraph.
    f.key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_TRUE(f.area.selectedText().startsWith("one two three\nf")) << f.area.selectedText().toStdString();

    // A triple click selects the paragraph.
    f.mouse(QEvent::MouseButtonPress, QPointF(line.left() + 1, line.center().y()));
    EXPECT_EQ(f.area.selectedText(), "one two three");

    // A drag from below everything back into the first paragraph selects backwards.
    f.area.startDrag(QPointF(10, f.view->height() + 20));
    f.area.dragTo(QPointF(line.left() + 1, line.center().y()));
    EXPECT_EQ(f.area.selectedText(), "one two three\nfour five");
}

TEST(SelectionArea, SelectablesGetTheirOriginsAtLayoutNotAtPainting)
{
    // Only the top is painted; the stretches below know where they are all the same.
    SelectionFixture f(QStringLiteral("top\n\nmiddle\n\nbottom"));
    f.view->resize(300, f.view->heightForWidth(300));
    const QList<boxes::Selectable*> parts = f.area.ordered();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_LT(parts[0]->hostOrigin().y(), parts[1]->hostOrigin().y());
    EXPECT_LT(parts[1]->hostOrigin().y(), parts[2]->hostOrigin().y());
    const QRectF last = parts[2]->boundingBoxes().front().translated(parts[2]->hostOrigin());
    f.area.selectWord(last.center());
    EXPECT_EQ(f.area.selectedText(), "bottom");
}

TEST(SelectionArea, PartsThatJoinLateAreOrderedAndSelectedLikeTheRest)
{
    const QString first = QStringLiteral("one \\(x^2\\) two\n\n| a | b |\n|---|---|\n| c | d |");
    const QString grown = first + QStringLiteral("\n\nthree \\(y\\) four\n\nfive");
    SelectionFixture late(first);
    late.area.selectAll();
    // The text grows after the first parts joined: the new ones join at the next event,
    // between and after the others as a view built on the whole text has them.
    late.view->setSource(grown);
    late.area.resize(420, late.view->heightForWidth(420));
    late.area.selectAll();
    SelectionFixture atOnce(grown);
    atOnce.area.selectAll();
    EXPECT_EQ(late.area.selectedText(), atOnce.area.selectedText());
    EXPECT_EQ(late.area.selectedText(), "one x^2 two\na\tb\nc\td\nthree y four\nfive");
    const QList<boxes::Selectable*> parts = late.area.ordered(), expected = atOnce.area.ordered();
    ASSERT_EQ(parts.size(), expected.size());
    for (qsizetype k = 0; k < parts.size(); ++k) {
        EXPECT_EQ(parts[k]->hostOrigin(), expected[k]->hostOrigin()) << k;
        EXPECT_EQ(parts[k]->getSelectedContent(), expected[k]->getSelectedContent()) << k;
    }
}

// Painted at a fractional device offset, into the 32-bit RGB image of a window's backing
// store as into a premultiplied one, and again over the same pixels (a formula's second paint
// copies in its kept pixels): no pixel inside a formula's highlight keeps the page's colour.
TEST(SelectionArea, SelectAllHighlightsInlineFormulasUnderTheirInk)
{
    SelectionFixture f(QStringLiteral("A formula \\(\\frac{a}{b}\\) inline and **bold \\(x^2\\)** and \\(a+b\\)."));
    f.area.selectAll();
    const QPointF shift(0.22, 0.09);
    QList<QRect> highlights;
    // All selected, each formula paints all of its units highlighted.
    for (const boxes::Selectable* part : f.area.ordered())
        if (const auto* formula = dynamic_cast<const orin::RenderMath*>(part))
            for (const QRectF& r : formula->selectionRects(0, int(formula->units().size())))
                highlights.append(r.translated(part->hostOrigin() + shift).toAlignedRect().adjusted(1, 1, -1, -1));
    ASSERT_EQ(highlights.size(), 3);
    const QRgb page = qRgb(255, 255, 255);
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied})
        for (int paint = 0; paint < 2; ++paint) {
            QImage image(f.view->size(), format);
            image.fill(page);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(shift);
            f.view->root()->paint(painter, {});
            painter.end();
            int bare = 0;
            for (const QRect& r : highlights)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        bare += image.pixel(x, y) == page;
            EXPECT_EQ(bare, 0) << format << " paint " << paint;
        }
}

// Select all visits no part: paragraphs never placed show highlighted where they paint and
// copy whole; a clear after it leaves nothing selected, also not what was selected before
// it; a copy of a long text gives the same text as the selection, once its slices are done.
TEST(SelectionArea, SelectAllIsAStateThePartsReadWherePaintedAndCopied)
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("Paragraph %1 with \\(x_{%1}\\) inside.\n\n").arg(i);
    SelectionFixture f(text);
    // Laid out whole first (a pass lays out what its share allows), so that what is painted
    // differs only by the selection.
    QElapsedTimer patience;
    patience.start();
    while (f.view->view().stack()->hasPendingLayout() && patience.elapsed() < 30'000) {
        f.area.grab();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_FALSE(f.view->view().stack()->hasPendingLayout());
    const QImage before = f.area.grab().toImage();
    f.area.selectAll();
    const QImage after = f.area.grab().toImage();
    EXPECT_NE(before, after);
    int highlighted = 0; // selection-coloured pixels in the first line, beside the ink
    for (int x = 0; x < after.width(); ++x)
        highlighted += after.pixel(x, 2) != before.pixel(x, 2);
    EXPECT_GT(highlighted, 20);
    const QString all = f.area.selectedText();
    EXPECT_TRUE(all.startsWith(QStringLiteral("Paragraph 0 with x_{0} inside.\nParagraph 1"))) << all.left(80).toStdString();
    EXPECT_TRUE(all.endsWith(QStringLiteral("Paragraph 399 with x_{399} inside."))) << all.right(80).toStdString();

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_TRUE(f.area.copy());
    QElapsedTimer clock;
    clock.start();
    while (f.area.copyPending() && clock.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), all);

    // A word selected, then all, then cleared: nothing stays selected.
    f.area.selectWord(QPointF(5, 5));
    EXPECT_FALSE(f.area.selectedText().isEmpty());
    f.area.selectAll();
    f.key(Qt::Key_Escape);
    EXPECT_TRUE(f.area.selectedText().isEmpty());
    EXPECT_EQ(f.area.grab().toImage(), before);
}
