// A line that never wraps, longer than a piece across, laid out in pieces side by side: it
// answers positions, hit tests, selection rectangles and paints as the line laid out whole.
#include "boxes/paragraph_box.h"
#include "boxes/text_stretch.h"

#include "boxes/tests/recording_registrar.h"
#include "boxes/tests/span_fixtures.h"

#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QPainter>
#include <gtest/gtest.h>

using namespace boxes;
using namespace boxes::testing;

namespace {

constexpr int kAcross = ParagraphBox::kAcrossCharacters;

void layOutAll(ParagraphBox& p, const LayoutContext& context = {})
{
    p.layout(BoxConstraints(), context);
    while (p.layoutPending(QDeadlineTimer(QDeadlineTimer::Forever))) {
    }
    p.layout(BoxConstraints(), context);
}

// The viewport 300 px wide whose left edge is `left`, painted as a scrolled code area paints
// it, over `beneath` filled in `color`.
QImage viewport(const ParagraphBox& p, double left, const QList<QRectF>& beneath = {}, const QColor& color = {})
{
    QImage image(300, int(p.size().height()) + 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(image.rect());
    for (const QRectF& r : beneath)
        painter.fillRect(r.translated(-left, 0), color);
    p.paint(painter, {-left, 0});
    return image;
}

// The offsets around where pieces may be cut (within a few thousand characters before each
// multiple of a piece across), and a few elsewhere.
QList<int> offsetsToCheck(int length)
{
    QList<int> out;
    for (int k = 1; k * kAcross < length; ++k) {
        for (int at = k * kAcross - 4200; at < k * kAcross + 40; at += 3)
            out << at;
    }
    for (int at = 0; at <= length; at += 997)
        out << at;
    out << length;
    return out;
}

} // namespace

TEST(ParagraphAcross, ALongLineInPiecesAnswersAndPaintsAsTheLineLaidOutWhole)
{
    // Longer than a piece of lines, in a small font: the line laid out whole stays one line.
    const int characters = ParagraphBox::kPieceCharacters + kAcross / 2;
    const QString words = QStringLiteral("int x = f(y); ").repeated(characters / 14);
    QString letters, accents; // no space to cut before: between graphemes
    while (letters.size() < characters) {
        letters += QStringLiteral("abcdefgh");
        accents += QString::fromUtf8("abcde\u0301fgh");
    }
    // Qt's own hit test misplaces a point just past one of its items (4096 characters) among
    // combining marks, in a line laid out whole as in pieces: not compared there.
    const struct {
        const char* name;
        QString text;
        bool hitTests = true;
    } cases[] = {
        {"words, a second line below", words + QStringLiteral("\nreturn 0;")},
        {"letters alone", letters},
        {"accents on letters", accents, false},
        // Right to left late in the line: the piece reaching it holds the rest of the line.
        {"Hebrew late in the line", QString(words).insert(characters - kAcross / 2, QString::fromUtf8(" שלום עולם "))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRegistrar registrar;
        LayoutContext small, selecting;
        small.defaultTextStyle.fontSize = 6;
        small.defaultTextStyle.fontFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family(); // code's
        selecting = small;
        selecting.selectionRegistrar = &registrar;
        ParagraphBox pieces(textSpan(c.text)), whole(textSpan(c.text));
        pieces.layOutOnDemand();
        layOutAll(pieces, selecting);
        whole.layout(BoxConstraints(), small);
        ASSERT_GE(pieces.shapedPieces().first, 4);
        ASSERT_EQ(pieces.lineCount(), whole.lineCount());
        EXPECT_EQ(pieces.size(), whole.size());

        const int length = int(whole.plain().size());
        const double y = whole.caretRect(0).center().y();
        for (const int at : offsetsToCheck(length)) {
            const QRectF caret = whole.caretRect(at);
            ASSERT_EQ(pieces.caretRect(at), caret) << at;
            const QPointF inside = caret.center() + QPointF(0.4, 0);
            if (c.hitTests)
                ASSERT_EQ(pieces.offsetAt(inside), whole.offsetAt(inside)) << at;
            ASSERT_EQ(pieces.lineBoundary(at), whole.lineBoundary(at)) << at;
        }
        for (const auto& [from, to] : {std::pair{0, length}, std::pair{kAcross - 5000, 2 * kAcross + 300},
                                       std::pair{length - kAcross, length - 10}})
            EXPECT_EQ(pieces.boxesForRange(from, to, BoxHeightStyle::max), whole.boxesForRange(from, to, BoxHeightStyle::max));

        const double width = whole.size().width();
        for (const double left : {0.0, std::floor(width / 2), std::floor(kAcross * width / length) - 150, width - 300})
            EXPECT_EQ(viewport(pieces, left), viewport(whole, left)) << left;

        // A selection from one piece into the next copies the text between, painted as it shows.
        const QPointF a(whole.caretRect(kAcross - 10).left() + 0.2, y), b(whole.caretRect(kAcross + 20).left() + 0.2, y);
        registrar.dispatch(SelectionEvent::moveEdge(SelectionEdge::start, a));
        registrar.dispatch(SelectionEvent::moveEdge(SelectionEdge::end, b));
        const int from = whole.offsetAt(a), to = whole.offsetAt(b);
        EXPECT_EQ(pieces.selectedText(registrar), whole.plain().mid(from, to - from));
        const double left = std::floor(a.x()) - 100;
        const QImage expected = viewport(whole, left, whole.boxesForRange(from, to, BoxHeightStyle::max),
                                         withAlpha(selecting.colors.primary, 0.3));
        EXPECT_EQ(viewport(pieces, left), expected);
    }
}
