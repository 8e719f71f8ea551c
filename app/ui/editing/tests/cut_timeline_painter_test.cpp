// The timeline's picture: ruler steps and labels, captions, and the pixels of cuts, the
// playhead and the selection on a transparent image.
#include "app/ui/editing/cut_timeline_painter.h"

#include "app/core/theme.h"
#include "app/services/promo/recipe/recipe.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace core;
using namespace promo;

using editing_detail::Lay;
using editing_detail::TimelinePainter;

namespace cut_painter_test {

Recipe recipeOf(const char* json) { return Recipe::parse(QByteArray(json)); }

QImage paintOf(const Recipe& r, double width, double time = 0, std::optional<ui::CutSelection> selection = std::nullopt)
{
    const Lay lay(r, width);
    QImage image(int(width), int(lay.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const TimelinePainter painter(lay, time, std::move(selection), editing_detail::TimelineColors::of(ThemeX::current()),
                                  [](const QString& type) { return type.toUpper(); });
    painter.paint(p, QSizeF(width, lay.height()));
    return image;
}

TEST(CutTimelinePainter, TickSteps)
{
    const std::pair<double, double> cases[] = {{10, 10}, {200, 0.5}, {0.4, 120}, {56, 1}, {55.9, 2}, {0, 120}, {2, 30}};
    for (const auto& [pps, step] : cases)
        EXPECT_EQ(editing_detail::tickStep(pps), step) << pps;
}

TEST(CutTimelinePainter, TickLabels)
{
    const std::pair<double, const char*> cases[] = {{0, "0:00"},     {10, "0:10"}, {0.5, "0:00.5"}, {2.5, "0:02.5"},
                                                    {90, "1:30"},    {59.96, "1:00"}, {600.04, "10:00"},
                                                    {61.25, "1:01.3"}};
    for (const auto& [t, label] : cases)
        EXPECT_EQ(editing_detail::tickLabel(t), QString::fromUtf8(label)) << t;
}

TEST(CutTimelinePainter, Captions)
{
    Recipe r = recipeOf(R"({"texts": [{"id": "t1", "text": "**", "label": "Hook"}, {"id": "t2", "text": "**Big** news\nline two"},
        {"id": "t3", "text": "\nsecond"}, {"id": "t4", "text": 5, "label": ""}],
        "audio": [{"label": "Music", "volume": 0.8, "mute": true}, {"label": "Music"}, {"label": "Music", "volume": 0.8},
                  {"id": "vo", "volume": 0.004}]})");
    const std::vector<RecipeText> texts = r.texts();
    EXPECT_EQ(editing_detail::textCaption(texts[0]), "Hook");
    EXPECT_EQ(editing_detail::textCaption(texts[1]), "Big news");
    EXPECT_EQ(editing_detail::textCaption(texts[2]), "t3");
    EXPECT_EQ(editing_detail::textCaption(texts[3]), "t4");
    const std::vector<RecipeAudio> audio = r.audio();
    EXPECT_EQ(editing_detail::audioCaption(audio[0]), "Music · —");
    EXPECT_EQ(editing_detail::audioCaption(audio[1]), "Music · 100%");
    EXPECT_EQ(editing_detail::audioCaption(audio[2]), "Music · 80%");
    EXPECT_EQ(editing_detail::audioCaption(audio[3]), "vo · 0%");
}

// A text box narrower than 22 px has no room for its caption.
TEST(CutTimelinePainter, NarrowTextBoxesHaveNoCaption)
{
    // At 80 px/s: 0.2625 s is 21 px, 0.5 s is 40 px.
    for (const auto& [end, captioned] : {std::pair("1.2625", false), std::pair("1.5", true)}) {
        const QByteArray body = QByteArray(R"({"duration": 10, "texts": [{"id": "", "start": 1, "end": )") + end;
        const Recipe withText = Recipe::parse(body + R"(, "text": "WWW"}]})");
        const Recipe without = Recipe::parse(body + R"(}]})");
        EXPECT_EQ(paintOf(withText, 820) != paintOf(without, 820), captioned) << end;
    }
}

// A cut 2–3 s over 820 px (x 170–250) on a 10 s composition, playhead at 6 s (x 490).
TEST(CutTimelinePainter, CutsAndPlayheadPixels)
{
    const Recipe r = recipeOf(R"({"duration": 10, "texts": [{"id": "a", "start": 6.5, "end": 8}],
        "cuts": [{"from": 2, "to": 3}]})");
    const QImage plain = paintOf(r, 820, 6);
    const QImage chosen = paintOf(r, 820, 6, ui::CutSelection{"0", "cut"});
    const QColor red(0xEF, 0x44, 0x44);
    const auto expectRed = [&](const QImage& image, int x, int y, double alpha) {
        const QColor c = image.pixelColor(x, y);
        EXPECT_NEAR(c.alphaF(), alpha, 0.01) << x << ", " << y;
        EXPECT_NEAR(c.red(), red.red(), 2);
        EXPECT_NEAR(c.green(), red.green(), 2);
        EXPECT_NEAR(c.blue(), red.blue(), 2);
    };
    expectRed(plain, 215, 10, 0.5);
    expectRed(chosen, 215, 10, 0.75);
    // The shade starts at the baseline, not in the ruler's gap below the band.
    EXPECT_EQ(plain.pixelColor(215, 24).alpha(), 0);
    EXPECT_GT(plain.pixelColor(215, 27).alpha(), 0);
    EXPECT_GT(plain.pixelColor(215, 27).red(), plain.pixelColor(215, 27).green());
    // Cut edges and the playhead reach the top and the bottom.
    const int bottom = plain.height() - 1;
    for (const int y : {0, 1, bottom}) {
        EXPECT_GT(plain.pixelColor(170, y).alpha(), 100) << y;
        EXPECT_GT(plain.pixelColor(250, y).alpha(), 100) << y;
        EXPECT_GT(plain.pixelColor(490, y).alpha(), 100) << y;
    }
    const QColor error = ThemeX::current().cs.error;
    EXPECT_EQ(plain.pixelColor(490, 2).rgb(), error.rgb());
}

// The end's label, moved left of its tick at the right edge, does not cover the label
// before it: the room between that label and the end tick stays clear.
TEST(CutTimelinePainter, TheEndLabelCoversNoOtherLabel)
{
    const Recipe r = recipeOf(R"({"duration": 10})");
    const double width = 1200;
    const Lay lay(r, width);
    ASSERT_NEAR(editing_detail::tickStep(lay.pps()), 0.5, 1e-9); // labels at every half second
    const QImage image = paintOf(r, width);
    QFont font;
    font.setPixelSize(10);
    const double before = lay.x(9.5) + 3 + QFontMetricsF(font).horizontalAdvance(editing_detail::tickLabel(9.5)) + 1;
    int ink = 0;
    for (int x = int(std::ceil(before)) + 2; x < int(lay.x(10)) - 2; ++x)
        for (int y = 3; y < 15; ++y)
            ink += image.pixelColor(x, y).alpha() > 40;
    EXPECT_EQ(ink, 0);
}

// A keystroke repaints only the text's area: painting that area again over the old picture
// gives the same pixels as painting the new recipe whole, with lanes, a cut, the playhead
// and ruler labels over and around the text.
TEST(CutTimelinePainter, ATextsAreaRepaintedMatchesAWholePaint)
{
    Recipe r = recipeOf(R"({"duration": 10, "texts": [{"id": "a", "text": "Short", "start": 1, "end": 6},
        {"id": "b", "text": "Under", "start": 2, "end": 4}, {"id": "c", "text": "Next", "start": 6, "end": 9}],
        "cuts": [{"from": 3, "to": 4.5}], "markers": [{"t": 5, "label": "M"}]})");
    QImage picture = paintOf(r, 820, 4, ui::CutSelection{"a", "text"});
    r.text(QStringLiteral("a"))->setText(QStringLiteral("A much longer caption that is cut with an ellipsis"));
    const QImage whole = paintOf(r, 820, 4, ui::CutSelection{"a", "text"});
    const Lay lay(r, 820);
    const QRect area = TimelinePainter::textArea(lay.textRect(*r.text(QStringLiteral("a"))));
    QPainter p(&picture);
    p.setClipRect(area);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(area, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const TimelinePainter painter(lay, 4, ui::CutSelection{"a", "text"}, editing_detail::TimelineColors::of(ThemeX::current()),
                                  [](const QString& type) { return type.toUpper(); });
    painter.paint(p, QSizeF(820, lay.height()), area);
    p.end();
    EXPECT_TRUE(picture == whole);
}

TEST(CutTimelinePainter, SelectionEmphasisesOnlyItsItem)
{
    const Recipe r = recipeOf(R"({"duration": 10, "transitions": [{"id": "t", "at": 1, "dur": 1, "type": "fade"}],
        "texts": [{"id": "a", "start": 3, "end": 5, "text": "Hi"}], "audio": [{"id": "m", "label": "Music"}],
        "cuts": [{"from": 6, "to": 7}]})");
    const QImage none = paintOf(r, 820);
    for (const ui::CutSelection& miss : {ui::CutSelection{"9", "cut"}, ui::CutSelection{"0", "text"}, ui::CutSelection{"a", "tr"},
                                     ui::CutSelection{"", ""}, ui::CutSelection{"m", "text"}})
        EXPECT_TRUE(paintOf(r, 820, 0, miss) == none) << miss.kind.toStdString() << ":" << miss.id.toStdString();
    for (const ui::CutSelection& hit : {ui::CutSelection{"0", "cut"}, ui::CutSelection{"a", "text"}, ui::CutSelection{"t", "tr"},
                                    ui::CutSelection{"m", "audio"}})
        EXPECT_FALSE(paintOf(r, 820, 0, hit) == none) << hit.kind.toStdString();
}

// No duration, no items, no width or a rate of 0: it paints without dividing by zero.
TEST(CutTimelinePainter, DegenerateRecipesPaint)
{
    for (const char* json : {"{}", R"({"fps": 0, "duration": 0})", R"({"duration": -4, "cuts": [{"from": -1e300, "to": 1e300}]})",
                             R"({"duration": 1e300, "texts": [{"id": "a", "start": 0, "end": 1e300}]})"}) {
        const Recipe r = recipeOf(json);
        for (const double width : {0.0, 1.0, 820.0}) {
            const Lay lay(r, width);
            QImage image(std::max(int(width), 1), int(lay.height()), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            TimelinePainter(lay, 0, std::nullopt, editing_detail::TimelineColors::of(ThemeX::current()), {})
                .paint(p, QSizeF(width, lay.height()));
            EXPECT_EQ(lay.height(), 86) << json;
        }
    }
}

} // namespace cut_painter_test
