// The timeline widget over a recipe history, driven by mouse events as a user would:
// seeking, selecting, dragging with snapping and one undo step per gesture, zoom and
// scrolling, and its pictures in both themes and languages.
#include "app/ui/editing/cut_timeline.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/promo/recipe/recipe_history.h"
#include "support/json.h"
#include "app/ui/common/app_style.h"
#include "testing/ui/looks.h"
#include "testing/shots.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace core;
using namespace promo;

using editing_detail::Timeline;
using support::Json;

namespace cut_timeline_test {

// What the cut screen does with the timeline's signals, over a RecipeHistory.
class Harness {
public:
    explicit Harness(const char* json, int width = 820, QWidget* parent = nullptr)
        : history(Recipe::parse(QByteArray(json))), timeline(new Timeline(parent))
    {
        owned.reset(parent ? nullptr : timeline);
        QObject::connect(timeline, &Timeline::seekRequested, [this](double t) {
            ++seeks;
            seek(t);
        });
        QObject::connect(timeline, &Timeline::selectRequested, [this](std::optional<ui::CutSelection> s) {
            selection = std::move(s);
            sync();
        });
        QObject::connect(timeline, &Timeline::editRequested,
                         [this](const QString& key, const Timeline::RecipeChange& change, std::optional<double> t) {
                             history.mark(key);
                             change(history.recipe());
                             sync();
                             if (t && followEdits)
                                 seek(*t);
                         });
        timeline->setTypeName([](const QString& type) {
            return type == u"fade" ? l10n::tr(QStringLiteral("Растворение"), QStringLiteral("Fade")) : type;
        });
        if (!parent) {
            timeline->resize(width, 120);
            timeline->show();
        }
        sync();
    }

    void sync() { timeline->sync(&history.recipe(), time, selection, zoom); }
    void seek(double t)
    {
        time = std::clamp(t, 0.0, std::max(history.recipe().duration(), 0.0));
        sync();
    }

    QWidget* canvas() const { return timeline->canvas(); }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, at, canvas()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &e);
    }
    void press(QPointF at) { mouse(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void release(QPointF at) { mouse(QEvent::MouseButtonRelease, at, Qt::NoButton); }
    void tap(QPointF at)
    {
        press(at);
        release(at);
    }
    // Press, `moves` even steps to `to`, release.
    void drag(QPointF from, QPointF to, int moves = 20)
    {
        press(from);
        for (int i = 1; i <= moves; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * (double(i) / moves), Qt::LeftButton);
        release(to);
    }
    // Press at `from`, move out to `via` and back to `to`, release.
    void dragVia(QPointF from, QPointF via, QPointF to)
    {
        press(from);
        mouse(QEvent::MouseMove, via, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        release(to);
    }
    double x(double t) const { return timeline->lay()->x(t); }
    RecipeText text(const char* id) { return *history.recipe().text(id); }

    RecipeHistory history;
    double time = 0;
    std::optional<ui::CutSelection> selection;
    double zoom = 1;
    int seeks = 0;
    bool followEdits = true; // seek where an edit says
    Timeline* timeline;
    std::unique_ptr<Timeline> owned;
};

// 10 s over 820 px: x = 80 t + 10. Lane 0 (y 60–86) holds text a at 1–3 s.
const char* kRecipe = R"({"duration": 10, "fps": 30,
    "transitions": [{"id": "t1", "type": "fade", "at": 8, "dur": 0.5}],
    "texts": [{"id": "a", "start": 1, "end": 3, "text": "Hello"}],
    "audio": [{"id": "m", "label": "Music", "start": 0, "volume": 0.8}],
    "cuts": [{"from": 4, "to": 5}]})";

TEST(CutTimeline, EachDragIsOneUndoStep)
{
    Harness h(kRecipe);
    const QByteArray before = h.history.recipe().encode();
    h.drag({200, 70}, {280, 70});
    EXPECT_DOUBLE_EQ(h.text("a").start(), 2);
    EXPECT_DOUBLE_EQ(h.text("a").end(), 4);
    const QByteArray once = h.history.recipe().encode();
    h.drag({250, 70}, {330, 70});
    EXPECT_DOUBLE_EQ(h.text("a").start(), 3);
    h.history.undo();
    EXPECT_EQ(h.history.recipe().encode(), once);
    h.history.undo();
    EXPECT_EQ(h.history.recipe().encode(), before);
    EXPECT_FALSE(h.history.canUndo());
}

TEST(CutTimeline, EdgesAndMovesStopAtTheirLimits)
{
    struct Case {
        const char* name;
        QPointF from, to;
        const char* key;
        double a, b;
    };
    // Each from the starting recipe.
    const Case cases[] = {
        {"text start past its end", {90, 70}, {700, 70}, "text", 2.9, 3},
        {"text end past the duration", {250, 70}, {900, 70}, "text", 1, 10},
        {"text end before its start", {250, 70}, {0, 70}, "text", 1, 1.1},
        {"text moved left", {170, 70}, {-300, 70}, "text", 0, 2},
        {"text moved right", {170, 70}, {1200, 70}, "text", 8, 10},
        {"transition moved left", {660, 40}, {-100, 40}, "tr", 0, 0.5},
        {"transition moved right", {660, 40}, {1500, 40}, "tr", 9.5, 10},
        {"cut start past its end", {330, 10}, {800, 10}, "cut", 4.9, 5},
        {"cut end past the duration", {410, 10}, {900, 10}, "cut", 4, 10},
        {"cut moved left", {370, 57}, {-200, 57}, "cut", 0, 1},
        {"cut moved right", {370, 57}, {1500, 57}, "cut", 9, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(kRecipe);
        h.drag(c.from, c.to);
        Recipe& r = h.history.recipe();
        if (QString(c.key) == u"text") {
            EXPECT_DOUBLE_EQ(r.text("a")->start(), c.a);
            EXPECT_DOUBLE_EQ(r.text("a")->end(), c.b);
        } else if (QString(c.key) == u"tr") {
            EXPECT_DOUBLE_EQ(r.transition("t1")->at(), c.a);
            EXPECT_DOUBLE_EQ(r.transition("t1")->at() + r.transition("t1")->dur(), c.b);
        } else {
            EXPECT_DOUBLE_EQ(r.cuts()[0].from(), c.a);
            EXPECT_DOUBLE_EQ(r.cuts()[0].to(), c.b);
        }
        EXPECT_EQ(h.selection, (ui::CutSelection{QString(c.key) == u"cut" ? "0" : c.key == QString("tr") ? "t1" : "a", c.key}));
    }
}

// An edge that has no room to move stays where it is, with no undo step.
TEST(CutTimeline, AnEdgeWithCrossingLimitsStays)
{
    // 800 px a second, so that the short texts' edges are far apart.
    Harness h(R"({"duration": 10, "texts": [{"id": "late", "start": 9.95, "end": 10}, {"id": "early", "start": 0, "end": 0.05}]})",
              8020);
    const QByteArray before = h.history.recipe().encode();
    h.drag({h.x(10), 40}, {h.x(10) - 200, 40}); // late's end: within [10.05, 10]
    h.drag({h.x(0), 40}, {h.x(0) + 200, 40});   // early's start: within [0, -0.05]
    EXPECT_EQ(h.selection, (ui::CutSelection{"early", "text"}));
    EXPECT_EQ(h.history.recipe().encode(), before);
    EXPECT_FALSE(h.history.canUndo());
}

// The playhead stays at 4.01 s (x 330.8) here, off the frame grid.
TEST(CutTimeline, SnapsToThePlayheadElseToFrames)
{
    for (const char* fps : {"30", "0"}) {
        SCOPED_TRACE(fps);
        Harness h((QByteArray(R"({"duration": 10, "fps": )") + fps +
                   R"(, "texts": [{"id": "a", "start": 1, "end": 3}]})").constData());
        h.followEdits = false;
        h.time = 4.01;
        h.sync();
        h.dragVia({250, 40}, {300, 40}, {335, 40}); // 4.0625 s, 4.2 px from the playhead
        EXPECT_EQ(h.text("a").end(), 4.01);
        h.dragVia({331, 40}, {370, 40}, {338, 40}); // 4.0975 s, 7 px away: frame 123
        EXPECT_EQ(h.text("a").end(), 4.1);
        h.dragVia({90, 40}, {150, 40}, {143, 40}); // 1.6625 s: frame 50
        EXPECT_EQ(h.text("a").start(), 1.667);
        QTemporaryDir dir;
        const QString path = dir.filePath("recipe.json");
        ASSERT_TRUE(h.history.recipe().save(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        EXPECT_FALSE(saved.contains("null")) << saved.constData();
        EXPECT_TRUE(saved.contains("1.667")) << saved.constData();
    }
}

TEST(CutTimeline, TapsSeekOrSelect)
{
    Harness h(kRecipe);
    h.timeline->resize(820, 160);
    h.selection = ui::CutSelection{"m", "audio"};
    h.sync();
    h.tap({650, 10}); // the ruler: seeks, keeps the selection
    EXPECT_EQ(h.time, 8);
    EXPECT_EQ(h.selection, (ui::CutSelection{"m", "audio"}));
    h.tap({730, 70}); // empty space: seeks and clears the selection
    EXPECT_EQ(h.time, 9);
    EXPECT_FALSE(h.selection);
    const int seeks = h.seeks;
    h.tap({200, 70}); // an item: selects without seeking
    EXPECT_EQ(h.selection, (ui::CutSelection{"a", "text"}));
    EXPECT_EQ(h.seeks, seeks);
    EXPECT_EQ(h.time, 9);
    EXPECT_FALSE(h.history.canUndo());
    h.drag({90, 10}, {170, 10}); // dragging on the ruler scrubs
    EXPECT_EQ(h.time, 2);
    h.drag({730, 118}, {810, 118});
    EXPECT_EQ(h.time, 10);
    EXPECT_FALSE(h.history.canUndo());
}

TEST(CutTimeline, DraggingSeeksAlongTheItem)
{
    Harness h(kRecipe);
    h.drag({250, 70}, {330, 70}); // text end 3 → 4: seeks just inside the edge before each step
    EXPECT_DOUBLE_EQ(h.text("a").end(), 4);
    EXPECT_GT(h.time, 3.5);
    EXPECT_LT(h.time, 4);
    h.drag({660, 40}, {580, 40}); // transition 8 → 7: its middle
    EXPECT_NEAR(h.time, 7.25, 0.1);
}

// The pointer moving up or down over an item leaves it as it was (no drag starts).
TEST(CutTimeline, AVerticalMoveIsNoDrag)
{
    Harness h(R"({"duration": 10, "texts": [{"id": "a", "start": 1.01, "end": 3}]})");
    const QByteArray before = h.history.recipe().encode();
    h.drag({170, 32}, {172, 55}, 6);
    EXPECT_EQ(h.history.recipe().encode(), before);
    EXPECT_EQ(h.selection, (ui::CutSelection{"a", "text"}));
    h.drag({170, 40}, {260, 40}); // a real drag puts the start on a frame: 2.133
    EXPECT_EQ(h.text("a").start(), 2.133);
}

TEST(CutTimeline, DraggingAnAudioTrackOnlySelectsIt)
{
    Harness h(kRecipe);
    const QByteArray before = h.history.recipe().encode();
    h.drag({500, 100}, {650, 100});
    EXPECT_EQ(h.selection, (ui::CutSelection{"m", "audio"}));
    EXPECT_EQ(h.history.recipe().encode(), before);
    EXPECT_FALSE(h.history.canUndo());
}

TEST(CutTimeline, ZoomWidensAndScrollsTheCanvas)
{
    Harness h(kRecipe);
    const int visible = h.timeline->viewport()->width();
    ASSERT_EQ(visible, 820);
    QScrollBar* bar = h.timeline->horizontalScrollBar();
    for (const double zoom : {0.5, 1.0}) {
        h.zoom = zoom;
        h.sync();
        EXPECT_EQ(h.canvas()->width(), visible) << zoom;
        EXPECT_EQ(bar->maximum(), 0) << zoom;
    }
    h.zoom = 3;
    h.sync();
    EXPECT_EQ(h.canvas()->width(), 3 * visible);
    EXPECT_EQ(h.timeline->lay()->width(), 3 * visible);
    EXPECT_EQ(bar->maximum(), 2 * visible);
    bar->setValue(700);
    h.tap({h.x(6), 10}); // canvas coordinates: the scrolled-away part still counts
    EXPECT_EQ(h.time, 6);
    EXPECT_EQ(bar->value(), 700);
    EXPECT_EQ(h.timeline->height(), int(h.timeline->lay()->height()) + 14);
}

// Texts whose id is a number, null or missing (and a repeated id) each get a lane of their
// own, and a drag moves the one dragged: they are found by their place in the list.
TEST(CutTimeline, TextsWithoutATextIdAreDraggedByTheirPlace)
{
    Harness h(R"({"duration": 10, "fps": 10, "texts": [
        {"id": 7, "start": 1, "end": 3}, {"id": null, "start": 1, "end": 3}, {"start": 1, "end": 3},
        {"id": "x", "start": 1, "end": 3}, {"id": "x", "start": 1, "end": 3}]})");
    const editing_detail::Lay& lay = *h.timeline->lay();
    EXPECT_EQ(lay.lanes(), 5);
    const std::vector<RecipeText> texts = h.history.recipe().texts();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lay.lane(texts[size_t(i)]), i);
    for (int i = 0; i < 5; ++i) {
        // Lanes are packed anew after every drag: the text's box is read each time.
        const RecipeText text = h.history.recipe().texts()[size_t(i)];
        const double y = h.timeline->lay()->textRect(text).top + 13;
        h.drag({h.x(2), y}, {h.x(2) + 80 * (i + 1) * 0.5, y});
        ASSERT_TRUE(h.selection);
        EXPECT_EQ(h.selection->kind, "text");
        EXPECT_EQ(h.selection->place, i == 3 ? -1 : i) << i; // the first "x" is found by its id
    }
    const Json saved = h.history.recipe().json();
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(saved["texts"][size_t(i)]["start"].get<double>(), 1 + (i + 1) * 0.5) << i;
    EXPECT_EQ(saved["texts"][0]["id"], 7);
    EXPECT_TRUE(saved["texts"][1]["id"].is_null());
    EXPECT_FALSE(saved["texts"][2].contains("id"));
}

// Lanes taller than the limit scroll inside a box of the limit's height, and the canvas
// is as wide as the room beside the vertical scroll bar.
TEST(CutTimeline, ManyLanesScrollInsideTheHeightLimit)
{
    std::string texts;
    for (int i = 0; i < 40; ++i)
        texts += (i ? "," : "") + std::string(R"({"id": "t)") + std::to_string(i) + R"(", "start": 1, "end": 3})";
    Harness h((R"({"duration": 10, "texts": [)" + texts + "]}").c_str());
    h.timeline->setHeightLimit(300);
    EXPECT_EQ(h.timeline->height(), 300);
    EXPECT_TRUE(h.timeline->verticalScrollBar()->isVisible());
    EXPECT_GT(h.timeline->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(h.canvas()->height(), int(h.timeline->lay()->height()));
    EXPECT_EQ(h.canvas()->width(), h.timeline->viewport()->width());
    EXPECT_EQ(h.timeline->horizontalScrollBar()->maximum(), 0);
    h.timeline->setHeightLimit(4000);
    EXPECT_EQ(h.timeline->height(), int(h.timeline->lay()->height()) + 14);
    EXPECT_FALSE(h.timeline->verticalScrollBar()->isVisible());
    EXPECT_EQ(h.canvas()->width(), 820);
}

// No duration, no items, no width and a rate of 0 take gestures without a NaN.
TEST(CutTimeline, DegenerateRecipesTakeGestures)
{
    for (const char* json : {"{}", R"({"fps": 0, "texts": [{"id": "a", "start": 0, "end": 0}], "cuts": [{"from": 0, "to": 0}]})",
                             R"({"duration": 3, "fps": 0, "texts": [{"id": "a", "start": 1, "end": 2}]})"}) {
        for (const int width : {0, 10, 820}) {
            SCOPED_TRACE(std::string(json) + " at " + std::to_string(width));
            Harness h(json, width);
            h.drag({10, 70}, {300, 70});
            h.drag({12, 10}, {-300, 10});
            h.drag({90, 35}, {400, 35});
            h.tap({400, 100});
            EXPECT_TRUE(std::isfinite(h.time));
            EXPECT_FALSE(h.history.recipe().encode().contains("null"));
            EXPECT_GE(h.time, 0);
        }
    }
}

TEST(CutTimeline, LiveThemeAndLanguageSwitch)
{
    // Starts from the light theme whatever the tests before it left.
    ui::applyTheme(buildTheme(Brightness::light));
    Harness h(kRecipe);
    EXPECT_EQ(h.timeline->accessibleName(), "Timeline");
    const QImage light = h.canvas()->grab().toImage();
    ui::applyTheme(buildTheme(Brightness::dark));
    l10n::setUiRu(true);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(h.timeline, &change);
    const QImage dark = h.canvas()->grab().toImage();
    EXPECT_EQ(h.timeline->accessibleName(), "Таймлайн");
    l10n::setUiRu(false);
    ui::applyTheme(buildTheme(Brightness::light));
    // The tick at 1 s stands in the foreground colour of each theme.
    EXPECT_NE(light.pixelColor(90, 23), dark.pixelColor(90, 23));
    EXPECT_NE(light, dark);
}

class CutTimelineShots : public ui_testing::EnglishLightTest {};

// Every kind of item, unselected, then with each kind selected in turn.
TEST_F(CutTimelineShots, EveryItemKind)
{
    const char* recipe = R"({"duration": 42, "fps": 30,
        "markers": [{"t": 6, "label": "Intro ends"}, {"t": 30, "label": "Call to action"}],
        "transitions": [{"id": "t1", "type": "fade", "at": 6, "dur": 1}, {"id": "t2", "type": "wipe", "at": 20, "dur": 0.5}],
        "texts": [{"id": "hook", "start": 0.5, "end": 5, "text": "**Clipforge** in two minutes"},
                  {"id": "sub", "start": 3, "end": 12, "text": "Cut, restyle and export\nsecond line"},
                  {"id": "cta", "start": 28, "end": 36, "text": "**", "label": "Call to action"},
                  {"id": "tiny", "start": 14, "end": 14.2, "text": "Tiny"}],
        "audio": [{"id": "music", "label": "Music", "volume": 0.8}, {"id": "vo", "label": "Voice over", "start": 4, "mute": true}],
        "cuts": [{"from": 15, "to": 18.5}, {"from": 38, "to": 40}]})";
    const std::optional<ui::CutSelection> selections[] = {std::nullopt, ui::CutSelection{"sub", "text"}, ui::CutSelection{"t1", "tr"},
                                                      ui::CutSelection{"music", "audio"}, ui::CutSelection{"0", "cut"}, std::nullopt};
    const char* names[] = {"none", "text", "tr", "audio", "cut", "zoom"};
    for (size_t i = 0; i < std::size(selections); ++i) {
        ui_testing::shootEachLook(QStringLiteral("cut-timeline-%1").arg(names[i]), {1000, 190},
                                  [&](QWidget& page, Brightness) {
                                      auto* box = new QVBoxLayout(&page);
                                      auto* h = new Harness(recipe, 0, &page);
                                      QObject::connect(h->timeline, &QObject::destroyed, [h] { delete h; });
                                      h->time = 9.5;
                                      h->selection = selections[i];
                                      box->addWidget(h->timeline);
                                      box->addStretch();
                                      page.show();
                                      QApplication::processEvents();
                                      const bool zoomed = names[i] == std::string("zoom");
                                      h->zoom = zoomed ? 3 : 1;
                                      h->sync();
                                      if (zoomed)
                                          h->timeline->horizontalScrollBar()->setValue(600);
                                      ASSERT_TRUE(h->timeline->lay());
                                      EXPECT_GT(h->timeline->lay()->width(), 900);
                                  });
    }
}

} // namespace cut_timeline_test
