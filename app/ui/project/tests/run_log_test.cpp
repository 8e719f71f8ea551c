/*
 * Exercises the log pane of a set, a list of log lines above a message field with a send button,
 * against a real project store in a temporary folder. Lines are written to the store for set s1,
 * and the pane picks them up by load(), by sync() or by its own timer while the set runs; the
 * checks then read the list's document, the scroll bar or the field. The status given to the pane
 * decides whether the field is open, and the texts it sends are collected by the fixture. One
 * picture test draws the pane in each look when shots are wanted.
 */
#include "app/ui/project/run_log_tab.h"
#include "testing/ui/looks.h"
#include "testing/ui/named_controls.h"
#include "app/ui/common/app_style.h"

#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/common/widgets.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace core;
using namespace data;
using models::SetStatus;

using project_detail::LogView;
using testing_support::spinUntil;

namespace {

// Holds one project folder and one window for the panes. The texts expected below are English, so
// the base class must be set up before a pane is made.
class RunLog : public ui_testing::EnglishLightTest {
protected:
    void SetUp() override
    {
        EnglishLightTest::SetUp();
        _project = _tmp.filePath("product");
        QDir().mkpath(_project);
        // The folder has to exist before this first use of the store; the result is dropped, the
        // call is made so that the database is there before a pane reads it.
        store().db();
    }
    // Runs before the members are destroyed, so the stores are closed while the window and the
    // folder still exist.
    void TearDown() override { ProjectStore::closeAll(); }

    ProjectStore& store() { return ProjectStore::of(_project); }
    void append(int from, int count)
    {
        QStringList lines;
        for (int i = from; i < from + count; ++i)
            lines << QStringLiteral("▶ line %1").arg(i);
        store().appendLog("s1", lines);
    }
    // A live pane gets the status running, any other gets done. The window is its parent and frees
    // it unless a test deletes it first.
    LogView* view(bool live)
    {
        auto* v = new LogView(_project, "s1", live ? SetStatus::running : SetStatus::done, [this](const QString& t) { _sent << t; }, &_window);
        _window.resize(700, 300);
        auto* layout = new QVBoxLayout(&_window);
        layout->addWidget(v);
        _window.show();
        // The condition is never true, so this just runs the event loop for 30 ms to let the show
        // and the layout take effect.
        spinUntil([] { return false; }, 30);
        return v;
    }
    // Reads the document the list displays, not the pane's lines(), so a line that was loaded but
    // not shown is noticed.
    static QString lastShown(LogView* v) { return v->list()->document()->lastBlock().text(); }

    QString _project;
    QWidget _window;
    // Filled by the callback given to the pane, one entry per text sent and in that order.
    QStringList _sent;
};

// Also guards the focus order: the list is made late, and a widget made late would otherwise come
// last in the Tab chain.
TEST_F(RunLog, EmptyLogShowsTheEmptyState)
{
    LogView* v = view(false);
    auto* empty = v->findChild<ui::EmptyState*>();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title(), "The log is empty — the agent has not started yet");
    append(1, 1);
    v->load();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(v->list()->isVisible());
    // Made with the first lines, the list takes its Tab place before the field.
    QWidget* next = v->list()->nextInFocusChain();
    // Skips widgets that Tab does not stop at. The chain is a ring, so the walk ends at the field
    // at the latest; another Tab stop in between would end it early and fail the check below.
    while (next != v->field() && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, v->field());
    EXPECT_TRUE(v->isAncestorOf(v->list()->previousInFocusChain()));
}

TEST_F(RunLog, ShowsTheNewest800AndReloadsWhenTheNewestChanges)
{
    append(1, 801);
    LogView* v = view(false);
    ASSERT_EQ(v->lines().size(), 800);
    EXPECT_EQ(v->list()->document()->blockCount(), 800);
    EXPECT_TRUE(v->list()->document()->firstBlock().text().endsWith(": ▶ line 2"));
    EXPECT_TRUE(lastShown(v).endsWith(": ▶ line 801"));
    // Seven characters are a five-character time and \": \", so the row begins with the time of
    // the stored line.
    EXPECT_EQ(lastShown(v).left(7), timeOfDayText(v->lines().last().at) + ": ");
    append(802, 1);
    v->sync(SetStatus::done);
    // The count is 800 before and after, so a reload that compared counts would miss the new line.
    // The range moves by one, from 2–801 to 3–802.
    EXPECT_EQ(v->lines().size(), 800);
    EXPECT_TRUE(v->list()->document()->firstBlock().text().endsWith("line 3"));
    EXPECT_TRUE(lastShown(v).endsWith("line 802"));
}

TEST_F(RunLog, FollowsNewLinesOnlyNearTheEnd)
{
    append(1, 200);
    LogView* v = view(true);
    QScrollBar* bar = v->list()->verticalScrollBar();
    // The follow rule can be tested only once the list overflows its window and rests at its end.
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 2000));
    // The scroll bar of a plain text edit counts lines, not pixels, so the slack in pixels is
    // divided by the height of a line. With a pitch of 17, 40 / 17 gives 2 lines (34 px, inside
    // the slack), and one more gives 3 lines (51 px, outside it).
    const int pitch = v->linePitch();
    ASSERT_GT(pitch, 0);

    // Within 40 px of the end: follows.
    const int near = LogView::followSlack / pitch;
    bar->setValue(bar->maximum() - near);
    append(201, 1);
    v->load();
    spinUntil([] { return false; }, 30);
    EXPECT_EQ(bar->value(), bar->maximum());

    // More than 40 px up: stays.
    const int far = LogView::followSlack / pitch + 1;
    bar->setValue(bar->maximum() - far);
    // Read back after the move, so the check compares with the place the bar really took.
    const int kept = bar->value();
    append(202, 1);
    v->load();
    spinUntil([] { return false; }, 30);
    EXPECT_EQ(bar->value(), kept);
    // The line did reach the list; what is held back is the scrolling alone.
    EXPECT_TRUE(lastShown(v).endsWith("line 202"));

    // The live timer reads once a second.
    append(203, 1);
    // No load() here: the pane is live, and its timer has to bring the line. Three seconds leave
    // room for more than one tick.
    ASSERT_TRUE(spinUntil([&] { return lastShown(v).endsWith("line 203"); }, 3000));
}

TEST_F(RunLog, ColoursByLeadingSymbol)
{
    // The theme's colours are read while the test runs, so those rows hold for whatever theme is
    // set; red, green and amber are fixed values.
    const ThemeX t = ThemeX::current();
    const QColor red = QColor::fromRgba(0xFFE5484D), green = QColor::fromRgba(0xFF2FA84F),
                 amber = QColor::fromRgba(0xFFE0A800);
    // The speech and person symbols take two UTF-16 units in a QString, so a match on the first
    // QChar alone would fail their rows. An empty line has no symbol and gets the muted colour.
    const std::pair<const char*, QColor> table[] = {
        {"✗ failed", red},     {"⚠ careful", red},     {"✓ done", green},     {"💬 talk", t.cs.onSurface},
        {"👤 fix it", t.cs.primary}, {"▶ start", amber}, {"⏸ limit", amber}, {"■ stopped", t.muted},
        {"↻ resume", t.muted}, {"$ ls -la", t.muted},   {"", t.muted},
    };
    for (const auto& [line, color] : table)
        EXPECT_EQ(LogView::colorOf(QString::fromUtf8(line)), color) << line;
}

TEST_F(RunLog, TheFieldSendsTrimmedTextsOnlyWhenNotLive)
{
    LogView* live = view(true);
    EXPECT_FALSE(live->field()->isEnabled());
    EXPECT_FALSE(live->sendButton()->isEnabled());
    EXPECT_EQ(live->field()->placeholderText(), "The agent is working — wait for it to finish or stop it");
    // The same pane goes from live to idle: sync() must open the field and change its hint without
    // a new pane.
    live->sync(SetStatus::done);
    EXPECT_TRUE(live->field()->isEnabled());
    EXPECT_EQ(live->field()->placeholderText(), "Ask the agent to revise the set…");

    live->field()->setPlainText("   \n  ");
    live->sendButton()->click();
    EXPECT_TRUE(_sent.isEmpty());
    // A refused blank text stays in the field; the field is emptied only by a text that was sent.
    EXPECT_EQ(live->field()->toPlainText(), "   \n  ");
    live->field()->setPlainText("  fix x \n");
    live->sendButton()->click();
    EXPECT_EQ(_sent, QStringList{"fix x"});
    EXPECT_TRUE(live->field()->toPlainText().isEmpty());
}

// The log, the field and the send button have names, live or not, in both languages.

// Counts the paint events of a widget while it lives.
struct PaintCount : QObject {
    // The filter does not own the widget, and Qt drops it when this object is destroyed, so a
    // counter made inside a loop sees one pass only.
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        // False lets the event go on to the widget; true would swallow its painting.
        return false;
    }
    int count = 0;
};

// The waiting field says why it waits: the agent works, the set waits its turn, or the
// queue is paused.
TEST_F(RunLog, TheWaitingFieldSaysWhyItWaits)
{
    LogView* v = view(true);
    struct Case {
        SetStatus status;
        bool paused;
        const char* hint;
    };
    // The pause matters for a waiting set alone: the failed case is paused too, yet its field is
    // open and asks for a revision.
    for (const Case& c : {Case{SetStatus::running, false, "The agent is working — wait for it to finish or stop it"},
                          Case{SetStatus::queued, false, "The set is waiting in the queue — wait for it to finish or stop it"},
                          Case{SetStatus::queued, true, "The queue is paused — resume it or stop the set"},
                          Case{SetStatus::failed, true, "Ask the agent to revise the set…"}}) {
        if (c.paused)
            promo::SetQueue::instance().pauseQueue();
        // Handles the paints still pending from the pass before, so the counter starts from a
        // quiet field.
        QApplication::processEvents();
        // A plain text edit draws on its viewport, so the paint events arrive there and not at the
        // field itself.
        PaintCount painted(v->field()->viewport());
        const QString before = v->field()->placeholderText();
        v->sync(c.status);
        EXPECT_EQ(v->field()->placeholderText(), c.hint);
        EXPECT_EQ(v->field()->isEnabled(), c.status == SetStatus::failed);
        // The new hint is painted, also between two waiting states (Qt repaints a
        // placeholder by itself only when it shows or hides).
        QApplication::processEvents();
        // The first case syncs a running pane to running: its hint stays the same and no paint is
        // demanded.
        if (before != c.hint)
            EXPECT_GT(painted.count, 0) << c.hint;
        // The queue is one object for the whole program; resuming it in each pass keeps the pause
        // out of the next case and the next test.
        promo::SetQueue::instance().resumeQueue();
    }
}
TEST_F(RunLog, EveryControlIsNamed)
{
    // The list is made with the first lines, so without these there would be no list whose name
    // could be checked.
    append(0, 3);
    for (const bool live : {true, false}) {
        LogView* v = view(live);
        EXPECT_EQ(ui_testing::unnamedInBothLanguages(v), QStringList()) << (live ? "live" : "idle");
        EXPECT_EQ(ui::accessibleNameOf(v->sendButton()), "Send");
        delete v;
    }
}

TEST_F(RunLog, TheRevisionFieldShowsOneToFourLinesWithItsPadding)
{
    LogView* v = view(false);
    auto* field = v->findChild<QPlainTextEdit*>("runLogField");
    ASSERT_TRUE(field);
    const int line = field->fontMetrics().lineSpacing();
    EXPECT_GE(field->viewport()->height(), line); // as first shown
    for (const int lines : {1, 2, 4}) {
        // Joins the lines without a trailing break: 4 gives x, x, x, x and not a fifth, empty
        // line, which would make the field scroll.
        field->setPlainText(QString("x\n").repeated(lines - 1) + "x");
        QApplication::processEvents();
        EXPECT_EQ(field->verticalScrollBar()->maximum(), 0) << lines;
        EXPECT_GE(field->viewport()->height(), lines * line) << lines;
    }
    // Six breaks make seven lines with the empty last one, more than the field grows to, so now it
    // has to scroll.
    field->setPlainText(QString("x\n").repeated(6));
    QApplication::processEvents();
    EXPECT_GT(field->verticalScrollBar()->maximum(), 0);
}

TEST_F(RunLog, ShotRunLog)
{
    if (!testing_support::shotsWanted())
        GTEST_SKIP() << "CF_SHOT_DIR not set";
    // Has a line for the symbols that the colour rules tell apart, so one picture shows the
    // colours side by side.
    store().appendLog("s1", {"▶ Agent started: claude", "💬 Reading the brief and the project", "$ ffprobe poster.mp4",
                             "⚠ The poster is too dark", "✓ main video rendered", "👤 make the intro shorter",
                             "⏸ Agent limit — resumes at 14:00", "✗ render failed: exit 1", "■ stopped"});
    ui_testing::shootEachLook("runlog", {720, 360}, [this](QWidget& page, Brightness b) {
        auto* column = new QVBoxLayout(&page);
        // The dark looks show a running set and the light ones a finished set, so both the closed
        // and the open field get a picture.
        column->addWidget(new LogView(_project, "s1", b == Brightness::dark ? SetStatus::running : SetStatus::done, {}, &page));
        page.show();
    });
}

} // namespace
