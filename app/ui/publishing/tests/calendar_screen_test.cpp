#include "app/ui/publishing/calendar_screen.h"
#include "app/ui/publishing/calendar_list.h"
#include "app/ui/publishing/calendar_widgets.h"
#include "testing/ui/calendar_fixture.h"
#include "app/ui/publishing/placement_dialog.h"
#include "app/ui/publishing/publish_queue_texts.h"
#include "testing/ui/dialog_driver.h"

#include "app/core/utils.h"
#include "app/services/publish/publish_errors.h"
#include "testing/publish/http_fake.h"
#include "app/services/publish/platforms/youtube_publisher.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/pager.h"
#include "testing/ui/looks.h"
#include "app/ui/common/widgets.h"
#include "testing/keys.h"
#include "testing/ui/activation.h"

#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QSet>
#include <QToolButton>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

using namespace calendar_testing;
using calendar::CalendarCell;

namespace {

// Counts the paint events of the widgets it watches.
class CalendarPaintCounter : public QObject {
public:
    // The parent owns the counter, so it goes away with the widget it watches. The count stays
    // with the test, which reads it after events have run.
    CalendarPaintCounter(QObject* parent, int* count) : QObject(parent), _count(count) {}
    // A comparison adds 0 or 1, so events of other types pass through without changing the count.
    bool eventFilter(QObject*, QEvent* event) override
    {
        *_count += event->type() == QEvent::Paint;
        // False passes the event on to the watched widget, so counting does not stop it from
        // painting.
        return false;
    }

private:
    int* _count;
};

// Adds to the fixture what these tests share: a shown screen, the chips read back as text or
// numbers, and the lookup of an entry's index for a drop.
class CalendarTest : public CalendarFixture {
protected:
    // The screen gets a plain pointer to the fixture's queue, taken at this call. A test that
    // needs another queue must make it first, and the screen must be gone before the queue is; a
    // local in the test body satisfies this.
    std::unique_ptr<ui::CalendarScreen> screen()
    {
        ui::CalendarScreenOptions o;
        // The clock is read through the fixture on each call, so a test can set `now` to another
        // day before it builds the screen.
        o.now = [this] { return now; };
        o.queue = queue.get();
        auto s = std::make_unique<ui::CalendarScreen>([](const QString&) {}, [] {}, std::move(o));
        // The size is fixed because the wrapping of chips and the positions of cells depend on it.
        // Showing the screen and running the events lets the layout settle before a test measures
        // anything.
        s->resize(1400, 800);
        s->show();
        QApplication::processEvents();
        return s;
    }
    // "HH:MM!" (too close) or "HH:MM" of the chips, by time.
    static QStringList marks(ui::CalendarScreen& s)
    {
        // Work queued by a reload or a drop runs first, so the chips read are those of the current
        // state.
        QApplication::processEvents();
        QStringList out;
        for (CalendarCell* c : s.body()->findChildren<CalendarCell*>())
            for (const calendar::CalendarChipItem& chip : c->chips())
                out << timeOfDayText(chip.entry->placement.at) + (chip.tooClose ? "!" : "");
        // Text order equals time order for "HH:MM", but the day is not part of the text: a chip at
        // 11:00 on Tuesday and one at 11:00 on Wednesday end up side by side.
        out.sort();
        return out;
    }
    // The number of chips on `day`.
    static int marksAt(ui::CalendarScreen& s, const QDate& day)
    {
        QApplication::processEvents();
        int n = 0;
        // A day has one cell per row, so the chips are summed over the rows. A day outside the
        // shown range matches no cell and gives 0.
        for (CalendarCell* c : s.body()->findChildren<CalendarCell*>())
            n += c->day() == day ? int(c->chips().size()) : 0;
        return n;
    }
    // Gives the position in the visible entries, which is the index `dropEntry` takes. A reload
    // may shift it, so tests look it up again before each drop. An entry that is filtered out or
    // outside the range gives -1, which must not be used to index the list.
    int indexOf(ui::CalendarScreen& s, const QString& dir, const QString& id)
    {
        // The project is compared as well as the id, since ids are chosen per project and two
        // projects may use the same one.
        const QList<CalendarEntry> v = s.state().visible();
        for (int i = 0; i < v.size(); ++i)
            if (v[i].projectDir == dir && v[i].placement.id == id)
                return i;
        return -1;
    }
};

// Both ends of a range are included: from Monday 14.12 the week covers 7 days, two weeks 14 and
// the list 28, which ends on 10.01.2027. The year is written after the last day only, even when
// the range crosses into a new year.
TEST_F(CalendarTest, HeaderRangesFollowTheModeAndTheWeekSteps)
{
    auto s = screen();
    EXPECT_EQ(s->rangeLabel()->text(), "14.12 — 20.12.2026");
    s->setMode(CalendarMode::twoWeeks);
    EXPECT_EQ(s->rangeLabel()->text(), "14.12 — 27.12.2026");
    s->setMode(CalendarMode::list);
    EXPECT_EQ(s->rangeLabel()->text(), "14.12 — 10.01.2027");
    // Changing the mode keeps the start day, so stepping back from here gives 07.12, the Monday
    // before.
    s->setMode(CalendarMode::week);
    s->shift(-1);
    EXPECT_EQ(s->state().start, QDate(2026, 12, 7));
    EXPECT_EQ(s->rangeLabel()->text(), "07.12 — 13.12.2026");
    s->today();
    EXPECT_EQ(s->state().start, QDate(2026, 12, 14));
    // A Sunday belongs to the week of the Monday before it.
    EXPECT_EQ(calendar::mondayOf(QDate(2026, 12, 20)), QDate(2026, 12, 14));
}

// The welcome depends on known projects, not on placements: it is hidden at first although nothing
// has been planned yet, and appears once the list of projects is empty and the screen has
// reloaded.
TEST_F(CalendarTest, NoKnownProjectShowsTheWelcomeState)
{
    auto s = screen();
    EXPECT_FALSE(s->emptyState()->isVisible());
    AppSettings::instance().setKnownProjects({});
    s->reload();
    EXPECT_TRUE(s->emptyState()->isVisible());
    EXPECT_EQ(s->emptyState()->title(), "Welcome to Clipforge");
}

// Taking away the last chosen project must not leave an empty filter that hides everything. The
// filter is dropped instead, which stands for all projects.
TEST_F(CalendarTest, DeselectingTheOnlyFilteredProjectSelectsAll)
{
    placement(a, "pa", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    placement(b, "pb", "tb", QDateTime(QDate(2026, 12, 15), QTime(12, 0)));
    auto s = screen();
    ASSERT_EQ(s->projectChips().size(), 2);
    EXPECT_TRUE(s->allChip()->isChecked());
    EXPECT_EQ(s->state().visible().size(), 2);
    // With no filter set, checking one project narrows the calendar to that project alone; it is
    // not added to a full selection.
    s->toggleProject(a, true);
    EXPECT_FALSE(s->allChip()->isChecked());
    EXPECT_EQ(s->state().visible().size(), 1);
    // Rows: A's two channels (YouTube "Main" is shared with B); B's Telegram row is left out.
    QStringList keys;
    for (const CalendarRow& r : s->state().visibleRows())
        keys << r.key;
    // A row key is the platform and the channel's name in lower case, so channels with the same
    // platform and name in two projects share one row.
    EXPECT_EQ(keys, QStringList({"telegram:news", "youtube:main"}));
    s->toggleProject(a, false);
    // No value means "all projects"; an empty set would be a different state.
    EXPECT_FALSE(s->state().projects.has_value());
    EXPECT_TRUE(s->allChip()->isChecked());
    EXPECT_EQ(s->state().visible().size(), 2);
}

// The chips act on their state, however it changed: a click, the space key, the toggle a
// screen reader's action calls, the accessibility interface's own action, a program.
TEST_F(CalendarTest, EveryWayOfChangingAChipFiltersTheCalendar)
{
    placement(a, "pa", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    placement(b, "pb", "tb", QDateTime(QDate(2026, 12, 15), QTime(12, 0)));
    auto s = screen();
    ASSERT_EQ(s->projectChips().size(), 2);
    // The chip is found by its object name, so that name has to stay if the widget is rebuilt or
    // moved.
    auto* planned = s->findChild<ui::FilterChip*>("calendarPlanned");
    ASSERT_TRUE(planned);
    // Each round ends as it began, with no filter: the planned chip is switched twice and the
    // "all" chip clears the project filter. Without that, the next way would start from a changed
    // state and its first switch would turn the filter off.
    for (const testing_support::Activation way : testing_support::activations) {
        SCOPED_TRACE(testing_support::activationName(way));
        testing_support::activate(planned, way);
        EXPECT_TRUE(s->state().plannedOnly);
        testing_support::activate(planned, way);
        EXPECT_FALSE(s->state().plannedOnly);
        testing_support::activate(s->projectChips().first(), way);
        EXPECT_TRUE(s->state().projects.has_value());
        // Each project has one placement in this week, so one entry is left whichever project
        // comes first.
        EXPECT_EQ(s->state().visible().size(), 1);
        EXPECT_FALSE(s->allChip()->isChecked());
        testing_support::activate(s->allChip(), way);
        EXPECT_FALSE(s->state().projects.has_value());
        EXPECT_TRUE(s->allChip()->isChecked());
        EXPECT_EQ(s->state().visible().size(), 2);
    }
}

// Twenty project chips wrap onto more rows, each inside the screen with its whole name;
// a name too long for any row is elided, the whole name its tooltip.
TEST_F(CalendarTest, TwentyProjectChipsWrapAndKeepTheirNames)
{
    // The name is long enough that no row of a screen 1400 wide can hold it, which forces the
    // elided case.
    const QString longName = QStringLiteral("Performance review of the whole quarter across every channel and language");
    // The fixture's two projects come first, and numbers 3 to 20 add eighteen, which makes the
    // twenty chips expected below.
    QStringList known{a, b};
    for (int i = 3; i <= 20; ++i) {
        const QString dir = tmp.filePath(QStringLiteral("perf%1").arg(i));
        QDir().mkpath(dir);
        ProjectsController::instance().openProject(dir, i == 20 ? longName : QStringLiteral("Performance %1").arg(i));
        known << dir;
    }
    AppSettings::instance().setKnownProjects(known);
    auto s = screen();
    const QList<ui::FilterChip*> chips = s->projectChips();
    ASSERT_EQ(chips.size(), 20);
    QSet<int> rows;
    for (const ui::FilterChip* chip : chips) {
        // The long-named project is recognised by its folder, because the chip's text may be cut.
        // No other folder made here ends in "perf20".
        const QString name = chip->property("projectDir").toString().endsWith("perf20") ? longName : QString();
        if (name.isEmpty()) {
            EXPECT_FALSE(chip->text().contains(u'…')) << chip->text().toStdString();
            EXPECT_TRUE(chip->toolTip().isEmpty());
        } else {
            EXPECT_TRUE(chip->text().endsWith(u'…')) << chip->text().toStdString();
            EXPECT_EQ(chip->toolTip(), longName);
        }
        // A chip narrower than its size hint would have its text squeezed. The next check maps the
        // right edge into the screen's coordinates, so a chip running out of the window fails too.
        EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
        EXPECT_LE(chip->mapTo(s.get(), QPoint(chip->width(), 0)).x(), s->width());
        // Collects the distinct top positions; more than one of them means the chips wrapped.
        rows.insert(chip->mapTo(s.get(), QPoint(0, 0)).y());
    }
    EXPECT_GT(rows.size(), 1);
    testing_support::saveShot(s.get(), QStringLiteral("calendar-twenty-projects"));
    // The screen goes first, so it is not showing projects while they are closed. The controller
    // is one instance for the process, so the eighteen projects opened here are closed again, and
    // the first two are left to the fixture.
    s.reset();
    for (const QString& dir : known.mid(2))
        ProjectsController::instance().close(dir);
}

// The limit is exclusive: 10:00 and 11:59 are 119 minutes apart and both get the mark, while 10:00
// and 12:00 are exactly 120 apart and get none. Only entries of the same row are compared, so the
// Telegram post at 11:00 stays unmarked between them.
TEST_F(CalendarTest, TooCloseMarksOnlyWithinTwoHoursOfAnEntryThatIsNotSkipped)
{
    const QDate day(2026, 12, 15);
    placement(a, "p1", "ya", QDateTime(day, QTime(10, 0)));
    placement(a, "p2", "ya", QDateTime(day, QTime(11, 59)));
    placement(a, "p3", "ta", QDateTime(day, QTime(11, 0)));  // another row
    placement(a, "p4", "ya", QDateTime(day.addDays(1), QTime(11, 0))); // another day
    auto s = screen();
    EXPECT_EQ(marks(*s), QStringList({"10:00!", "11:00", "11:00", "11:59!"}));

    // Saving under an id that exists replaces that placement, so there are still four chips
    // afterwards.
    placement(a, "p2", "ya", QDateTime(day, QTime(12, 0)));
    s->reload();
    EXPECT_EQ(marks(*s), QStringList({"10:00", "11:00", "11:00", "12:00"}));

    // The rule is one-sided here. The skipped entry at 11:59 is still marked because the one at
    // 10:00 will go out, but 10:00 loses its mark because its only near neighbour is skipped.
    placement(a, "p2", "ya", QDateTime(day, QTime(11, 59)), PlacementStatus::skipped);
    s->reload();
    EXPECT_EQ(marks(*s), QStringList({"10:00", "11:00", "11:00", "11:59!"}));
}

TEST_F(CalendarTest, ADropKeepsTheTimeOfDayAndChangesOnlyItsOwnProjectsChannel)
{
    // The 37 seconds are there on purpose: a drop keeps the hour and minute, and the time is
    // stored with zero seconds.
    Placement p = placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 45, 37)));
    placement(a, "p2", "ya", QDateTime(QDate(2026, 12, 15), QTime(15, 0)), PlacementStatus::scheduled);
    auto s = screen();
    // Thursday, same row.
    s->dropEntry(indexOf(*s, a, "p1"), QDate(2026, 12, 17), "youtube:main", "ya");
    EXPECT_EQ(storedAt(a, "p1"), "17.12.2026 10:45:00");
    // The drop pushes the index of the project it changed, once, and leaves the other project's
    // alone.
    EXPECT_EQ(pushed, QStringList({a}));
    // The drop's own follow-up work has to run before the next index is looked up, or that index
    // could belong to the older list of entries.
    QApplication::processEvents();
    // The row of another project's channel: only the day.
    s->dropEntry(indexOf(*s, a, "p1"), QDate(2026, 12, 18), "telegram:other", "tb");
    EXPECT_EQ(sql(a, "select channel_id from placements where id='p1'"), "ya");
    EXPECT_EQ(storedAt(a, "p1"), "18.12.2026 10:45:00");
    QApplication::processEvents();
    // A planned one onto another channel of its own project moves there.
    s->dropEntry(indexOf(*s, a, "p1"), QDate(2026, 12, 18), "telegram:news", "ta");
    EXPECT_EQ(sql(a, "select channel_id from placements where id='p1'"), "ta");
    QApplication::processEvents();
    // A scheduled one keeps its channel (its post is on YouTube).
    s->dropEntry(indexOf(*s, a, "p2"), QDate(2026, 12, 16), "telegram:news", "ta");
    EXPECT_EQ(sql(a, "select channel_id from placements where id='p2'"), "ya");
    EXPECT_EQ(storedAt(a, "p2"), "16.12.2026 15:00:00");
    QApplication::processEvents();
    // The row "No channel": only the day.
    s->dropEntry(indexOf(*s, a, "p1"), QDate(2026, 12, 19), "_", QString());
    EXPECT_EQ(sql(a, "select channel_id from placements where id='p1'"), "ta");
    EXPECT_EQ(storedAt(a, "p1"), "19.12.2026 10:45:00");
    Q_UNUSED(p);
}

// Another copy of the program moves a placement (a second store through a link): the
// calendar shows it on its new day; a drag of the chip as it stood before asks, and "load
// the new one" leaves the other copy's day, "keep mine" moves it.
TEST_F(CalendarTest, AnotherCopysMoveIsShownAndADragOverItAsks)
{
    // One placement is all that exists here, so the other store can find it as its first.
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 45)));
    // The link gives the same folder a second path, so the second store works on the same database
    // without being the one the calendar uses.
    const QString link = tmp.filePath(QStringLiteral("second-copy"));
    ASSERT_TRUE(QFile::link(a, link));
    const std::unique_ptr<ProjectStore> apart = ProjectStore::apart(link);
    ProjectStore& other = *apart;
    // Reads the placement afresh before saving, so the second store changes the day and carries
    // over everything else as it is stored at that moment.
    const auto moveElsewhere = [&](const QDate& day) {
        Placement p = other.placements().first();
        p.at = QDateTime(day, QTime(10, 45));
        other.savePlacement(p);
    };
    auto s = screen();
    moveElsewhere(QDate(2026, 12, 16));
    // No reload is called here: the screen has to notice the outside change by itself, and that
    // takes a moment. The check on the 15th then makes sure the chip was moved and not shown
    // twice.
    ASSERT_TRUE(spinUntil([&] { return marksAt(*s, QDate(2026, 12, 16)) == 1; }, 5000));
    EXPECT_EQ(marksAt(*s, QDate(2026, 12, 15)), 0);

    // `answer` is the object name of the button to press, `theirs` the day the other store picks,
    // and `stays` the day that must be stored and shown in the end.
    struct Case {
        const char* answer;
        QDate theirs;
        QDate stays;
    };
    // The second case starts where the first ended. First the entry goes to the 18th elsewhere, is
    // dragged to the 17th, and stays on the 18th. Then it goes to the 19th elsewhere, is dragged
    // to the 17th again, and this time the 17th wins.
    for (const Case& c : {Case{"loadTheirs", QDate(2026, 12, 18), QDate(2026, 12, 18)},
                          Case{"keepMine", QDate(2026, 12, 19), QDate(2026, 12, 17)}}) {
        SCOPED_TRACE(c.answer);
        // The index is taken before the outside move, and no events run between that move and the
        // drop. If they did, the calendar could load the new day first and there would be nothing
        // to ask about.
        const int dragged = indexOf(*s, a, "p1");
        moveElsewhere(c.theirs); // before this calendar has seen it
        s->dropEntry(dragged, QDate(2026, 12, 17), "youtube:main", "ya");
        // The drop returns while its question is still open, which is what lets the test answer it
        // from here.
        QDialog* ask = dialog_testing::shown("outsideChangeDialog");
        ASSERT_TRUE(ask);
        dialog_testing::press(ask, c.answer);
        const QString stays = c.stays.toString("dd.MM.yyyy") + " 10:45:00";
        // The database is awaited before the screen, so a failure tells whether the answer was not
        // stored or only not shown.
        EXPECT_TRUE(spinUntil([&] { return storedAt(a, "p1") == stays; }, 3000)) << storedAt(a, "p1").toStdString();
        EXPECT_TRUE(spinUntil([&] { return marksAt(*s, c.stays) == 1; }, 5000));
    }
}

// A video has one placement per channel: a drop onto a row that already holds it changes
// only the day.
TEST_F(CalendarTest, ADropOntoARowHoldingTheVideoChangesOnlyTheDay)
{
    // A placement is for video "v1" and planned unless told otherwise, so this one and the next
    // are the same video on two channels. The third names "v2" and is therefore free to move to
    // the YouTube row.
    placement(a, "p1", "ta", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    placement(a, "p2", "ya", QDateTime(QDate(2026, 12, 16), QTime(18, 0)));
    placement(a, "p3", "ta", QDateTime(QDate(2026, 12, 15), QTime(12, 0)), PlacementStatus::planned, "v2");
    auto s = screen();
    // The YouTube row already has "v1" on another day of the week. The whole channel counts as
    // taken, not just the day aimed at.
    s->dropEntry(indexOf(*s, a, "p1"), QDate(2026, 12, 17), "youtube:main", "ya");
    EXPECT_EQ(sql(a, "select channel_id from placements where id='p1'"), "ta");
    EXPECT_EQ(storedAt(a, "p1"), "17.12.2026 10:00:00");
    // Counts the pairs of video and channel, since a move that ignored the rule would leave two of
    // them.
    EXPECT_EQ(sql(a, "select count(*) from placements where vid='v1' and channel_id='ya'"), "1");
    QApplication::processEvents();
    // Another video of the set still moves to that row.
    s->dropEntry(indexOf(*s, a, "p3"), QDate(2026, 12, 17), "youtube:main", "ya");
    EXPECT_EQ(sql(a, "select channel_id from placements where id='p3'"), "ya");
    ui_testing::shootLive(s.get(), "calendar-drop-taken", [] { QApplication::processEvents(); });
}

// The placement names a channel id that the project does not have. It must not vanish from the
// grid, so it goes to the row with the key "_", and both the state and the built widgets are
// checked for it.
TEST_F(CalendarTest, AnEntryWhoseChannelIsGoneStandsInNoChannel)
{
    placement(a, "p1", "gone", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    auto s = screen();
    ASSERT_EQ(s->state().unassigned().size(), 1);
    bool found = false;
    for (QWidget* row : s->body()->findChildren<QWidget*>("calendarRow"))
        for (CalendarCell* cell : row->findChildren<CalendarCell*>())
            found = found || (row->property("rowKey").toString() == "_" && !cell->chips().isEmpty());
    EXPECT_TRUE(found);
}

// More channels than a page holds show their week rows a page at a time: a post on a
// channel of a later page stands in its own row there, never in "No channel".
TEST_F(CalendarTest, ManyChannelsShowTheirRowsAPageAtATime)
{
    // The numbers are padded to two digits, so the names sort as text in number order and "Zeta
    // 39" comes last among them.
    for (int c = 0; c < 40; ++c)
        channel(a, QString("c%1").arg(c, 2, 10, QChar('0')), "vk", QString("Zeta %1").arg(c, 2, 10, QChar('0')));
    placement(a, "late", "c39", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    auto s = screen();
    // Reads the rows anew at each call, because turning the page changes which rows exist.
    const auto rows = [&] {
        QStringList out;
        for (QWidget* row : s->body()->findChildren<QWidget*>("calendarRow"))
            out << row->property("rowKey").toString();
        return out;
    };
    const auto chipsIn = [&](const QString& key) {
        int n = 0;
        for (QWidget* row : s->body()->findChildren<QWidget*>("calendarRow"))
            if (row->property("rowKey").toString() == key)
                for (CalendarCell* cell : row->findChildren<CalendarCell*>())
                    n += int(cell->chips().size());
        return n;
    };
    ASSERT_EQ(rows().size(), ui::CalendarScreen::gridRowsPerPage);
    // The post's own row is on a later page, but its channel does exist. A row that is merely off
    // this page must not send its post to "No channel".
    EXPECT_FALSE(rows().contains("_"));
    auto* pager = s->body()->findChild<ui::Pager*>("calendarRowPages");
    ASSERT_TRUE(pager && pager->isVisibleTo(s.get()));
    // The total includes the fixture's own channels, so it is taken from the label itself. The
    // comparison below then checks the wording and the first page's range of 25 rows.
    const QString total = pager->label()->text().section(' ', -1);
    EXPECT_EQ(pager->label()->text(), "Channels 1–25 of " + total);
    pager->next()->click();
    QApplication::processEvents();
    // The pager is looked up again, since the page change may have built a new one and the old
    // pointer would then dangle.
    pager = s->body()->findChild<ui::Pager*>("calendarRowPages");
    ASSERT_TRUE(pager);
    EXPECT_TRUE(pager->label()->text().startsWith("Channels 26–"));
    // The row is found by platform and lower-case name, not by the channel id "c39". The forty
    // rows and the fixture's few fit on two pages of 25, so the last one is on this page.
    EXPECT_EQ(chipsIn("vk:zeta 39"), 1);
    EXPECT_FALSE(rows().contains("_"));
}

TEST_F(CalendarTest, AScheduledYouTubeDropMovesThePlatformTimeAndItsFailureIsASnack)
{
    connect(a, "ya");
    Placement p = placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)), PlacementStatus::scheduled);
    // The platform's own id for the post is saved before the screen is built; the reschedule call
    // must then carry it.
    p.remoteId = "yt-1";
    ProjectStore::of(a).savePlacement(p);
    auto s = screen();
    s->dropEntry(indexOf(*s, a, "p1"), QDate(2026, 12, 17), "youtube:main", "ya");
    // The call to the platform comes after the drop returns, so the test waits for it. The count
    // is asserted before the last call is read, as that list would otherwise be empty.
    spinUntil([&] { return calls(youtube, "reschedule") == 1; }, 3000);
    ASSERT_EQ(calls(youtube, "reschedule"), 1);
    EXPECT_EQ(youtube->calls.last().remoteId, "yt-1");
    EXPECT_EQ(youtube->calls.last().at, QDateTime(QDate(2026, 12, 17), QTime(10, 0)));

    // The next reschedule fails with this error. The host for messages is installed on the screen
    // before the drop, so that the failure has a place to be shown.
    youtube->rescheduleError = std::make_exception_ptr(publish::PublishError(QStringLiteral("quota exceeded")));
    ui::SnackHost& snacks = ui::SnackHost::install(s.get());
    QApplication::processEvents();
    s->dropEntry(indexOf(*s, a, "p1"), QDate(2026, 12, 18), "youtube:main", "ya");
    spinUntil([&] { return snacks.isShowing(); }, 3000);
    EXPECT_TRUE(snacks.currentText().contains("quota exceeded"));
    // The new day stays stored although the platform refused it; the failure is reported and the
    // local move is not undone.
    EXPECT_EQ(storedAt(a, "p1"), "18.12.2026 10:00:00");
}

// The chip being posted keeps its day and channel whether it is dropped or saved from its
// dialog; the post's outcome then lands on it.
TEST_F(CalendarTest, TheChipBeingPostedIsNeitherDroppedNorSavedElsewhere)
{
    const QString refusal = "This video is being posted right now — try again once the upload ends.";
    connect(a, "ta");
    placement(a, "p1", "ta", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    publish_testing::FakeStep hold;
    // The publish step blocks until the test releases it, which keeps the post under way for as
    // long as the drop and the save are tried.
    hold.waitUntilReleased = true;
    telegram->publishSteps = {hold};
    ASSERT_TRUE(queue->publishNow(a, "p1"));
    // Publishing starts in the event loop, so the test waits until the queue reports this very
    // placement as being posted. Dropping earlier would meet an ordinary planned entry.
    spinUntil([&] { return queue->posting(a, "p1"); }, 3000);
    auto s = screen();
    ui::SnackHost& snacks = ui::SnackHost::install(s.get());
    s->dropEntry(indexOf(*s, a, "p1"), QDate(2026, 12, 17), "youtube:main", "ya");
    spinUntil([&] { return snacks.isShowing(); }, 3000);
    EXPECT_EQ(snacks.currentText(), refusal);

    ui::PlacementDialogOptions o;
    o.queue = queue.get();
    o.now = [this] { return now; };
    // The refused drop left the entry where it was, so its index is still found. The dialog works
    // on its own copy of the entry, and the refusal has to come from asking the queue at the time
    // of saving.
    ui::PlacementDialog d(s->state().visible()[indexOf(*s, a, "p1")], {}, std::move(o), &host);
    d.show();
    d.moveDay();
    // The save may still be running when it returns, so its result is kept while the events run. A
    // refused save leaves the window open with the edit in it.
    auto saving = d.save();
    QApplication::processEvents();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(ui::SnackHost::of(&d)->currentText(), refusal);
    d.reject();

    // From here the post can finish, and an empty current job means that its outcome has been
    // written.
    telegram->released = true;
    spinUntil([&] { return !queue->current(); }, 3000);
    // The columns come back joined by "|". The channel is still "ta" and the link is stored, so
    // neither refused change got in the way of the outcome.
    EXPECT_EQ(sql(a, "select id, channel_id, status, url from placements"), "p1|ta|published|https://example.test/v");
    EXPECT_EQ(storedAt(a, "p1"), "15.12.2026 10:00:00");
    EXPECT_EQ(pushed, QStringList({a})); // the outcome's only
}

// The first signal arms a delayed reload and the second falls into the same one. Both are sent
// without the event loop running in between, so the state is still empty until the wait lets the
// reload happen.
TEST_F(CalendarTest, QueueChangesReloadAtMostOnceASecond)
{
    auto s = screen();
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    Q_EMIT queue->changed();
    EXPECT_TRUE(s->reloadPending());
    Q_EMIT queue->changed();
    EXPECT_TRUE(s->state().visible().isEmpty());
    spinUntil([&] { return !s->reloadPending(); }, 3000);
    EXPECT_EQ(s->state().visible().size(), 1);
}

// The list spans 28 days from 14.12, so 02.01.2027 is inside it. Days without entries get no
// title, hence two titles for three cards.
TEST_F(CalendarTest, ListGroupsByDayAndAnEmptyRangeSaysSo)
{
    auto s = screen();
    s->setMode(CalendarMode::list);
    ASSERT_TRUE(s->findChild<ui::EmptyState*>("calendarEmpty"));
    EXPECT_EQ(s->findChild<ui::EmptyState*>("calendarEmpty")->title(), "Nothing is planned for these days");
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 14), QTime(10, 0)), PlacementStatus::published);
    placement(b, "p2", "tb", QDateTime(QDate(2026, 12, 14), QTime(12, 0)), PlacementStatus::planned, "v2");
    placement(a, "p3", "ya", QDateTime(QDate(2027, 1, 2), QTime(9, 5)), PlacementStatus::scheduled);
    s->reload();
    QApplication::processEvents();
    ASSERT_TRUE(s->list());
    // In list mode the body is the list itself, not a container around it.
    ASSERT_EQ(s->body(), s->list());
    const calendar::CalendarListModel& rows = *s->list()->rows();
    QStringList titles, cards;
    QList<PlacementStatus> statuses;
    for (int i = 0; i < rows.rowCount(); ++i) {
        // Titles and cards are rows of one flat model, here title, card, card, title, card. Code
        // that uses a row number must first check which kind it has.
        if (rows.row(i).isTitle()) {
            titles << rows.row(i).title;
        } else {
            cards << rows.row(i).title + " | " + rows.row(i).subtitle;
            statuses << rows.row(i).status;
        }
    }
    EXPECT_EQ(titles, QStringList({"Mon, 14.12.2026", "Sat, 02.01.2027"}));
    EXPECT_EQ(cards, QStringList({"10:00  A launch video about the product | Alpha · YouTube · Main · EN",
                                  "12:00  Short teaser | Beta · Telegram · Other · EN",
                                  "09:05  A launch video about the product | Alpha · YouTube · Main · EN"}));
    EXPECT_EQ(statuses, QList<PlacementStatus>({PlacementStatus::published, PlacementStatus::planned,
                                                PlacementStatus::scheduled}));
    // Row 1 is the first card, as row 0 is its day's title. The spoken name leads with the video
    // and ends with the status, unlike the visible text, which leads with the time.
    EXPECT_EQ(rows.index(1).data(Qt::AccessibleTextRole).toString(),
              "A launch video about the product, YouTube · Main, 10:00, published");
}

// Other days and the other mode keep the grid and date its cells again: each shows its new
// day's chips and nothing of the old day's, as a grid built for those days would.
TEST_F(CalendarTest, OtherDaysDateTheGridsCellsAgain)
{
    // Only the first entry is in the opening week. The other two are on Tuesday 22.12 and
    // Wednesday 23.12, so one step forward swaps the full set of chips.
    const QDate mon(2026, 12, 14);
    placement(a, "p1", "ya", QDateTime(mon, QTime(10, 0)));
    placement(a, "p2", "ya", QDateTime(mon.addDays(8), QTime(10, 0)));
    placement(b, "p3", "tb", QDateTime(mon.addDays(9), QTime(12, 0)));
    auto s = screen();
    QWidget* grid = s->body();
    const auto cells = [&] {
        QApplication::processEvents();
        // A cell given up by the grid stays a child until its deferred delete is delivered, and
        // processing events here does not promise that. Without this call such cells would still
        // be counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the cells a shorter row gave up
        return s->body()->findChildren<CalendarCell*>();
    };
    // Each row has one cell per day, so a week's cells divided by 7 give the number of rows, which
    // must stay the same in the two-week grid.
    const qsizetype rows = cells().size() / 7;
    ASSERT_GT(rows, 0);
    const auto days = [&] {
        QSet<QDate> out;
        for (CalendarCell* c : cells())
            out.insert(c->day());
        return out;
    };
    const auto week = [](QDate first, int n) {
        QSet<QDate> out;
        for (int i = 0; i < n; ++i)
            out.insert(first.addDays(i));
        return out;
    };
    // The cell is kept as a pointer through the whole test. That works because a Monday is in the
    // first column: going from fourteen days back to seven gives up cells at the end of a row, not
    // this one.
    CalendarCell* monday = nullptr;
    for (CalendarCell* c : cells())
        if (c->day() == mon && !c->chips().isEmpty())
            monday = c;
    ASSERT_NE(monday, nullptr);
    EXPECT_EQ(monday->focusPolicy(), Qt::StrongFocus);

    s->shift(1);
    // The same pointer means the grid was reused. Comparing only dates and chips would also pass
    // for a grid built anew.
    EXPECT_EQ(s->body(), grid);
    EXPECT_EQ(days(), week(mon.addDays(7), 7));
    EXPECT_EQ(marksAt(*s, mon), 0);
    EXPECT_EQ(marksAt(*s, mon.addDays(8)), 1);
    EXPECT_EQ(marksAt(*s, mon.addDays(9)), 1);
    EXPECT_TRUE(monday->chips().isEmpty()); // the next Monday holds nothing: no Tab stop, no name
    EXPECT_EQ(monday->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(monday->accessibleName().isEmpty());
    EXPECT_EQ(s->rangeLabel()->text(), "21.12 — 27.12.2026");

    s->setMode(CalendarMode::twoWeeks);
    EXPECT_EQ(s->body(), grid);
    EXPECT_EQ(cells().size(), rows * 14);
    EXPECT_EQ(days(), week(mon.addDays(7), 14));
    // A step is one week in this mode too: the start goes from 21.12 back to 14.12, and the
    // fourteen days then hold all three entries.
    s->shift(-1);
    EXPECT_EQ(marks(*s), QStringList({"10:00", "10:00", "12:00"}));
    s->setMode(CalendarMode::week);
    EXPECT_EQ(cells().size(), rows * 7);
    EXPECT_EQ(days(), week(mon, 7));
    EXPECT_EQ(marks(*s), QStringList({"10:00"}));
    EXPECT_EQ(s->body(), grid);
    // The first cell has its chip, its Tab stop and its name again, so dating a cell anew works in
    // both directions.
    EXPECT_EQ(monday->chips().size(), 1);
    EXPECT_EQ(monday->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(monday->accessibleName().isEmpty());
}

// A reload that brings the same entries leaves the list's rows and the grid's cells as
// they are; a changed entry updates its own row or cell, nothing else.
TEST_F(CalendarTest, AReloadUpdatesOnlyWhatChanged)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    placement(a, "p2", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    placement(b, "p3", "tb", QDateTime(QDate(2026, 12, 16), QTime(12, 0)), PlacementStatus::planned, "v2");
    auto s = screen();

    QWidget* grid = s->body();
    // The list of cells is kept to compare pointers after the reload; equal lists mean no cell was
    // replaced or reordered.
    const QList<CalendarCell*> cells = grid->findChildren<CalendarCell*>();
    int repainted = 0;
    // Each cell gets its own filter, and all of them add to one number. Zero after the reload
    // therefore means that not a single cell was painted.
    for (CalendarCell* c : cells)
        c->installEventFilter(new CalendarPaintCounter(c, &repainted));
    s->reload();
    QApplication::processEvents();
    EXPECT_EQ(s->body(), grid);
    EXPECT_EQ(s->body()->findChildren<CalendarCell*>(), cells);
    EXPECT_EQ(repainted, 0);
    placement(a, "p2", "ya", QDateTime(QDate(2026, 12, 15), QTime(11, 0)));
    s->reload();
    QApplication::processEvents();
    EXPECT_EQ(s->body(), grid);
    EXPECT_EQ(marks(*s), QStringList({"10:00", "11:00", "12:00"}));

    s->setMode(CalendarMode::list);
    calendar::CalendarListModel* rows = s->list()->rows();
    QList<int> changedRows;
    int structural = 0;
    // A change is reported as a range, so it is spread into single rows. That way a report
    // covering the whole list would not pass for a change of one row.
    QObject::connect(rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        for (int r = from.row(); r <= to.row(); ++r)
            changedRows << r;
    });
    // The two signals have the same signature and fit in one loop; the reset has another and is
    // connected apart. Any of them would mean that rows were rebuilt, not updated in place.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(rows, signal, [&] { ++structural; });
    QObject::connect(rows, &QAbstractItemModel::modelReset, [&] { ++structural; });
    // Row 3 is the card of the 15th: title, card, title, card. A persistent index follows its row
    // through inserts and becomes invalid on a reset, so it also shows that the row was kept.
    const QPersistentModelIndex second = rows->index(3);
    s->reload();
    EXPECT_TRUE(changedRows.isEmpty());
    EXPECT_EQ(structural, 0);
    placement(a, "p2", "ya", QDateTime(QDate(2026, 12, 15), QTime(11, 0)), PlacementStatus::skipped);
    s->reload();
    EXPECT_EQ(changedRows, QList<int>({3})); // titles at 0, 2 and 4
    EXPECT_EQ(structural, 0);
    EXPECT_EQ(second.row(), 3);
    EXPECT_EQ(rows->row(3).status, PlacementStatus::skipped);
    // The new entry is earlier on the same day, so it takes row 3 and pushes the skipped one to
    // row 4. The six rows become seven, as the day already has its title.
    placement(a, "p0", "ya", QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    s->reload();
    EXPECT_EQ(rows->rowCount(), 7);
    EXPECT_EQ(rows->row(3).title, "09:00  A launch video about the product");
    // `entry` is an index into the visible entries, where titles do not count. The order there is
    // p1, p0, p2, so a row's entry number can change although its placement did not.
    EXPECT_EQ(rows->row(4).entry, 2); // the skipped one, now third
}

// A poster file that is no picture is read once: its row shows the film strip and the list
// neither loads it again nor paints again and again.
TEST_F(CalendarTest, AListPosterThatCannotBeReadIsReadOnce)
{
    const QString broken = QDir(tmp.path()).filePath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // The stored video is changed and saved back, so the broken path reaches the list the same way
    // as a good one.
    models::SetVideo v = *ProjectStore::of(a).video("s1", "v1");
    v.poster = broken;
    ProjectStore::of(a).saveVideo(v);
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    auto s = screen();
    s->setMode(CalendarMode::list);
    QWidget* viewport = s->list()->viewport();
    int paints = 0;
    viewport->installEventFilter(new CalendarPaintCounter(viewport, &paints));
    // Asks for a paint explicitly, so the poster is looked at even if the list had been painted
    // before the filter was installed.
    viewport->update();
    QElapsedTimer clock;
    clock.start();
    // Runs the loop for 400 ms in slices of up to 10 ms. A list that retried the file after each
    // paint would repaint throughout this time, while a few paints for the first showing and the
    // failed load are allowed.
    while (clock.elapsed() < 400)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_LE(paints, 3);
}

// The list's own name follows a language switch, as its rows do.
TEST(CalendarListTest, TheListsNameFollowsALanguageSwitch)
{
    // The list stands alone here, without a screen or a project, so the name has to come from the
    // view itself.
    calendar::CalendarListView list;
    EXPECT_EQ(list.accessibleName(), "Placements");
    l10n::setUiRu(true);
    // Setting the language is followed by a change event sent by hand, which is what makes the
    // widget renew its texts.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&list, &change);
    EXPECT_EQ(list.accessibleName(), "Список размещений");
    // The language is a setting of the whole process, so it is put back for the tests that follow.
    l10n::setUiRu(false);
}

// The list's cards take the focus (the day titles are passed over), are named, and open
// on Enter, Space or a click.
TEST_F(CalendarTest, ListCardsTakeTheFocusAndOpenByKeyAndClick)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    placement(b, "p2", "tb", QDateTime(QDate(2026, 12, 15), QTime(12, 0)), PlacementStatus::planned, "v2");
    auto s = screen();
    s->setMode(CalendarMode::list);
    calendar::CalendarListView* list = s->list();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus);
    s->activateWindow();
    // Keyboard focus needs an active window, so the screen is activated before the list is given
    // the focus.
    QApplication::setActiveWindow(s.get());
    list->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // Row 0 is the first day's title, so the focus goes to row 1. Down then skips the title in row
    // 2 and reaches row 3.
    EXPECT_EQ(list->currentIndex().row(), 1);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(list, &down);
    EXPECT_EQ(list->currentIndex().row(), 3);
    EXPECT_EQ(list->currentIndex().data(Qt::AccessibleTextRole).toString(), "Short teaser, Telegram · Other, 12:00, planned");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
        QDialog* d = dialog_testing::modal("placementDialog");
        ASSERT_TRUE(d);
        d->reject();
        // The next key is sent only after no modal dialog is left, so the dialog found in the next
        // round is a new one.
        spinUntil([] { return !QApplication::activeModalWidget(); }, 3000);
    }
    // The number counts cards, not model rows: row 0 is a day's title, and the click here has to
    // open a card. The events go to the viewport because that is where a scroll area receives its
    // mouse input.
    const QPoint at = list->cardRect(0).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    QApplication::sendEvent(list->viewport(), &release);
    QDialog* d = dialog_testing::modal("placementDialog");
    ASSERT_TRUE(d);
    d->reject();
}

// A drop names its entry, not its place: entries added before it during the drag do not
// make it move another one, and a gone one moves nothing.
TEST_F(CalendarTest, ADropAfterAReloadMovesTheDraggedEntry)
{
    placement(a, "p2", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    auto s = screen();
    // This entry is earlier, so the reload moves "p2" from index 0 to index 1. A drop that carried
    // the old index would now move "p1".
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
    s->reload();
    QApplication::processEvents();
    CalendarCell* thursday = nullptr;
    // Every row has its own Thursday cell, so the row's key on the parent widget picks the YouTube
    // one.
    for (CalendarCell* c : s->body()->findChildren<CalendarCell*>())
        if (c->day() == QDate(2026, 12, 17) && c->parentWidget()->property("rowKey") == "youtube:main")
            thursday = c;
    ASSERT_TRUE(thursday);
    const auto drop = [&](const QString& key) {
        QMimeData mime;
        // The dragged data is the project's folder and the placement's id joined by "|", the same
        // pair that `indexOf` compares.
        mime.setData(calendar::entryMime, key.toUtf8());
        const QPointF at(10, 10);
        // The enter event comes first, as in a real drag, so that the cell can accept the data
        // before the drop arrives.
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(thursday, &enter);
        QDropEvent event(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(thursday, &event);
        spinUntil([&] { return !s->reloadPending(); }, 1000);
        QApplication::processEvents();
    };
    drop(a + "|p2");
    spinUntil([&] { return storedAt(a, "p2") == "17.12.2026 10:00:00"; }, 3000);
    EXPECT_EQ(storedAt(a, "p2"), "17.12.2026 10:00:00");
    EXPECT_EQ(storedAt(a, "p1"), "14.12.2026 08:00:00");
    // No entry has this id, so the drop finds nothing to move. The remaining entry's time shows
    // that it was not taken in its place.
    drop(a + "|gone");
    EXPECT_EQ(storedAt(a, "p1"), "14.12.2026 08:00:00");
}

// All channels of both projects are removed, because one remaining channel would still give the
// grid a row. The message uses the same object name as the empty list's, so the title tells them
// apart.
TEST_F(CalendarTest, GridWithoutChannelsSaysSo)
{
    for (const QString& dir : {a, b})
        for (const Channel& c : ProjectStore::of(dir).channels())
            ProjectStore::of(dir).deleteChannel(c.id);
    auto s = screen();
    ASSERT_TRUE(s->findChild<ui::EmptyState*>("calendarEmpty"));
    EXPECT_EQ(s->findChild<ui::EmptyState*>("calendarEmpty")->title(), "No channels yet");
}

// Daylight saving in Berlin ends on 25.10.2026.
TEST_F(CalendarTest, BerlinWeeksAreCalendarDays)
{
    // The zone is read from the environment of the process, so the test is skipped unless it was
    // started in Berlin time; in another zone the days below may have no clock change.
    if (qgetenv("TZ") != "Europe/Berlin")
        GTEST_SKIP() << "runs under TZ=Europe/Berlin";
    now = QDateTime(QDate(2026, 10, 21), QTime(9, 0));
    placement(a, "p1", "ya", QDateTime(QDate(2026, 10, 24), QTime(10, 0)));
    auto s = screen();
    EXPECT_EQ(s->state().start, QDate(2026, 10, 19));
    EXPECT_EQ(s->state().visible().size(), 1);
    // From Saturday 24.10 at 10:00 to Monday 26.10 at 10:00 is 49 hours, as the clock goes back on
    // Sunday. Moving by two times 24 hours would store 09:00, so the day is replaced and the time
    // of day kept.
    s->dropEntry(0, QDate(2026, 10, 26), "youtube:main", "ya");
    EXPECT_EQ(storedAt(a, "p1"), "26.10.2026 10:00:00");
    // This week is 169 hours long. Adding seven times 24 hours to its first midnight would end on
    // Sunday at 23:00, which the check of the next start rules out.
    s->shift(1);
    EXPECT_EQ(QDateTime(s->state().start, QTime(0, 0)).toString("dd.MM.yyyy HH:mm"), "26.10.2026 00:00");
    EXPECT_EQ(s->state().visible().size(), 1);
    EXPECT_EQ(timeOfDayText(s->state().visible().first().placement.at), "10:00");
}

TEST_F(CalendarTest, ShotsOfTheWeekTwoWeeksAndListInBothLanguagesAndThemes)
{
    connect(a, "ya");
    const QDate mon(2026, 12, 14);
    // The entries are chosen to show many looks at once: two posts 90 minutes apart that carry the
    // too-close mark, each of the four statuses used here, and a post whose channel is gone, which
    // is in the second week.
    placement(a, "p1", "ya", QDateTime(mon, QTime(10, 0)));
    placement(a, "p2", "ya", QDateTime(mon, QTime(11, 30)), PlacementStatus::planned, "v2");
    placement(a, "p3", "ta", QDateTime(mon.addDays(2), QTime(18, 0)), PlacementStatus::published);
    placement(b, "p4", "tb", QDateTime(mon.addDays(3), QTime(19, 0)), PlacementStatus::skipped, "v2");
    placement(b, "p5", "yb", QDateTime(mon.addDays(5), QTime(18, 0)), PlacementStatus::scheduled);
    placement(a, "p6", "gone", QDateTime(mon.addDays(9), QTime(12, 0)));
    auto s = screen();
    // Two themes, two languages and three modes give twelve pictures, and the tag keeps their
    // names apart.
    for (const bool dark : {false, true}) {
        ui::applyTheme(buildTheme(dark ? Brightness::dark : Brightness::light));
        for (const bool ru : {false, true}) {
            l10n::setUiRu(ru);
            QEvent change(QEvent::LanguageChange);
            QApplication::sendEvent(s.get(), &change);
            const QString tag = QString(ru ? "ru" : "en") + (dark ? "-dark" : "-light");
            s->setMode(CalendarMode::week);
            QApplication::processEvents();
            testing_support::saveShot(s.get(), "calendar-week-" + tag);
            s->setMode(CalendarMode::twoWeeks);
            QApplication::processEvents();
            testing_support::saveShot(s.get(), "calendar-2weeks-" + tag);
            s->setMode(CalendarMode::list);
            QApplication::processEvents();
            testing_support::saveShot(s.get(), "calendar-list-" + tag);
        }
    }
    // The light theme is put back, since the theme is not tied to this screen. The mode is still
    // the list, so the label shows its 28 days.
    ui::applyTheme(buildTheme(Brightness::light));
    EXPECT_EQ(s->rangeLabel()->text(), "14.12 — 10.01.2027");
}

} // namespace

namespace {

// Follows the whole path from a mouse click to a stored change: the cell finds the chip under the
// pointer, the dialog edits a copy, and saving makes the calendar show the new day without a
// reload from the test.
TEST_F(CalendarTest, AClickOnAChipOpensItsDialogAndASaveReloads)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    auto s = screen();
    // There is a single placement, so just one cell has chips and the loop cannot pick a wrong
    // one.
    CalendarCell* cell = nullptr;
    for (CalendarCell* c : s->body()->findChildren<CalendarCell*>())
        if (!c->chips().isEmpty())
            cell = c;
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->day(), QDate(2026, 12, 15));
    const QPointF at = cell->chipRect(0).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, cell->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, cell->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(cell, &press);
    QApplication::sendEvent(cell, &release);
    QDialog* d = dialog_testing::modal("placementDialog");
    ASSERT_TRUE(d);
    // Moves the date one day on, from the 15th to the 16th, and leaves the time alone.
    qobject_cast<ui::PlacementDialog*>(d)->moveDay();
    dialog_testing::press(d, "saveButton");
    // Waits for both the window to close and the chip to appear on its new day, because the two do
    // not have to happen in the same round of events.
    spinUntil([&] { return !dialog_testing::modal("placementDialog") && marksAt(*s, QDate(2026, 12, 16)) == 1; }, 3000);
    EXPECT_EQ(storedAt(a, "p1"), "16.12.2026 10:00:00");
    EXPECT_EQ(marksAt(*s, QDate(2026, 12, 16)), 1);
}

} // namespace

namespace {

// The real YouTube publisher against a loopback fake of its API.
// From the keyboard: a cell with chips is one Tab stop named by the chip it chose ("<title>,
// <channel>, <time>, <status>", in both languages), Down chooses the next, Enter opens it.
TEST_F(CalendarTest, ChipsAndCardsAreNamedAndOpenFromTheKeyboard)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    placement(a, "p2", "ya", QDateTime(QDate(2026, 12, 15), QTime(18, 0)), PlacementStatus::published, "v2");
    auto s = screen();
    // The screen's window must be active, or the cell could not take the keyboard focus further
    // down.
    ASSERT_TRUE(testing_support::activate(s.get()));
    spinUntil([&] { return !s->reloadPending(); }, 3000); // the cells stand
    QApplication::processEvents();
    CalendarCell* cell = nullptr;
    for (CalendarCell* c : s->body()->findChildren<CalendarCell*>()) {
        // Compares both directions at once: a cell with chips must be reachable by Tab, and an
        // empty one must not be.
        EXPECT_EQ(bool(c->focusPolicy() & Qt::TabFocus), !c->chips().isEmpty());
        if (!c->chips().isEmpty())
            cell = c;
    }
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->chips().size(), 2);
    EXPECT_EQ(ui::accessibleNameOf(cell), "A launch video about the product, YouTube · Main, 10:00, planned");
    cell->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(cell, Qt::Key_Down);
    EXPECT_EQ(ui::accessibleNameOf(cell), "Short teaser, YouTube · Main, 18:00, published");
    testing_support::pressKey(cell, Qt::Key_Down); // the last stays chosen
    EXPECT_EQ(cell->currentChip(), 1);
    l10n::setUiRu(true);
    QEvent change(QEvent::LanguageChange);
    // The event goes straight to the cell. Only the status word changes, as titles and channel
    // names are the user's own text, and the second chip stays the chosen one.
    QApplication::sendEvent(cell, &change);
    EXPECT_EQ(ui::accessibleNameOf(cell), "Short teaser, YouTube · Main, 18:00, опубликован");
    l10n::setUiRu(false);
    cell->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(cell->hasFocus());
    testing_support::pressKey(cell, Qt::Key_Return);
    QDialog* d = dialog_testing::modal("placementDialog");
    ASSERT_TRUE(d);
    // Enter must open the chosen chip, not the first. The id "p2" shows that the choice made with
    // Down survived the language switch.
    EXPECT_EQ(qobject_cast<ui::PlacementDialog*>(d)->base().id, "p2");
    d->reject();
    spinUntil([] { return !dialog_testing::modal("placementDialog"); }, 3000);

    // The checks end here; what follows only makes pictures and is left out when none are wanted.
    if (!testing_support::shotsWanted())
        return;
    s->setMode(CalendarMode::week);
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        ui::applyTheme(buildTheme(b)); // the cells are made anew
        QApplication::processEvents();
        // The cell found earlier may be gone after a change of theme, so the one with two chips is
        // searched for again before it gets the focus.
        for (CalendarCell* c : s->body()->findChildren<CalendarCell*>())
            if (c->chips().size() == 2) {
                c->setFocus(Qt::TabFocusReason);
                testing_support::pressKey(c, Qt::Key_Down);
            }
        testing_support::saveShot(s.get(), QStringLiteral("calendar-chip-focus-") + (b == Brightness::dark ? "dark" : "light"));
    }
    ui::applyTheme(buildTheme(Brightness::light));
}

// A post the project's folder brought waits for the user, and every view of it says so: the
// calendar's chip and card, the placement window and the queue's overview; once allowed it
// reads as planned again.
TEST_F(CalendarTest, AHeldPostIsShownAsHeldEverywhere)
{
    // The queue is made before the screen is built, because the screen takes its pointer at that
    // moment and would keep one to the former queue.
    makeQueue(true);
    connect(a, "ya");
    const Placement p = placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    const QString heldText = "held — came with the project's folder, not posted until you allow it";
    auto s = screen();
    ASSERT_TRUE(testing_support::activate(s.get()));
    spinUntil([&] { return !s->reloadPending(); }, 3000);
    const auto chipName = [&] {
        QApplication::processEvents();
        for (CalendarCell* c : s->body()->findChildren<CalendarCell*>())
            if (!c->chips().isEmpty())
                return ui::accessibleNameOf(c);
        return QString();
    };
    EXPECT_EQ(chipName(), "A launch video about the product, YouTube · Main, 10:00, " + heldText);
    // A held post is still listed among the next ones, with a flag on it, so the overview can show
    // it and say why it waits.
    const QList<publish::PublishJob> next = queue->overview().next;
    ASSERT_EQ(next.size(), 1);
    EXPECT_TRUE(next[0].held);
    EXPECT_EQ(queue_texts::planText({.held = next[0].held}), heldText);

    ui::PlacementDialogOptions options;
    options.queue = queue.get();
    options.now = [this] { return now; };
    auto* d = new ui::PlacementDialog(s->state().visible().value(indexOf(*s, a, "p1")), {}, std::move(options), &host);
    // The window deletes itself when closed, so the pointer must not be used after the reject
    // below.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
    EXPECT_TRUE(d->publishText()->text().startsWith("This post came with the project's folder"))
        << d->publishText()->text().toStdString();
    d->reject();

    s->setMode(CalendarMode::list);
    QApplication::processEvents();
    ASSERT_TRUE(s->list());
    const calendar::CalendarListModel& rows = *s->list()->rows();
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.row(1).subtitle, "Alpha · YouTube · Main · EN · " + heldText);

    // Permission is given for this placement as it was saved, and the reload afterwards makes the
    // chips ask for their state again.
    held->allow(a, {p});
    s->setMode(CalendarMode::week);
    s->reload();
    EXPECT_EQ(chipName(), "A launch video about the product, YouTube · Main, 10:00, planned");
    EXPECT_FALSE(queue->overview().next.value(0).held);
}

TEST_F(CalendarTest, AScheduledYouTubeDropSendsOneVideosUpdateWithTheNewTime)
{
    // Each request gets the same empty success, so the test looks at what was sent and not at how
    // answers are handled.
    publish_testing::HttpFake google([](const publish_testing::FakeRequest&) {
        return publish_testing::FakeAnswer::of(200, "{}");
    });
    ASSERT_TRUE(google.listen());
    publish::YoutubePublisher::Options yo;
    // The trailing slash is removed so that the path added by the publisher does not begin with
    // two, which would not match the path looked up below.
    yo.api = google.url().toString(QUrl::StripTrailingSlash);
    yo.token = google.url("/token").toString();
    publish::PublishQueue::Options o;
    o.publishers = {std::make_shared<publish::YoutubePublisher>(yo)};
    o.knownProjects = [this] { return QStringList{a, b}; };
    o.connections = &connections;
    o.now = [this] { return now; };
    // The timer does nothing, so the queue's timed work does not run here and the update seen
    // comes from the drop.
    o.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
    o.pushIndex = [](const QString&) {};
    publish::PublishQueue realQueue(std::move(o));
    // Connection secrets are stored under a key derived from the channel, so the channel itself is
    // needed and not just its id. The expiry is an hour ahead of the real clock, not of the test's
    // `now`.
    for (const Channel& c : ProjectStore::of(a).channels())
        if (c.id == "ya")
            await(connections.saveSecret(publish::PublishConnections::keyOf(c),
                                         {{"access_token", "at-1"},
                                          {"expires_at", QString::number(QDateTime::currentMSecsSinceEpoch() + 3600000)}}));
    Placement p = placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)), PlacementStatus::scheduled);
    p.remoteId = "yt-1";
    ProjectStore::of(a).savePlacement(p);
    ui::CalendarScreenOptions so;
    so.now = [this] { return now; };
    so.queue = &realQueue;
    // The screen is declared after the queue it points to, so it is destroyed before it.
    ui::CalendarScreen s([](const QString&) {}, [] {}, std::move(so));
    s.resize(1400, 800);
    s.show();
    QApplication::processEvents();
    ASSERT_EQ(s.state().visible().size(), 1);
    s.dropEntry(0, QDate(2026, 12, 17), "youtube:main", "ya");
    spinUntil([&] { return !google.requestsTo("/youtube/v3/videos?part=status").isEmpty(); }, 5000);
    // Runs the events once more after the first request, so that a second one already queued would
    // be counted too.
    QApplication::processEvents();
    const QList<publish_testing::FakeRequest> puts = google.requestsTo("/youtube/v3/videos?part=status");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.first().method, "PUT");
    // The platform is sent the time in UTC, so the local 10:00 is converted first. The first 16
    // characters run up to the minute, as in "2026-12-17T10:00", which leaves seconds and the
    // zone's spelling out of the comparison.
    const QString publishAt = QDateTime(QDate(2026, 12, 17), QTime(10, 0)).toUTC().toString(Qt::ISODate);
    EXPECT_TRUE(QString::fromUtf8(puts.first().body).contains(publishAt.left(16))) << puts.first().body.toStdString();
    EXPECT_EQ(storedAt(a, "p1"), "17.12.2026 10:00:00");
}

} // namespace
