/*
 * Tests of a set's publishing plan at two levels: the bare state object that holds the rows,
 * launch date and save, and the view that draws those rows as cards and pages. A test fills the
 * project's store with channels, videos and sometimes placements, builds a state or view over
 * them, edits it, and reads the result back from the state, the widgets or the store. Days are
 * offsets from the launch date, so the expected dates are worked out from the launch. The
 * replaceable pickers and the theme are shared by the whole process, so tests that change them put
 * them back at their end.
 */
#include "app/ui/project/plan_view.h"
#include "testing/ui/set_view_fixture.h"

#include "app/data/database.h"
#include "app/services/publish/queue/placements.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/pager.h"
#include "testing/keys.h"
#include "testing/ui/looks.h"
#include "testing/ui/named_controls.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/widgets.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace core;
using namespace data;
using namespace models;

using namespace set_view_testing;
using project_detail::PlanRow;
using project_detail::PlanViewState;

namespace {

// Adds helpers that write channels, videos, sets and placements straight into a store, without
// going through the plan's own save. Defaults point at the fixture's project and the set s1, so a
// test names a project or set only when it needs a foreign one.
class PlanTest : public SetViewFixture {
protected:
    void SetUp() override
    {
        SetViewFixture::SetUp();
        ui::installAccessibleNames(); // as the program's theme does at start, before any screen
        // Only the set is made here. Videos and channels are left to each test because their
        // absence is a case of its own, with its own empty state.
        saveSet("s1", SetStatus::done);
    }
    // An empty project means the fixture's own. The saved channel is returned so that a test can
    // pass the same value to the state's chip().
    Channel channel(const QString& id, const QString& platform, const QString& name, const QString& videoTime = "18:00",
                    const QString& shortTime = "19:00", const QString& project = {})
    {
        Channel c;
        c.id = id;
        c.platform = platform;
        c.name = name;
        c.videoTime = videoTime;
        c.shortTime = shortTime;
        ProjectStore::of(project.isEmpty() ? _project : project).saveChannel(c);
        return c;
    }
    // The day given here is only the suggestion stored with the video; the plan may replace it or
    // hold it to a range. No title is set, so cards and tooltips fall back to names such as "Short
    // 1" or the video's id.
    SetVideo video(const QString& vid, VideoKind kind, int ord, int day = 0, QStringList platforms = {},
                   const QString& set = "s1")
    {
        SetVideo v;
        v.setId = set;
        v.vid = vid;
        v.kind = kind;
        v.ord = ord;
        v.day = day;
        v.platforms = platforms;
        store().saveVideo(v);
        return v;
    }
    // Writes the row directly, so a test can start from statuses and times that the plan itself
    // would not produce, such as a published post or one in another project.
    Placement placement(const QString& id, const QString& vid, const QString& channelId, const QDateTime& at,
                        PlacementStatus status = PlacementStatus::planned, const QString& set = "s1",
                        const QString& project = {})
    {
        Placement p;
        p.id = id;
        p.setId = set;
        p.vid = vid;
        p.channelId = channelId;
        p.at = at;
        p.status = status;
        ProjectStore::of(project.isEmpty() ? _project : project).savePlacement(p);
        return p;
    }
    static void saveSetIn(const QString& project, const QString& id)
    {
        VideoSet set;
        set.id = id;
        set.created = QDateTime::currentDateTime();
        ProjectStore::of(project).saveSet(set);
    }
    // Builds a new state from what the store holds now. Calling it again after a save therefore
    // checks what was written, not what the first state remembers.
    PlanViewState plan()
    {
        PlanViewState s(_project, "s1");
        s.init();
        return s;
    }
    // "vid@channel HH:MM dd.MM status" of the set's placements, by time.
    QStringList stored()
    {
        QStringList out;
        // Nothing is sorted here: the order is the one the store returns, and tests that compare
        // whole lists depend on it. Times are turned to local time first, since the expected
        // strings are local.
        for (const Placement& p : store().placements({.setId = QString("s1")}))
            out << p.vid + '@' + p.channelId + ' ' + p.at.toLocalTime().toString("dd.MM HH:mm") + ' ' +
                       placementStatusName(p.status);
        return out;
    }
};

// With no placements the rows come from the videos' suggestions. The main video's suggested day 5
// becomes 0, as it is the launch itself, while the shorts' 0, 99 and 4 become 1, 60 and 4.
TEST_F(PlanTest, WithoutPlacementsTheProposalStartsTomorrowAndSavesAtOnce)
{
    channel("yt", "youtube", "Main");
    channel("tg", "telegram", "News");
    video("main", VideoKind::main, 0, 5);
    video("s01", VideoKind::short_, 1, 0, {"telegram"});
    video("s02", VideoKind::short_, 2, 99, {"tiktok"}); // no channel of its platform: every channel
    video("s03", VideoKind::short_, 3, 4);
    PlanViewState s = plan();
    const QDate tomorrow = QDate::currentDate().addDays(1);
    EXPECT_EQ(s.launch, tomorrow);
    ASSERT_EQ(s.rows.size(), 4);
    EXPECT_EQ(s.rows[0].day, 0);
    EXPECT_EQ(s.rows[1].day, 1);  // held to 1..60
    EXPECT_EQ(s.rows[2].day, 60);
    EXPECT_EQ(s.rows[3].day, 4);
    EXPECT_EQ(s.rows[1].channelIds, QSet<QString>({"tg"}));
    EXPECT_EQ(s.rows[2].channelIds, QSet<QString>({"yt", "tg"}));
    for (const PlanRow& r : s.rows)
        EXPECT_TRUE(r.enabled);
    // Nothing has been edited, yet the plan can be saved, because the proposal has no stored
    // placements behind it. After the save the same question gives false until something changes.
    EXPECT_TRUE(s.canSave());
    // The main video goes to both channels, s01 only to telegram, s02 to both because no channel
    // matches its platform, and s03 to both.
    EXPECT_EQ(testing_support::await(s.save()).placements, 7); // 2 + 1 + 2 + 2
    EXPECT_FALSE(s.dirty);
    const QString day = tomorrow.toString("dd.MM");
    // The main video takes the channel's video time and shorts take its short time. Both of the
    // main video's posts fall at 18:00, so this line also depends on how the store orders equal
    // times.
    EXPECT_EQ(stored().first(), "main@yt " + day + " 18:00 planned");
    EXPECT_TRUE(stored().contains("s01@tg " + tomorrow.addDays(1).toString("dd.MM") + " 19:00 planned"));
    EXPECT_FALSE(s.canSave()); // saved and unchanged

    // read back, the plan is the same
    PlanViewState again = plan();
    EXPECT_EQ(again.launch, tomorrow);
    EXPECT_EQ(again.rows[2].day, 60);
    // The stored 18:00 equals the channel's own video time, so reading it back does not turn it
    // into a time set by hand.
    EXPECT_FALSE(again.rows[0].time);
}

// Once a set has placements, the plan is read from them instead of from the suggestions: the
// launch is the main video's day, and a video without placements starts switched off.
TEST_F(PlanTest, SavingKeepsPublishedPlacementsAndRenewsPlannedOnes)
{
    channel("yt", "youtube", "Main");
    channel("tg", "telegram", "News");
    video("main", VideoKind::main, 0);
    video("s01", VideoKind::short_, 1, 2);
    const QDateTime launch(QDate(2026, 3, 2), QTime(18, 0));
    placement("pub", "main", "yt", launch, PlacementStatus::published);
    placement("old", "main", "tg", launch.addSecs(3600)); // 19:00 differs from the channel's 18:00
    PlanViewState s = plan();
    EXPECT_EQ(s.launch, QDate(2026, 3, 2));
    EXPECT_FALSE(s.rows[1].enabled); // the set has placements, this video none
    EXPECT_EQ(s.rows[0].channelIds, QSet<QString>({"yt", "tg"}));
    EXPECT_FALSE(s.rows[0].time); // the first placement's time is its channel's own: no override
    // Both channels are on, but one placement is written: the published one stays as it is, and
    // the planned one is replaced by a new row. The id of a planned placement therefore does not
    // survive a save, as the checks below show.
    EXPECT_EQ(testing_support::await(s.save()).placements, 1);
    const auto list = store().placements({.setId = QString("s1")});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "pub");
    EXPECT_EQ(list[0].status, PlacementStatus::published);
    EXPECT_NE(list[1].id, "old");
    EXPECT_EQ(list[1].channelId, "tg");
    EXPECT_EQ(list[1].status, PlacementStatus::planned);
}

// The range of 1 to 60 applies to suggestions, not to days read from placements: a short on 4
// March against a launch on 5 March is day -1. Its 9:30 differs from the channel's 19:00, so it is
// kept as the row's own time.
TEST_F(PlanTest, ShortsPlacedBeforeTheMainVideoHaveNegativeDays)
{
    channel("yt", "youtube", "Main");
    video("main", VideoKind::main, 0);
    video("s01", VideoKind::short_, 1);
    placement("a", "main", "yt", QDateTime(QDate(2026, 3, 5), QTime(18, 0)));
    placement("b", "s01", "yt", QDateTime(QDate(2026, 3, 4), QTime(9, 30)));
    PlanViewState s = plan();
    EXPECT_EQ(s.launch, QDate(2026, 3, 5));
    EXPECT_EQ(s.rows[1].day, -1);
    EXPECT_EQ(s.rows[1].time, (HourMinute{9, 30}));
}

// Spreading puts the main video back on day 0 and gives the enabled shorts consecutive days. With
// s02 off, s01 gets 1 and s03 gets 2, so the disabled row uses up no day and keeps its 9.
TEST_F(PlanTest, OneShortPerDaySkipsDisabledShorts)
{
    channel("yt", "youtube", "Main");
    video("main", VideoKind::main, 0);
    for (int i = 1; i <= 3; ++i)
        video(QString("s0%1").arg(i), VideoKind::short_, i, 9);
    PlanViewState s = plan();
    // Moved off 0 so that the reset by spread() can be seen.
    s.rows[0].day = 3;
    s.rows[2].enabled = false;
    s.spread();
    EXPECT_EQ(s.rows[0].day, 0);
    EXPECT_EQ(s.rows[1].day, 1);
    EXPECT_EQ(s.rows[2].day, 9);
    EXPECT_EQ(s.rows[3].day, 2);
    EXPECT_TRUE(s.dirty);
}

TEST_F(PlanTest, ChipsWarnOfOtherSetsLessThanTwoHoursAwayOnTheSameChannel)
{
    // The spaces around the name, and the lower-case "main" in the second project below, check
    // that channels of two projects are matched without regard to case or outer spaces. The label
    // still shows the name as it is stored.
    const Channel yt = channel("yt", "youtube", " Main ");
    video("main", VideoKind::main, 0);
    saveSet("s2", SetStatus::done);
    SetVideo other = video("o1", VideoKind::main, 0, 0, {}, "s2");
    const QDate launch = QDate::currentDate().addDays(1);
    const QDateTime at(launch, QTime(18, 0));

    // Another project with a set of the same id, on a channel of the same platform and name.
    const QString second = _tmp.filePath("second");
    QDir().mkpath(second);
    AppSettings::instance().setKnownProjects({_project, second});
    channel("x1", "youtube", "main", "18:00", "19:00", second);
    saveSetIn(second, "s1");

    PlanViewState s = plan();
    // Replaces all foreign placements with the given ones and returns the chip for the main row.
    // The state holds the others it last loaded, so loadOthers() must run after each change. The
    // row is a copy, so clearing its channels does not touch the plan.
    const auto chipAfter = [&](const QList<std::pair<QDateTime, PlacementStatus>>& others, bool selected) {
        store().db().exec("DELETE FROM placements WHERE set_id='s2'");
        ProjectStore::of(second).db().exec("DELETE FROM placements");
        int n = 0;
        for (const auto& [when, status] : others)
            placement(QString("o%1").arg(++n), "o1", "yt", when, status, "s2");
        s.loadOthers();
        PlanRow row = s.rows[0];
        if (!selected)
            row.channelIds.clear();
        return s.chip(row, yt);
    };
    // 18:00 less one hour 59 minutes is 16:01, just inside the limit. The same gap gives no
    // warning when the row does not use the channel, and a gap of exactly two hours gives none
    // either.
    const auto near = chipAfter({{at.addSecs(-(2 * 3600 - 60)), PlacementStatus::planned}}, true);
    EXPECT_TRUE(near.warn);
    EXPECT_EQ(near.label, "YouTube ·  Main  · 18:00 (+1)");
    EXPECT_FALSE(chipAfter({{at.addSecs(-(2 * 3600 - 60)), PlacementStatus::planned}}, false).warn);
    EXPECT_FALSE(chipAfter({{at.addSecs(2 * 3600), PlacementStatus::planned}}, true).warn);
    // A skipped post ten minutes away still counts in the label and is listed in the tooltip, but
    // it does not warn.
    const auto skipped = chipAfter({{at.addSecs(600), PlacementStatus::skipped}}, true);
    EXPECT_FALSE(skipped.warn);
    EXPECT_TRUE(skipped.label.endsWith("(+1)"));
    EXPECT_EQ(skipped.tooltip, "18:10 product: o1");
    // The count covers only the row's own day, so a post 71 days later leaves both the label and
    // the tooltip without it.
    const auto none = chipAfter({{at.addDays(71), PlacementStatus::planned}}, true);
    EXPECT_FALSE(none.label.contains("(+"));
    EXPECT_EQ(none.tooltip, "Nothing else in this channel that day");

    // the same set id in another project still counts and warns
    chipAfter({}, true);
    // The set id equals that of the plan being edited. Leaving out the plan's own posts must go by
    // project and set together, or this post, half an hour away, would be taken for its own and
    // missed.
    placement("x", "o1", "x1", at.addSecs(1800), PlacementStatus::planned, "s1", second);
    s.loadOthers();
    const auto foreign = s.chip(s.rows[0], yt);
    EXPECT_TRUE(foreign.warn);
    EXPECT_TRUE(foreign.tooltip.startsWith("18:30 second: "));
}

TEST_F(PlanTest, AFailedSaveIsToldAndKeepsThePlanDirty)
{
    channel("yt", "youtube", "Main");
    video("main", VideoKind::main, 0);
    // The trigger makes the database refuse each new placement with a known message, which gives a
    // real storage failure whose text can be looked for in the snack.
    store().db().exec("CREATE TRIGGER refuse BEFORE INSERT ON placements BEGIN SELECT RAISE(ABORT, 'plan refused'); END");
    ui::PlanView* v = show(new ui::PlanView(_project, "s1", &_window));
    // Makes the plan dirty, so the checks after the failed save can tell that this mark was kept.
    v->spread();
    ASSERT_TRUE(v->saveButton()->isEnabled());
    v->saveButton()->click();
    EXPECT_TRUE(snackText().contains("plan refused")) << snackText().toStdString();
    EXPECT_TRUE(v->state().dirty);
    EXPECT_TRUE(v->saveButton()->isEnabled());
    EXPECT_TRUE(store().placements().isEmpty());
}

TEST_F(PlanTest, RowCardShowsDayDateTimeAndChannels)
{
    // The unreadable video time does no harm here: the only row is a short, which uses the short
    // time, 19:00.
    channel("yt", "youtube", "Main", "bad");
    SetVideo v = video("s01", VideoKind::short_, 1, 2);
    v.time = "9:05";
    // Saved a second time because the helper stored the video before its time was set.
    store().saveVideo(v);
    ui::PlanView* view = show(new ui::PlanView(_project, "s1", &_window));
    ASSERT_EQ(view->cards().size(), 1);
    project_detail::PlanRowCard* card = view->cards()[0];
    // The proposed launch is tomorrow and the short is on day 2, which makes three days from
    // today.
    const QDate date = QDate::currentDate().addDays(3);
    EXPECT_EQ(card->dayLabel()->text(), "Day 2");
    EXPECT_EQ(card->dateLabel()->text(), date.toString("dd.MM") + ' ' + project_detail::weekdayOf("Mon,Tue,Wed,Thu,Fri,Sat,Sun", date));
    // The agent's 9:05 is shown as a suggestion but not applied: the row keeps the channel's time
    // until the user picks one.
    EXPECT_EQ(card->timeButton()->text(), "Channel time");
    EXPECT_FALSE(card->undoTime()->isVisibleTo(card));
    EXPECT_EQ(card->suggestion()->text(), "agent suggests: day 2, 9:05");
    EXPECT_EQ(card->chips()[0]->text(), "YouTube · Main · 19:00");
    EXPECT_EQ(ui_testing::unnamedInBothLanguages(view), QStringList());
    EXPECT_EQ(ui::accessibleNameOf(card->check()), "Include in the plan: Short 1");
    EXPECT_EQ(ui::accessibleNameOf(card->minus()), "A day earlier");

    // Two steps back take day 2 to day 0, where the button switches itself off. Days before the
    // launch come from stored placements, not from this button.
    card->minus()->click();
    card->minus()->click();
    EXPECT_EQ(card->dayLabel()->text(), "Day 0");
    EXPECT_FALSE(card->minus()->isEnabled());
    card->plus()->click();
    EXPECT_TRUE(view->state().dirty);

    // Stands in for the time dialog and answers at once. It also checks that the dialog would open
    // at the agent's suggestion when the row has no time of its own.
    ui::pickers().time = [](QWidget*, QTime initial) -> QCoro::Task<std::optional<QTime>> {
        EXPECT_EQ(initial, QTime(9, 5)); // the agent's suggestion
        co_return QTime(7, 30);
    };
    card->timeButton()->click();
    ASSERT_TRUE(spinUntil([&] { return card->timeButton()->text() == "07:30"; }, 2000));
    // A time set on the row replaces the channel's time on its chips; undoing it brings the
    // channel's 19:00 back.
    EXPECT_EQ(card->chips()[0]->text(), "YouTube · Main · 07:30");
    EXPECT_TRUE(card->undoTime()->isVisibleTo(card));
    card->undoTime()->click();
    EXPECT_EQ(card->chips()[0]->text(), "YouTube · Main · 19:00");
    ui::pickers() = ui::Pickers::standard();

    card->check()->click();
    EXPECT_FALSE(view->state().rows[0].enabled);
    // Six names cannot cover a week, so the result is empty rather than a wrong day.
    EXPECT_EQ(project_detail::weekdayOf("a,b,c,d,e,f", date), "");
}

// A calendar move of one channel's placement survives a save that did not set its row's
// day or time; the row tells of its second day, and setting its day moves them all.
TEST_F(PlanTest, ASaveKeepsTheCalendarsMovesOfRowsWhoseDayWasNotSet)
{
    channel("tg1", "telegram", "News");
    channel("tg2", "telegram", "Digest");
    video("main", VideoKind::main, 0);
    video("s01", VideoKind::short_, 1, 1);
    placement("m1", "main", "tg1", QDateTime(QDate(2026, 12, 18), QTime(18, 0)));
    placement("a", "s01", "tg1", QDateTime(QDate(2026, 12, 19), QTime(19, 0)));
    const Placement moved = placement("b", "s01", "tg2", QDateTime(QDate(2026, 12, 19), QTime(19, 0)));
    // Moves one of the short's two posts to 20 December as the calendar does. The empty second
    // value leaves its 19:00 alone, so the row now has posts on two days.
    ASSERT_TRUE(testing_support::await(publish::Placements().move(_project, moved, {QDate(2026, 12, 20), {}})).stored);

    ui::PlanView* view = show(new ui::PlanView(_project, "s1", &_window));
    view->resize(900, 420);
    ASSERT_EQ(view->cards().size(), 2);
    // The label shows the row's first day, and "+1" stands for the one further day its posts fall
    // on.
    EXPECT_EQ(view->cards()[1]->dateLabel()->text(), "19.12 Sat +1");
    QString russian;
    ui_testing::shootLive(view, "plan-other-days", [&] {
        if (l10n::uiRu())
            russian = view->cards()[1]->dateLabel()->text();
    });
    EXPECT_EQ(russian, "19.12 Сб +1");

    // An unrelated change: the main video goes to the second channel too.
    view->cards()[0]->chips()[1]->click();
    ASSERT_TRUE(testing_support::await(view->state().save()).stored);
    // Only main@tg2 is new. The short's second post stays on the 20th, although its row shows the
    // 19th: writing every row from its day would have pulled it back.
    EXPECT_EQ(stored(), QStringList({"main@tg1 18.12 18:00 planned", "main@tg2 18.12 18:00 planned",
                                     "s01@tg1 19.12 19:00 planned", "s01@tg2 20.12 19:00 planned"}));

    // Setting the row's day moves all of its placements.
    view = show(new ui::PlanView(_project, "s1", &_window));
    view->cards()[1]->plus()->click();
    // One step takes the row from day 1 to day 2, which is 18 December plus two. The "+1" goes,
    // since a day set by hand holds for all of the row's posts.
    EXPECT_EQ(view->cards()[1]->dateLabel()->text(), "20.12 Sun");
    ASSERT_TRUE(testing_support::await(view->state().save()).stored);
    EXPECT_EQ(stored(), QStringList({"main@tg1 18.12 18:00 planned", "main@tg2 18.12 18:00 planned",
                                     "s01@tg1 20.12 19:00 planned", "s01@tg2 20.12 19:00 planned"}));
}

// A row left out of the plan looks as the row drawn at half opacity over the list, in
// both themes, focused or not: at most one step of a colour channel apart.
TEST_F(PlanTest, ALeftOutRowLooksAsAtHalfOpacity)
{
    channel("yt", "youtube", "Main");
    channel("tg", "telegram", "News");
    video("main", VideoKind::main, 0);
    video("s01", VideoKind::short_, 1, 1);
    // Gives the largest difference of any red, green or blue value between two pictures. It reads
    // b at a's coordinates, so the sizes must be equal, which is asserted before it is used.
    const auto farthest = [](const QImage& a, const QImage& b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))});
            }
        return most;
    };
    for (const Brightness b : {Brightness::light, Brightness::dark})
        for (const bool focused : {false, true}) {
            ui::applyTheme(buildTheme(b));
            ui::PlanView* view = show(new ui::PlanView(_project, "s1", &_window));
            view->resize(900, 400);
            project_detail::PlanRowCard* card = view->cards()[1];
            card->check()->toggle(); // as an assistive technology's action does
            ASSERT_FALSE(view->state().rows[1].enabled);
            if (focused)
                card->check()->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(card->graphicsEffect() && card->graphicsEffect()->isEnabled());
            const QImage dimmed = view->grab().toImage();
            auto* half = new QGraphicsOpacityEffect;
            half->setOpacity(0.5);
            // The widget takes ownership of the new effect and deletes the one it had, so the
            // first picture must be taken before this line.
            card->setGraphicsEffect(half);
            const QImage reference = view->grab().toImage();
            ASSERT_EQ(dimmed.size(), reference.size());
            // One step is allowed for rounding, since the two ways of dimming need not round
            // alike.
            EXPECT_LE(farthest(dimmed, reference), 1) << (b == Brightness::dark ? "dark" : "light") << focused;
            delete view;
        }
    ui::applyTheme(buildTheme(Brightness::light));
}

// Rows keep their day numbers when the launch moves, so their dates move with it: the short stays
// on day 2 and goes to 12 May.
TEST_F(PlanTest, ANewLaunchDateMovesTheWholePlan)
{
    channel("yt", "youtube", "Main");
    video("main", VideoKind::main, 0);
    video("s01", VideoKind::short_, 1, 2);
    ui::PlanView* view = show(new ui::PlanView(_project, "s1", &_window));
    const QDate today = QDate::currentDate();
    // Checks what the date dialog is given, which is the current launch and a range from 365 days
    // back to 730 ahead, and then answers with a fixed date.
    ui::pickers().date = [today](QWidget*, QDate initial, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
        EXPECT_EQ(initial, today.addDays(1));
        EXPECT_EQ(first, today.addDays(-365));
        EXPECT_EQ(last, today.addDays(730));
        co_return QDate(2027, 5, 10);
    };
    view->launchButton()->click();
    ASSERT_TRUE(spinUntil([&] { return view->state().launch == QDate(2027, 5, 10); }, 2000));
    ui::pickers() = ui::Pickers::standard();
    EXPECT_EQ(view->launchButton()->text(), "Launch: 10.05.2027");
    EXPECT_TRUE(view->state().dirty);
    EXPECT_EQ(view->state().rows[1].day, 2);
    EXPECT_EQ(view->cards()[1]->dateLabel()->text(), "12.05 Wed");
}

TEST_F(PlanTest, EmptyStatesForNoVideosAndNoChannels)
{
    // There are neither videos nor channels at this point, and the message about videos is the one
    // checked.
    ui::PlanView* none = show(new ui::PlanView(_project, "s1", &_window));
    auto* noVideos = none->findChild<ui::EmptyState*>("planNoVideos");
    EXPECT_TRUE(noVideos->isVisibleTo(none));
    EXPECT_EQ(noVideos->title(), "Nothing to plan yet — no videos");
    video("main", VideoKind::main, 0);
    bool opened = false;
    // Takes the place of the channel dialog: it stores a channel and returns, after which the view
    // must replace its empty state with the row's card. The flag shows that it was called for the
    // right project.
    const ui::PlanView::ChannelEditor editor = [&](QWidget*, QString project) -> QCoro::Task<void> {
        opened = project == _project;
        channel("yt", "youtube", "Main");
        co_return;
    };
    ui::PlanView* noChannels = show(new ui::PlanView(_project, "s1", &_window, editor));
    auto* empty = noChannels->findChild<ui::EmptyState*>("planNoChannels");
    EXPECT_TRUE(empty->isVisibleTo(noChannels));
    EXPECT_EQ(empty->title(), "The project has no channels");
    empty->actionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return noChannels->cards().size() == 1; }, 2000));
    EXPECT_TRUE(opened);
}

// A plan of more videos and channels than a page holds shows them a page at a time: the
// pagers say which part shows, move by the keyboard as by the mouse, and a chip on a later
// page and a save reach every row and channel.
TEST_F(PlanTest, ManyVideosAndChannelsShowAPageAtATime)
{
    constexpr int videos = 60;
    constexpr int channels = 30;
    {
        // One transaction holds the 150 saves, so they are not committed one by one.
        data::Transaction t(store().db());
        for (int c = 0; c < channels; ++c)
            channel(QString("c%1").arg(c, 2, 10, QChar('0')), "youtube", QString("Channel %1").arg(c));
        for (int v = 0; v < videos; ++v) {
            SetVideo sv = video(QString("v%1").arg(v), v == 0 ? VideoKind::main : VideoKind::short_, v, 1);
            sv.title = QString("Video %1").arg(v);
            store().saveVideo(sv);
        }
        t.commit();
    }
    ui::PlanView* view = show(new ui::PlanView(_project, "s1", &_window));
    ui::Pager* rows = view->rowPager();
    ui::Pager* chips = view->channelPager();
    ASSERT_EQ(view->cards().size(), ui::PlanView::rowsPerPage);
    EXPECT_TRUE(rows->isVisibleTo(view));
    // Sixty videos at 25 a page make 1–25, 26–50 and 51–60; thirty channels at 12 make 1–12, 13–24
    // and 25–30. Labels count from one, while object names and the titles in this test count from
    // zero.
    EXPECT_EQ(rows->label()->text(), "Videos 1–25 of 60");
    EXPECT_FALSE(rows->previous()->isEnabled());
    EXPECT_EQ(view->cards()[0]->chips().size(), ui::PlanView::chipsPerPage);
    EXPECT_EQ(chips->label()->text(), "Channels 1–12 of 30");
    EXPECT_EQ(ui_testing::unnamedInBothLanguages(view), QStringList());
    EXPECT_EQ(ui::accessibleNameOf(rows->next()), "Next: Videos");

    rows->next()->click();
    ASSERT_EQ(view->cards().size(), ui::PlanView::rowsPerPage);
    // Cards are named by their place in the whole plan, not on the page, so the first card of the
    // second page is row 25.
    EXPECT_EQ(view->cards()[0]->objectName(), "planRow25");
    EXPECT_EQ(ui::accessibleNameOf(view->cards()[0]->check()), "Include in the plan: Video 25");
    rows->next()->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(rows->next(), Qt::Key_Space);
    ASSERT_EQ(view->cards().size(), 10);
    EXPECT_EQ(rows->label()->text(), "Videos 51–60 of 60");
    EXPECT_FALSE(rows->next()->isEnabled());
    EXPECT_EQ(ui::accessibleNameOf(view->cards()[9]->check()), "Include in the plan: Video 59");

    chips->next()->click();
    chips->next()->click();
    EXPECT_EQ(chips->label()->text(), "Channels 25–30 of 30");
    project_detail::PlanRowCard* last = view->cards()[9];
    ASSERT_EQ(last->chips().size(), 6);
    EXPECT_EQ(last->chips()[0]->objectName(), "planChip24");
    EXPECT_TRUE(last->chips()[0]->text().startsWith("YouTube · Channel 24"));
    last->chips()[0]->click(); // off: the row goes to every channel but c24
    // The tenth card of the last page is row 59. Its neighbour keeps the channel, so the click
    // reached the right row through both pagers.
    EXPECT_FALSE(view->state().rows[59].channelIds.contains("c24"));
    EXPECT_TRUE(view->state().rows[58].channelIds.contains("c24"));

    // The page must survive the redraws made for the pictures, so the last page's ten cards are
    // counted again.
    ui_testing::shootLive(view, "plan-pages", [&] { EXPECT_EQ(view->cards().size(), 10); });

    view->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !view->state().dirty; }, 5000));
    // The save covers rows and channels whether or not their page was shown: 60 times 30 is 1800,
    // less the one chip switched off.
    EXPECT_EQ(store().placements({.setId = QString("s1")}).size(), videos * channels - 1);
}

// A page of more cards than the list shows makes those out of view when they come into it:
// scrolled to, or reached by the Tab forward or back, they show their row and act as the
// others do. Until then each stands in at the height of its kind, named as its check box,
// so the list scrolls as far as it would.
TEST_F(PlanTest, CardsOutOfViewAreMadeWhenTheyComeIntoIt)
{
    channel("yt", "youtube", "Main");
    channel("tg", "telegram", "News");
    {
        data::Transaction t(store().db());
        for (int v = 0; v < 30; ++v) {
            SetVideo sv = video(QString("v%1").arg(v), v == 0 ? VideoKind::main : VideoKind::short_, v, 1);
            sv.title = QString("Video %1").arg(v);
            store().saveVideo(sv);
        }
        t.commit();
    }
    _window.resize(900, 500);
    ui::PlanView* view = show(new ui::PlanView(_project, "s1", &_window));
    ASSERT_TRUE(testing_support::activate(&_window));
    const QList<project_detail::PlanRowCard*> cards = view->cards(); // their accessors make them
    ASSERT_EQ(cards.size(), ui::PlanView::rowsPerPage);
    QScrollBar* bar = view->findChild<QScrollArea*>("planList")->verticalScrollBar();
    EXPECT_TRUE(cards[1]->isBuilt());
    // Asked before any accessor of this card is used, since check() or chips() would build it and
    // hide whether it had been left unbuilt.
    EXPECT_FALSE(cards[24]->isBuilt());
    EXPECT_EQ(cards[24]->height(), cards[1]->height());
    EXPECT_EQ(ui_testing::unnamedInBothLanguages(view), QStringList());
    EXPECT_EQ(ui::accessibleNameOf(cards[24]), "Include in the plan: Video 24");

    const int end = bar->maximum();
    bar->setValue(end);
    // Cards that scroll into view are built while events are handled, so the loop has to run
    // before they are looked at.
    QApplication::processEvents();
    EXPECT_TRUE(cards[24]->isBuilt());
    EXPECT_FALSE(cards[12]->isBuilt());
    EXPECT_EQ(bar->maximum(), end);
    EXPECT_TRUE(cards[24]->check()->isVisible());
    EXPECT_EQ(ui::accessibleNameOf(cards[24]->check()), "Include in the plan: Video 24");
    EXPECT_EQ(cards[24]->chips()[1]->text(), "Telegram · News · 19:00");
    cards[24]->check()->toggle(); // as an assistive technology's action does
    EXPECT_FALSE(view->state().rows[24].enabled);
    cards[24]->chips()[1]->toggle();
    EXPECT_FALSE(view->state().rows[24].channelIds.contains("tg"));
    ui_testing::shootLive(view, "plan-scrolled-to-the-end", [&] { bar->setValue(bar->maximum()); });

    // Back from the first card in view: the card above is made and its last chip takes the focus.
    int firstShown = 0;
    // Cards at the top were built earlier but are now out of view, so a card counts as shown only
    // when it is both built and visible.
    while (!cards[firstShown]->isBuilt() || cards[firstShown]->visibleRegion().isEmpty())
        ++firstShown;
    ASSERT_GT(firstShown, 12);
    cards[firstShown]->check()->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(nullptr, Qt::Key_Backtab, Qt::ShiftModifier);
    project_detail::PlanRowCard* above = cards[firstShown - 1];
    ASSERT_TRUE(above->isBuilt());
    EXPECT_EQ(QApplication::focusWidget(), above->chips().last());
    EXPECT_FALSE(above->visibleRegion().isEmpty()); // scrolled to it

    // Forward from the top: each card's controls in turn, every check box on the way.
    bar->setValue(0);
    cards[0]->check()->setFocus(Qt::TabFocusReason);
    QList<int> checked; // the cards whose check box the Tab reached, in order
    // The limit of eight presses for each of the 25 cards ends the loop if the focus gets stuck,
    // so the test fails instead of hanging.
    for (int i = 0; i < 25 * 8 && checked.size() < 24; ++i) {
        testing_support::pressKey(nullptr, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        // Whether a card is built is asked first, because check() would build it, and the test
        // would then do the work it expects of the Tab key.
        for (int c = 0; c < cards.size(); ++c)
            if (cards[c]->isBuilt() && QApplication::focusWidget() == cards[c]->check())
                checked << c;
    }
    QList<int> all;
    // Starts at 1 because the first card's check box had the focus before the first press.
    for (int c = 1; c < 25; ++c)
        all << c;
    EXPECT_EQ(checked, all);
}

// Daylight saving in Berlin: summer time ends on 26.10.2025 and begins on 30.03.2025.
TEST_F(PlanTest, BerlinDaysAreCalendarDays)
{
    if (qgetenv("TZ") != "Europe/Berlin")
        GTEST_SKIP() << "runs under TZ=Europe/Berlin";
    channel("yt", "youtube", "Main");
    video("main", VideoKind::main, 0);
    video("s01", VideoKind::short_, 1, 2);
    PlanViewState s = plan();
    // Day 2 from 25 October crosses the end of summer time. Adding 48 hours to 18:00 would give
    // 17:00 on the 27th; counting calendar days keeps the clock time.
    s.setLaunch(QDate(2025, 10, 25));
    EXPECT_EQ(s.at(s.rows[1], store().channels()[0]).time(), QTime(19, 0));
    s.rows[1].time = HourMinute{18, 0};
    const QDateTime at = s.at(s.rows[1], store().channels()[0]);
    EXPECT_EQ(at.date(), QDate(2025, 10, 27));
    EXPECT_EQ(at.time(), QTime(18, 0));

    s.setLaunch(QDate(2025, 3, 29));
    s.rows[1].day = 3;
    testing_support::await(s.save());
    EXPECT_EQ(stored(), QStringList({"main@yt 29.03 18:00 planned", "s01@yt 01.04 18:00 planned"}));
    PlanViewState back = plan();
    EXPECT_EQ(back.launch, QDate(2025, 3, 29));
    // From 29 March 18:00 to 1 April 18:00 is only 71 hours, as one hour is lost on the 30th.
    // Whole days of 24 hours would give 2, so the day must come from the dates.
    EXPECT_EQ(back.rows[1].day, 3);
    EXPECT_EQ(back.rows[1].time, (HourMinute{18, 0}));

    // 02:30 on the day summer time starts does not exist: the chip shows the moment posting
    // uses, as the calendar does, and that is what is stored.
    s.setLaunch(QDate(2025, 3, 30));
    s.rows[0].time = HourMinute{2, 30};
    const project_detail::PlanChip gap = s.chip(s.rows[0], store().channels()[0]);
    // The clock goes from 02:00 straight to 03:00 that night, so 02:30 lands one hour later, at
    // 03:30.
    EXPECT_EQ(gap.at.time(), QTime(3, 30));
    EXPECT_TRUE(gap.label.endsWith(" · 03:30")) << gap.label.toStdString();
    testing_support::await(s.save());
    EXPECT_TRUE(stored().contains("main@yt 30.03 03:30 planned")) << stored().join(", ").toStdString();
}

} // namespace
