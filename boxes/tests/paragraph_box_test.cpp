#include "boxes/paragraph_box.h"

#include "boxes/box_host.h"
#include "boxes/text_stretch.h"
#include "boxes/tests/probe_box.h"

#include "boxes/tests/recording_registrar.h"
#include "boxes/tests/span_fixtures.h"

#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using namespace boxes;
using namespace boxes::testing;

namespace {

// A fixed-size box to embed, with a baseline of its own or none.
class SolidBox final : public Box {
public:
    explicit SolidBox(QSizeF size, std::optional<double> baseline = std::nullopt) : _want(size), _baseline(baseline) {}
    void paint(QPainter& painter, QPointF offset) const override { painter.fillRect(QRectF(offset, size()), Qt::red); }
    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext&) const override { return c.constrain(_want); }
    std::optional<double> baseline() const override { return _baseline; }

protected:
    QSizeF performLayout(const BoxConstraints&, const LayoutContext&) override { return _want; }

private:
    QSizeF _want;
    std::optional<double> _baseline;
};

InlineSpanPtr place(QSizeF size = {10, 10}, PlaceholderAlignment alignment = PlaceholderAlignment::baseline,
                    std::optional<double> baseline = std::nullopt)
{
    return std::make_shared<const PlaceholderSpan>(std::make_shared<SolidBox>(size, baseline), alignment);
}

// What a paragraph shows and answers in a band: its pixels, a range's boxes, the offset at a
// point, a line's bounds and a caret.
struct Seen {
    QImage image;
    QList<QRectF> boxes;
    int offset;
    std::pair<int, int> line;
    QRectF caret;
    bool operator==(const Seen&) const = default;
};

} // namespace

TEST(ParagraphBox, PlaceholdersStandInVisualOrder)
{
    struct Case {
        const char* name;
        InlineSpans children;
        bool secondLeftOfFirst;
    };
    const QString hebrew = QString::fromUtf8("שלום עולם");
    const QString arabic = QString::fromUtf8("مرحبا");
    const Case cases[] = {
        {"plain", {textSpan("a "), place(), textSpan(" b "), place(), textSpan(" c")}, false},
        {"hebrew run", {textSpan(hebrew + " "), place(), textSpan(" " + hebrew + " "), place(), textSpan(" " + hebrew)}, true},
        {"arabic between ltr", {textSpan("a "), place(), textSpan(" " + arabic + " "), place(), textSpan(" b")}, false},
    };
    for (const Case& c : cases) {
        ParagraphBox p(spans(c.children));
        p.layout(BoxConstraints::maxWidthOnly(600), {});
        const QList<QRectF> r = p.placeholderRects();
        ASSERT_EQ(r.size(), 2) << c.name;
        EXPECT_EQ(r[1].left() < r[0].left(), c.secondLeftOfFirst) << c.name;
        EXPECT_EQ(r[0].width(), 10) << c.name;
    }
    // Wrapped onto two lines, the right-to-left elements keep their lines.
    ParagraphBox wrapped(spans({textSpan(hebrew + " "), place({150, 10}), textSpan(" " + hebrew + " "), place({150, 10}),
                                textSpan(" " + hebrew)}));
    wrapped.layout(BoxConstraints::maxWidthOnly(220), {});
    const QList<QRectF> r = wrapped.placeholderRects();
    ASSERT_EQ(r.size(), 2);
    EXPECT_LT(r[0].top(), r[1].top());
}

TEST(ParagraphBox, EmbeddedBoxesAreSizedPaintedAndScaled)
{
    ParagraphBox p(spans({textSpan("ab"), place({20, 30}), textSpan("cd")}));
    p.layout(BoxConstraints::maxWidthOnly(400), {});
    const QRectF r = p.placeholderRects().value(0);
    EXPECT_EQ(r.size(), QSizeF(20, 30));
    EXPECT_GE(p.size().height(), 30);
    ASSERT_TRUE(p.baseline());
    EXPECT_NEAR(*p.baseline(), r.bottom(), 0.5); // stands on the baseline

    QImage image(400, int(p.size().height()) + 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    p.paint(painter, QPointF(0, 0));
    painter.end();
    EXPECT_EQ(image.pixelColor(r.center().toPoint()), QColor(Qt::red));

    // A shorter box beside a taller one is painted where its rectangle says.
    ParagraphBox pair(spans({place({10, 10}), textSpan(" "), place({20, 40})}));
    pair.layout(BoxConstraints::maxWidthOnly(400), {});
    const QList<QRectF> both = pair.placeholderRects();
    EXPECT_EQ(both[0].bottom(), both[1].bottom());
    QImage two(400, int(pair.size().height()) + 2, QImage::Format_ARGB32);
    two.fill(Qt::white);
    QPainter painter2(&two);
    pair.paint(painter2, QPointF(0, 0));
    painter2.end();
    EXPECT_EQ(two.pixelColor(both[0].center().toPoint()), QColor(Qt::red));
    EXPECT_EQ(two.pixelColor(both[0].center().toPoint() - QPoint(0, 10)), QColor(Qt::white));

    LayoutContext twice;
    twice.textScale = 2;
    ParagraphBox scaled(spans({textSpan("ab"), place({20, 30})}));
    scaled.layout(BoxConstraints::maxWidthOnly(400), twice);
    EXPECT_EQ(scaled.placeholderRects().value(0).size(), QSizeF(40, 60));
}

TEST(ParagraphBox, WidthsLinesAndOffsets)
{
    const auto text = spans({textSpan("hello wonderful world")});
    ParagraphBox p(text);
    const double natural = p.maxIntrinsicWidth(kUnbounded, {});
    const double word = p.minIntrinsicWidth(kUnbounded, {});
    EXPECT_GT(natural, word);
    p.layout(BoxConstraints::maxWidthOnly(natural + 50), {});
    EXPECT_NEAR(p.size().width(), natural, 0.5); // as wide as its text
    EXPECT_EQ(p.lineCount(), 1);
    p.layout(BoxConstraints::maxWidthOnly(word + 1), {});
    EXPECT_EQ(p.lineCount(), 3);
    EXPECT_EQ(p.lineBoundary(7), (std::pair<int, int>{6, 16}));
    const QList<QRectF> boxes = p.boxesForRange(0, 21, BoxHeightStyle::tight);
    EXPECT_EQ(boxes.size(), 3);
    EXPECT_EQ(p.offsetAt(QPointF(0, boxes[1].center().y())), 6);
    // A forced break stays in the one paragraph.
    ParagraphBox broken(spans({textSpan("a\nb")}));
    broken.layout(BoxConstraints::maxWidthOnly(400), {});
    EXPECT_EQ(broken.lineCount(), 2);
}

TEST(ParagraphBox, ALineOfRunsWithALineHeightTakesThatHeight)
{
    const auto heightWith = [](std::optional<double> lineHeight) {
        TextStyle gap;
        gap.fontSize = 10;
        gap.height = lineHeight;
        const auto span = std::make_shared<const TextSpan>(
            std::nullopt, std::nullopt, InlineSpans{textSpan(u"a"_qs), textSpan(u"\n\n"_qs, gap), textSpan(u"b"_qs)});
        ParagraphBox box(span);
        box.layout(BoxConstraints::maxWidthOnly(400), LayoutContext());
        return box.size().height();
    };
    const double natural = heightWith(std::nullopt);
    // Only the empty middle line is made of the gap alone: it grows to 3 × 10.
    const double tall = heightWith(3);
    EXPECT_GT(tall, natural + 10);
    EXPECT_LT(tall, natural + 30);
    // A line that also holds text without a line height keeps its natural height.
    const auto mixed = std::make_shared<const TextSpan>(std::nullopt, std::nullopt,
                                                        InlineSpans{textSpan(u"a"_qs), textSpan(u"b"_qs, TextStyle{.height = 0.1})});
    ParagraphBox box(mixed);
    box.layout(BoxConstraints::maxWidthOnly(400), LayoutContext());
    ParagraphBox plain(textSpan(u"ab"_qs));
    plain.layout(BoxConstraints::maxWidthOnly(400), LayoutContext());
    EXPECT_DOUBLE_EQ(box.size().height(), plain.size().height());
}

TEST(ParagraphBox, ANewWidthBreaksTheSameTextAgainAndAGrowingBoxReshapesIt)
{
    // A box as wide as it may be, up to 120.
    class WideBox final : public Box {
    public:
        void paint(QPainter&, QPointF) const override {}

    protected:
        QSizeF performLayout(const BoxConstraints& c, const LayoutContext&) override
        {
            return {std::min(c.maxWidth, 120.0), 10};
        }
    };
    const auto wide = std::make_shared<WideBox>();
    ParagraphBox paragraph(std::make_shared<const TextSpan>(
        std::nullopt, std::nullopt,
        InlineSpans{textSpan(QStringLiteral("one two three four five six seven eight nine ten")),
                    std::make_shared<const PlaceholderSpan>(wide)}));
    const LayoutContext context;
    paragraph.layout(BoxConstraints::maxWidthOnly(1000), context);
    const QSizeF once = paragraph.size();
    EXPECT_EQ(paragraph.lineCount(), 1);
    paragraph.layout(BoxConstraints::maxWidthOnly(100), context);
    EXPECT_GT(paragraph.lineCount(), 3);
    EXPECT_EQ(wide->size().width(), 100); // the embedded box followed the width
    EXPECT_LE(paragraph.size().width(), 100);
    paragraph.layout(BoxConstraints::maxWidthOnly(1000), context);
    EXPECT_EQ(paragraph.size(), once);
    EXPECT_EQ(wide->size().width(), 120);
}

TEST(ParagraphBox, TheBoxOfACharacterIsItsOwnAdvance)
{
    // Each character's box runs from its leading to its trailing edge: as wide as its own
    // advance, not the next one's, in either direction.
    const QString hebrew = QString::fromUtf8("שלום");
    for (const QString& text : {QStringLiteral("iWiW"), hebrew}) {
        ParagraphBox p(spans({textSpan(text)}));
        p.layout(BoxConstraints::maxWidthOnly(400), {});
        const QFontMetricsF fm(TextStyle().font(1, 14));
        double sum = 0;
        for (int i = 0; i < text.size(); ++i) {
            const QList<QRectF> one = p.boxesForRange(i, i + 1, BoxHeightStyle::tight);
            ASSERT_EQ(one.size(), 1) << i;
            if (text == hebrew)
                sum += one[0].width();
            else
                EXPECT_NEAR(one[0].width(), fm.horizontalAdvance(text[i]), 0.5) << i;
        }
        const QList<QRectF> all = p.boxesForRange(0, int(text.size()), BoxHeightStyle::tight);
        ASSERT_EQ(all.size(), 1);
        if (text == hebrew) {
            EXPECT_NEAR(all[0].width(), sum, 1);
        }
        EXPECT_NEAR(all[0].width(), p.size().width(), 0.5);
    }
}

TEST(ParagraphBox, APlainRunPaintsAsTheSameRunAmongOthers)
{
    // A paragraph of one plain run draws without formats: it must look exactly like that run
    // drawn with formats (beside a second, empty-looking run that forces them).
    TextStyle red;
    red.color = QColor(200, 0, 0);
    red.fontSize = 16;
    TextStyle blank = red;
    blank.color = QColor(255, 255, 255); // invisible on the white ground
    auto paint = [](const InlineSpanPtr& text) {
        ParagraphBox p(text, 1.0);
        p.layout(BoxConstraints::maxWidthOnly(300), LayoutContext());
        QImage image(300, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        p.paint(painter, {0, 0});
        return image;
    };
    const QImage alone = paint(textSpan(QStringLiteral("Plain run"), red));
    const QImage among = paint(std::make_shared<const TextSpan>(
        std::nullopt, std::nullopt, InlineSpans{textSpan(QStringLiteral("Plain run"), red), textSpan(QStringLiteral("  "), blank)}));
    EXPECT_EQ(alone, among);
    bool inked = false;
    for (int y = 0; y < alone.height() && !inked; ++y)
        for (int x = 0; x < 80 && !inked; ++x)
            inked = qRed(alone.pixel(x, y)) > 150 && qGreen(alone.pixel(x, y)) < 80;
    EXPECT_TRUE(inked);
}

TEST(ParagraphBox, ItsWidthIsItsUnbrokenWidthUpToTheConstraint)
{
    // The widest line between breaks, whether the constraint is met first or later.
    ParagraphBox lines(spans({textSpan("a wide first line\nshort")}));
    const double natural = lines.maxIntrinsicWidth(kUnbounded, {});
    lines.layout(BoxConstraints::maxWidthOnly(natural + 40), {});
    EXPECT_DOUBLE_EQ(lines.size().width(), natural);
    EXPECT_EQ(lines.lineCount(), 2);
    lines.layout(BoxConstraints::maxWidthOnly(natural / 2), {});
    EXPECT_DOUBLE_EQ(lines.size().width(), natural / 2); // wrapped: as wide as it may be
    EXPECT_GT(lines.lineCount(), 2);
    lines.layout(BoxConstraints::maxWidthOnly(natural * 2), {});
    EXPECT_DOUBLE_EQ(lines.size().width(), natural);
    // Laid out wrapped first, then wider.
    ParagraphBox later(spans({textSpan("a wide first line\nshort")}));
    later.layout(BoxConstraints::maxWidthOnly(natural / 2), {});
    EXPECT_DOUBLE_EQ(later.size().width(), natural / 2);
    later.layout(BoxConstraints::maxWidthOnly(natural * 2), {});
    EXPECT_DOUBLE_EQ(later.size().width(), natural);
}

TEST(ParagraphBox, ALayoutMadeAgainDrawsAndMeasuresAsTheFirst)
{
    // Only the layouts drawn lately keep their glyphs: a paragraph whose layout went since is
    // laid out again for what it draws and measures, at its width, and must match the first.
    const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur ").repeated(50);
    TextStyle bold;
    bold.fontWeight = 700;
    // A long text keeps the glyphs its lines are laid out in, kept apart with a few others.
    const QString longWords = words.repeated(12);
    const InlineSpanPtr texts[] = {
        textSpan(words),
        std::make_shared<const TextSpan>(std::nullopt, std::nullopt, InlineSpans{textSpan(words), textSpan(words, bold)}),
        textSpan(longWords),
    };
    const auto look = [](const ParagraphBox& p) {
        Seen s{QImage(300, int(p.size().height()) + 1, QImage::Format_ARGB32), p.boxesForRange(30, 700, BoxHeightStyle::tight),
               p.offsetAt(QPointF(120, 40)), p.lineBoundary(500), p.caretRect(333)};
        s.image.fill(Qt::white);
        QPainter painter(&s.image);
        p.paint(painter, {0, 0});
        return s;
    };
    for (const InlineSpanPtr& text : texts) {
        ParagraphBox first(text);
        first.layout(BoxConstraints::maxWidthOnly(300), {});
        const Seen before = look(first);
        EXPECT_GT(first.lineCount(), 10);
        // Enough other paragraphs drawn to push the first one's glyphs out.
        std::vector<std::unique_ptr<ParagraphBox>> others;
        for (int k = 0; k < 100; ++k) {
            others.push_back(std::make_unique<ParagraphBox>(textSpan(words + QString::number(k))));
            others.back()->layout(BoxConstraints::maxWidthOnly(300), {});
            (void)others.back()->boxesForRange(0, 1, BoxHeightStyle::tight);
        }
        for (int k = 0; k < 3; ++k) {
            others.push_back(std::make_unique<ParagraphBox>(textSpan(longWords + QString::number(k))));
            others.back()->layout(BoxConstraints::maxWidthOnly(300), {});
        }
        EXPECT_EQ(look(first), before);
        // Laid out again at its width after that, its lines are as they were.
        for (int k = 1; k <= 3; ++k)
            others[others.size() - k]->layout(BoxConstraints::maxWidthOnly(300 - k), {});
        first.setSelectable(false);
        first.layout(BoxConstraints::maxWidthOnly(300), {});
        EXPECT_EQ(look(first), before);
        // A new width after that breaks the lines as a new paragraph does.
        first.layout(BoxConstraints::maxWidthOnly(200), {});
        ParagraphBox fresh(text);
        fresh.layout(BoxConstraints::maxWidthOnly(200), {});
        EXPECT_EQ(first.lineCount(), fresh.lineCount());
        EXPECT_EQ(first.size(), fresh.size());
        EXPECT_EQ(look(first), look(fresh));
    }
}

TEST(ParagraphBox, LinesThatWrappedNowhereStayAtANarrowerWidthTheyFitIn)
{
    // Laid out unbroken, then at widths down to its widest line (a table measures its cells
    // so), the paragraph is the one laid out at that width first; narrower, it wraps.
    TextStyle bold;
    bold.fontWeight = 700;
    const InlineSpanPtr text = std::make_shared<const TextSpan>(
        std::nullopt, std::nullopt,
        InlineSpans{textSpan(QStringLiteral("one line of words\nand ")), textSpan(QStringLiteral("a second, bold"), bold)});
    const auto look = [](const ParagraphBox& p) {
        Seen s{QImage(300, int(p.size().height()) + 1, QImage::Format_ARGB32), p.boxesForRange(3, 25, BoxHeightStyle::tight),
               p.offsetAt(QPointF(40, 25)), p.lineBoundary(20), p.caretRect(22)};
        s.image.fill(Qt::white);
        QPainter painter(&s.image);
        p.paint(painter, {0, 0});
        return s;
    };
    ParagraphBox unbroken(text);
    unbroken.layout({}, {});
    const double widest = unbroken.size().width();
    ASSERT_EQ(unbroken.lineCount(), 2);
    for (const double width : {widest + 40, widest}) {
        unbroken.layout(BoxConstraints::maxWidthOnly(width), {});
        ParagraphBox fresh(text);
        fresh.layout(BoxConstraints::maxWidthOnly(width), {});
        EXPECT_EQ(unbroken.size(), fresh.size()) << width;
        EXPECT_EQ(unbroken.lineCount(), 2) << width;
        EXPECT_EQ(look(unbroken), look(fresh)) << width;
    }
    unbroken.layout(BoxConstraints::maxWidthOnly(widest - 10), {});
    EXPECT_GT(unbroken.lineCount(), 2);
}

TEST(ParagraphBox, ItsTextIsSelectableOnlyUnderARegistrar)
{
    // Stretches between the embedded box, made only where a selection can reach them.
    ParagraphBox p(spans({textSpan("before "), place(), textSpan(" after")}));
    p.layout(BoxConstraints::maxWidthOnly(400), {});
    EXPECT_TRUE(p.stretches().empty());

    RecordingRegistrar registrar;
    LayoutContext selecting;
    selecting.selectionRegistrar = &registrar;
    p.layout(BoxConstraints::maxWidthOnly(400), selecting);
    ASSERT_EQ(p.stretches().size(), 2u);
    EXPECT_EQ(registrar.selectables.size(), 2);
    registrar.dispatch(SelectionEvent::selectAll());
    const std::optional<QString> copy = p.selectedText(registrar);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->startsWith(u"before ") && copy->endsWith(u" after"));

    p.layout(BoxConstraints::maxWidthOnly(400), {});
    EXPECT_TRUE(p.stretches().empty());
    EXPECT_TRUE(registrar.selectables.isEmpty());
}

TEST(ParagraphBox, UnderARegistrarThatJoinsWhenReachedItsPartsJoinAtTheHostsWalk)
{
    // The same paragraph under a registrar that adds at layout and one that joins when reached.
    auto build = [](RecordingRegistrar& registrar, std::shared_ptr<ProbeBox>& probe) {
        probe = std::make_shared<ProbeBox>(QSizeF(10, 10));
        auto paragraph = std::make_shared<ParagraphBox>(
            spans({textSpan("before "), std::make_shared<const PlaceholderSpan>(probe), textSpan(" after")}));
        auto host = std::make_unique<BoxHost>(paragraph);
        host->setSelectionRegistrar(&registrar);
        host->resize(400, host->heightForWidth(400));
        return std::pair{paragraph, std::move(host)};
    };
    RecordingRegistrar atOnce, reached;
    reached.whenReached = true;
    std::shared_ptr<ProbeBox> eagerProbe, probe;
    const auto [eager, eagerHost] = build(atOnce, eagerProbe);
    const auto [paragraph, host] = build(reached, probe);

    // Laid out, nothing has joined: no stretches, no calls, the box knows its registrar.
    EXPECT_TRUE(paragraph->stretches().empty());
    EXPECT_TRUE(reached.calls.isEmpty());
    EXPECT_EQ(probe->registrar(), &reached);
    EXPECT_FALSE(probe->joined());
    // The walk joins them, placed in reading order as the ones that joined at once.
    host->placeSelectables();
    ASSERT_EQ(paragraph->stretches().size(), 2u);
    EXPECT_EQ(reached.selectables.size(), 3);
    EXPECT_TRUE(probe->joined());
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(paragraph->stretches()[k]->hostOrder(), eager->stretches()[k]->hostOrder()) << k;
        EXPECT_EQ(paragraph->stretches()[k]->hostOrigin(), eager->stretches()[k]->hostOrigin()) << k;
    }
    EXPECT_EQ(probe->hostOrder(), eagerProbe->hostOrder());
    reached.dispatch(SelectionEvent::selectAll());
    atOnce.dispatch(SelectionEvent::selectAll());
    EXPECT_EQ(paragraph->selectedText(reached), eager->selectedText(atOnce));
    // A new layout keeps the joined stretches with their selection; a walk adds nothing.
    host->resize(300, host->heightForWidth(300));
    host->placeSelectables();
    EXPECT_EQ(reached.selectables.size(), 3);
    EXPECT_EQ(paragraph->selectedText(reached), eager->selectedText(atOnce));

    // A box destroyed before it ever joined asks nothing of its registrar.
    const qsizetype calls = reached.calls.size();
    host->setRoot(std::make_shared<ProbeBox>());
    host->heightForWidth(300);
    host->setRoot(paragraph);
    host->heightForWidth(300);
    EXPECT_EQ(reached.calls.size(), calls);
    // Nor does one whose registrar went first: a registrar made in its place hears nothing.
    std::optional<RecordingRegistrar> gone(std::in_place);
    gone->whenReached = true;
    ProbeBox box;
    LayoutContext selecting;
    selecting.selectionRegistrar = &*gone;
    box.layout({}, selecting);
    gone.reset();
    gone.emplace();
    box.layout({}, {});
    EXPECT_TRUE(gone->calls.isEmpty());
}

TEST(ParagraphBox, PaintsTheLinesAndBoxesThatMeetTheClip)
{
    // A paragraph of hundreds of lines of words and embedded boxes: a viewport of 100 pixels
    // paints the boxes that meet it (and those of the lines it touches), none further away.
    InlineSpans children;
    std::vector<std::shared_ptr<ProbeBox>> probes;
    for (int i = 0; i < 400; ++i) {
        probes.push_back(std::make_shared<ProbeBox>(QSizeF(150, 20)));
        children << textSpan(QStringLiteral("word%1 ").arg(i)) << std::make_shared<const PlaceholderSpan>(probes.back());
    }
    ParagraphBox p(spans(children));
    p.layout(BoxConstraints::maxWidthOnly(200), {});
    ASSERT_GT(p.lineCount(), 300);
    const QList<QRectF> rects = p.placeholderRects();
    const QRectF viewport(0, 0, 200, 100);
    for (const double top : {0.0, p.size().height() / 2, p.size().height() - 50}) {
        for (const auto& probe : probes)
            probe->paints = 0;
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setClipRect(viewport);
        p.paint(painter, QPointF(0, -top));
        int painted = 0;
        for (int i = 0; i < 400; ++i) {
            const QRectF shown = rects[i].translated(0, -top);
            if (shown.intersects(viewport))
                EXPECT_EQ(probes[size_t(i)]->paints, 1) << top << " " << i;
            else if (probes[size_t(i)]->paints > 0)
                EXPECT_TRUE(shown.intersects(viewport.adjusted(0, -30, 0, 30))) << top << " " << i;
            painted += probes[size_t(i)]->paints;
        }
        EXPECT_LE(painted, 10) << top;
        EXPECT_GT(painted, 0) << top;
    }
}

// Text in theme colours, laid out in one scheme and painted in another, paints as a
// paragraph laid out in that other scheme, without a new layout (the embedded box is
// laid out once).
TEST(ParagraphBox, NewColoursRepaintItAsItIsLaidOut)
{
    const auto role = [](ColorRole r, std::optional<TextDecoration> decoration = std::nullopt) {
        TextStyle s = sized(14);
        s.color = ThemeColor::of(r);
        s.decoration = decoration;
        if (decoration)
            s.decorationColor = ThemeColor::of(ColorRole::outline);
        return s;
    };
    TextStyle fixed = sized(14);
    fixed.color = QColor(Qt::red);
    struct Case {
        const char* name;
        std::function<InlineSpanPtr(BoxPtr)> text;
    };
    const Case cases[] = {
        {"one run", [&](BoxPtr) { return textSpan("one run of text", role(ColorRole::onSurface)); }},
        {"runs of roles", [&](BoxPtr) {
             return spans({textSpan("plain ", role(ColorRole::onSurface)), textSpan("primary", role(ColorRole::primary)),
                           textSpan(" fixed", fixed)});
         }},
        {"an underline", [&](BoxPtr) { return textSpan("underlined", role(ColorRole::primary, TextDecoration::underline)); }},
        {"a box among runs", [&](BoxPtr box) {
             return spans({textSpan("before ", role(ColorRole::onSurfaceVariant)),
                           std::make_shared<const PlaceholderSpan>(std::move(box)), textSpan(" after", fixed)});
         }},
        {"text of no colour", [&](BoxPtr) { return textSpan("takes onSurface", sized(14)); }},
        {"fonts of one ink", [&](BoxPtr) {
             TextStyle italic = sized(14), bold = sized(14);
             italic.italic = true;
             bold.fontWeight = 700;
             bold.decoration = TextDecoration::underline;
             return spans({textSpan("italic ", italic), textSpan("bold", bold), textSpan(" plain", sized(16))});
         }},
    };
    LayoutContext light, dark;
    light.colors = ColorScheme::baseline(Brightness::light);
    dark.colors = ColorScheme::baseline(Brightness::dark);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = std::make_shared<ProbeBox>(QSizeF(12, 10));
        ParagraphBox live(c.text(probe));
        const QImage inLight = renderToImage(live, 200, light, Qt::white);
        const QSizeF size = live.size();
        const int laid = probe->layouts;
        const QImage switched = renderToImage(live, 200, dark, Qt::white);
        ParagraphBox fresh(c.text(std::make_shared<ProbeBox>(QSizeF(12, 10))));
        EXPECT_EQ(switched, renderToImage(fresh, 200, dark, Qt::white));
        EXPECT_EQ(renderToImage(live, 200, light, Qt::white), inLight);
        EXPECT_EQ(live.size(), size);
        EXPECT_EQ(probe->layouts, laid);
    }
}

// A line far wider than the clip draws the glyphs that meet the clip as the whole line does,
// at its start, in its middle and at its end, in a text of one colour and of several.
TEST(ParagraphBox, ALineFarWiderThanTheClipDrawsWhatMeetsItAsTheWholeLineDoes)
{
    const QString words = QStringLiteral("plain words, of one long line ").repeated(600);
    TextStyle bold;
    bold.fontWeight = 700;
    for (const InlineSpanPtr& text : {InlineSpanPtr(textSpan(words)), spans({textSpan(words), textSpan(words, bold)})}) {
        ParagraphBox p(text);
        p.layout(BoxConstraints(), {});
        ASSERT_EQ(p.lineCount(), 1);
        const int wide = int(std::ceil(p.size().width()));
        ASSERT_GT(wide, 20000);
        QImage whole(wide, int(p.size().height()), QImage::Format_ARGB32);
        whole.fill(Qt::white);
        {
            QPainter painter(&whole);
            p.paint(painter, {});
        }
        for (const int x : {0, wide / 2 + 3, wide - 400}) {
            QImage part(400, whole.height(), QImage::Format_ARGB32);
            part.fill(Qt::white);
            QPainter painter(&part);
            painter.setClipRect(part.rect());
            p.paint(painter, QPointF(-x, 0));
            painter.end();
            EXPECT_EQ(part, whole.copy(x, 0, 400, whole.height())) << x;
        }
    }
}

namespace {

// "\{\}0\{\}1…" to about `length` characters.
QString escapedTex(qsizetype length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += QStringLiteral("\\{\\}%1").arg(i);
    return text;
}

// Lays `p` out on demand until its lines reach the part shown first and the lines ahead of
// it, as an idle machine does in one share of a frame: the shares go on, each after the gap
// the one before left (a share runs out sooner on a loaded machine, and one follows a slice
// that ran out only after its gap). Whether they reached it (or all the text is laid out).
bool layOutShown(ParagraphBox& p, const BoxConstraints& width, const LayoutContext& context)
{
    const QRectF shown(0, 0, width.maxWidth, 1000);
    const double bottom = shown.bottom() + ParagraphBox::kLinesAhead;
    const auto reached = [&] {
        const auto [first, end] = p.linesMeeting(QRectF(0, bottom, width.maxWidth, 0));
        return end > first || !p.hasPendingLayout();
    };
    p.layout(width, context);
    for (QDeadlineTimer patience(10'000); !reached() && !patience.hasExpired();) {
        p.showRegion(shown);
        p.layout(width, context);
    }
    return reached();
}

} // namespace

// A long text laid out on demand lays out the lines that show first, the rest in slices, and
// ends with the lines, pixels and positions of a layout made at once, at each width.
TEST(ParagraphBox, ALongTextOnDemandLaysOutWhatShowsFirstAndEndsAsALayoutAtOnce)
{
    const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
    const qsizetype repeats = 3 * ParagraphBox::kPieceCharacters / words.size() + 200; // a few pieces
    TextStyle bold, fixed;
    bold.fontWeight = 700;
    fixed.fontFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    const QString mixed = words + QString::fromUtf8("שלום עולם ") + words;
    // Words between boxes of several kinds: a tall formula standing on its own baseline, an
    // image on the line's bottom, a small box in its middle, another at its top; Hebrew among them.
    InlineSpans boxed;
    for (int k = 0; boxed.size() * words.size() < 3 * ParagraphBox::kPieceCharacters; ++k) {
        boxed << textSpan(k % 5 == 0 ? mixed : words, k % 7 == 0 ? bold : TextStyle());
        switch (k % 4) {
        case 0: boxed << place({14, 38}, PlaceholderAlignment::baseline, 26); break;
        case 1: boxed << place({120, 60}, PlaceholderAlignment::bottom); break;
        case 2: boxed << place({10, 10}, PlaceholderAlignment::middle); break;
        case 3: boxed << place({22, 8}, PlaceholderAlignment::top); break;
        }
    }
    const InlineSpanPtr texts[] = {
        textSpan(words.repeated(repeats)),
        spans({textSpan(mixed.repeated(repeats / 5)), textSpan(words.repeated(repeats / 2), bold)}),
        spans({textSpan(words.repeated(repeats / 2)), place({30, 12}), textSpan(words.repeated(repeats / 2), bold)}),
        spans(boxed),
        // A word too long for any line, wrapped anywhere; monospace, as Qt cuts the text in
        // items of its own along a layout and kerns within them.
        textSpan(QStringLiteral("unbreakable").repeated(3 * ParagraphBox::kPieceCharacters / 11), fixed),
        // Escaped TeX without spaces: it breaks only between punctuation and digits.
        textSpan(escapedTex(3 * ParagraphBox::kPieceCharacters / 2)),
    };
    // What a band in the middle and at the end shows and answers.
    const auto look = [](const ParagraphBox& p) {
        const double middle = std::floor(p.size().height() / 2);
        const int end = int(p.plain().size());
        Seen s{QImage(400, 300, QImage::Format_ARGB32), p.boxesForRange(end / 2, end / 2 + 700, BoxHeightStyle::tight),
               p.offsetAt(QPointF(120, middle + 40)), p.lineBoundary(end - 10), p.caretRect(end / 2 + 333)};
        s.image.fill(Qt::white);
        QPainter painter(&s.image);
        painter.setClipRect(s.image.rect());
        p.paint(painter, {0, -middle});
        return s;
    };
    for (const InlineSpanPtr& text : texts) {
        ParagraphBox onDemand(text);
        onDemand.layOutOnDemand();
        for (const double width : {400.0, 300.0}) {
            ParagraphBox whole(text);
            whole.layout(BoxConstraints::maxWidthOnly(width), {});
            ASSERT_TRUE(layOutShown(onDemand, BoxConstraints::maxWidthOnly(width), {}));
            // A screen or so of lines, and a height estimated from them.
            EXPECT_TRUE(onDemand.hasPendingLayout());
            EXPECT_LT(onDemand.lineCount(), whole.lineCount() / 4);
            EXPECT_NEAR(onDemand.size().height(), whole.size().height(), whole.size().height() * 0.2);
            int slices = 0;
            while (onDemand.layoutPending(QDeadlineTimer(1)) && slices < 100'000)
                ++slices;
            EXPECT_GT(slices, 1);
            EXPECT_TRUE(onDemand.needsLayout()); // the slices tell the box above
            onDemand.layout(BoxConstraints::maxWidthOnly(width), {});
            EXPECT_FALSE(onDemand.hasPendingLayout());
            EXPECT_EQ(onDemand.lineCount(), whole.lineCount());
            EXPECT_EQ(onDemand.size(), whole.size());
            EXPECT_EQ(onDemand.baseline(), whole.baseline());
            EXPECT_EQ(look(onDemand), look(whole));
            EXPECT_EQ(onDemand.placeholderRects(), whole.placeholderRects());
            const int length = int(whole.plain().size());
            EXPECT_EQ(onDemand.boxesForRange(0, length, BoxHeightStyle::tight).size(),
                      whole.boxesForRange(0, length, BoxHeightStyle::tight).size());
            for (int offset = 0; offset < length; offset += 4999)
                EXPECT_EQ(onDemand.lineBoundary(offset), whole.lineBoundary(offset)) << offset;
        }
    }
}

// A long text that breaks only between punctuation, laid out in slices of a millisecond:
// every piece is begun once at a width, none laid out again with more text, and it settles.
TEST(ParagraphBox, APieceOfALongTextIsLaidOutOncePerWidth)
{
    for (const QString& text : {escapedTex(3 * ParagraphBox::kPieceCharacters / 2),
                                QString::fromUtf8("漢字仮名交じり文。").repeated(3 * ParagraphBox::kPieceCharacters / 9)}) {
        ParagraphBox p(textSpan(text));
        p.layOutOnDemand();
        p.layout(BoxConstraints::maxWidthOnly(866), {});
        int slices = 0;
        while (p.layoutPending(QDeadlineTimer(1)) && slices < 100'000)
            ++slices;
        p.layout(BoxConstraints::maxWidthOnly(866), {});
        EXPECT_FALSE(p.hasPendingLayout());
        EXPECT_GT(p.shapedPieces().first, 1);
        EXPECT_EQ(p.pieceLayoutCount(), p.shapedPieces().first);
    }
}

namespace {

// The band of 400 x 300 px of `p` from `top`, painted in `context`'s colours.
QImage band(const ParagraphBox& p, double top, const LayoutContext& context)
{
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(image.rect());
    const PaintScope scope(context);
    p.paint(painter, {0, -top});
    return image;
}

} // namespace

// A long text of several colours laid out in pieces, switched to new colours, laid out all
// or in part: each band painted shows what a fresh paragraph in those colours shows, with
// the same lines and size, and only the pieces painted are shaped again.
TEST(ParagraphBox, NewColoursShapeAgainOnlyThePiecesOfALongTextThatArePainted)
{
    TextStyle plain = sized(14), code = sized(14);
    plain.color = ThemeColor::of(ColorRole::onSurface);
    code.color = ThemeColor::of(ColorRole::primary);
    QList<InlineSpanPtr> runs;
    const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
    while (runs.size() / 2 * (words.size() * 10 + 12) < 4 * ParagraphBox::kPieceCharacters + 5000) {
        runs << textSpan(words.repeated(10), plain);
        runs << textSpan(QStringLiteral("inline code "), code);
    }
    const InlineSpanPtr text = spans(runs);
    LayoutContext light, dark;
    light.colors = ColorScheme::baseline(Brightness::light);
    dark.colors = ColorScheme::baseline(Brightness::dark);
    const BoxConstraints width = BoxConstraints::maxWidthOnly(400);
    const auto laidOut = [&](ParagraphBox& p, const LayoutContext& context, bool all) {
        p.layOutOnDemand();
        EXPECT_TRUE(layOutShown(p, width, context));
        if (all && p.layoutPending(QDeadlineTimer(QDeadlineTimer::Forever)))
            ADD_FAILURE() << "left pending";
        p.layout(width, context);
    };
    ParagraphBox fresh(text);
    laidOut(fresh, dark, true);
    const double height = fresh.size().height();
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "laid out all" : "laid out in part");
        ParagraphBox live(text);
        laidOut(live, light, all);
        const QImage top = band(live, 0, light);
        const int pieces = live.shapedPieces().first;
        EXPECT_GE(pieces, all ? 3 : 1);
        live.layout(width, dark); // colours alone: the lines stay
        EXPECT_EQ(live.shapedPieces(), std::pair(pieces, pieces));
        EXPECT_EQ(band(live, 0, dark), band(fresh, 0, dark));
        EXPECT_EQ(live.shapedPieces(), std::pair(pieces, 1));
        laidOut(live, dark, true);
        EXPECT_EQ(live.size(), fresh.size());
        EXPECT_EQ(live.lineCount(), fresh.lineCount());
        int painted = 1;
        for (const double at : {std::floor(height / 2), height - 300}) {
            EXPECT_EQ(band(live, at, dark), band(fresh, at, dark)) << at;
            if (all) // the pieces laid out after the switch are shaped in its colours
                EXPECT_EQ(live.shapedPieces().second, ++painted) << at;
        }
        EXPECT_EQ(band(live, 0, light), top);
        EXPECT_EQ(live.shapedPieces().second, 1);
    }

    // With embedded boxes, laid out in part: new colours shape the pieces painted again, with
    // as many lines as there were, the rest go on from them, and no box is laid out again.
    auto probe = std::make_shared<ProbeBox>(QSizeF(20, 10));
    runs.insert(1, std::make_shared<const PlaceholderSpan>(probe));
    runs.insert(runs.size() / 2, place({30, 40}));
    const InlineSpanPtr boxed = spans(runs);
    ParagraphBox freshBoxed(boxed);
    laidOut(freshBoxed, dark, true);
    ParagraphBox live(boxed);
    laidOut(live, light, false);
    band(live, 0, light);
    const int lines = live.lineCount();
    const QSizeF size = live.size();
    const int pieces = live.shapedPieces().first;
    const int laid = probe->layouts;
    live.layout(width, dark);
    band(live, 0, dark);
    EXPECT_EQ(live.shapedPieces(), std::pair(pieces, 1));
    EXPECT_EQ(live.lineCount(), lines);
    EXPECT_EQ(live.size(), size);
    EXPECT_TRUE(live.hasPendingLayout());
    laidOut(live, dark, true);
    EXPECT_EQ(probe->layouts, laid);
    EXPECT_EQ(live.size(), freshBoxed.size());
    for (const double at : {0.0, freshBoxed.size().height() - 300})
        EXPECT_EQ(band(live, at, dark), band(freshBoxed, at, dark)) << at;
}

// A long text of several fonts in one ink, walked ahead and laid out on demand in pieces,
// each piece in the formats of its own runs: it paints as a layout of the whole text at once
// (the context's style under its runs), in both themes, and new colours shape no piece again.
// A colour over a range of it (a hovered link) keeps its lines and shapes again the pieces
// painted.
TEST(ParagraphBox, ALongTextOfOneInkTakesNewColoursWithoutShapingAgain)
{
    TextStyle italic = sized(14), bold = sized(14);
    italic.italic = true;
    bold.fontWeight = 700;
    QList<InlineSpanPtr> runs;
    for (qsizetype length = 0; length < 3 * ParagraphBox::kPieceCharacters; length += 27)
        runs << textSpan(QStringLiteral("lorem ipsum "), italic) << textSpan(QStringLiteral("dolor sit "), bold)
             << textSpan(QStringLiteral("amet "));
    const InlineSpanPtr text = spans(runs);
    LayoutContext light, dark;
    light.colors = ColorScheme::baseline(Brightness::light);
    dark.colors = ColorScheme::baseline(Brightness::dark);
    light.defaultTextStyle.fontSize = dark.defaultTextStyle.fontSize = 17; // the runs of no style of their own
    const BoxConstraints width = BoxConstraints::maxWidthOnly(400);
    ParagraphBox live(text);
    live.walkAhead();
    live.layOutOnDemand();
    live.layout(width, light);
    EXPECT_FALSE(live.layoutPending(QDeadlineTimer(QDeadlineTimer::Forever)));
    live.layout(width, light);
    const int pieces = live.shapedPieces().first;
    ASSERT_GE(pieces, 3);
    const double middle = std::floor(live.size().height() / 2);
    for (const LayoutContext* context : {&light, &dark}) {
        ParagraphBox whole(text);
        whole.layout(width, *context);
        live.layout(width, *context);
        EXPECT_EQ(live.size(), whole.size());
        for (const double at : {0.0, middle})
            EXPECT_EQ(band(live, at, *context), band(whole, at, *context)) << at;
        EXPECT_EQ(live.shapedPieces(), std::pair(pieces, pieces));
    }
    const int lines = live.lineCount();
    const int at = live.offsetAt(QPointF(10, middle + 10));
    const RangeStyle over{at, at + 300, [] {
                              TextStyle s;
                              s.color = ThemeColor::of(ColorRole::primary);
                              return s;
                          }()};
    ParagraphBox whole(text);
    whole.setRangeStyle(over);
    whole.layout(width, dark);
    const QImage before = band(live, middle, dark);
    live.setRangeStyle(over);
    live.layout(width, dark);
    EXPECT_EQ(live.lineCount(), lines);
    EXPECT_EQ(band(live, middle, dark), band(whole, middle, dark));
    EXPECT_NE(band(live, middle, dark), before);
    EXPECT_LE(live.shapedPieces().second, 2);
}
