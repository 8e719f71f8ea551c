// The posting queue's list over a real queue: a change of one job changes one row of the
// model (in place, never a reset), Tab and the arrow keys through the tiles and their
// controls, the names assistive technology reads, clicks, the scroll bar's whole length
// at once, and the place on screen kept while an upload above it finishes and while the
// language and the theme switch, and project text shown as its characters.
#include "app/ui/publishing/publish_queue_view.h"

#include "app/ui/common/keyboard.h"
#include "testing/keys.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/plain_text_probe.h"
#include "testing/ui/queue_view_fixture.h"

#include <QAccessible>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

using namespace data;
using namespace models;

using namespace queue_view_testing;

namespace {

// What the model told its views, one line per signal.
class ModelLog {
public:
    // Each connection has _guard as its context object, so Qt drops it when the log is destroyed
    // and no lambda runs on a dead log. The log starts empty and sees only what happens after its
    // construction, which is why the tests create it after the view has been filled.
    explicit ModelLog(QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::dataChanged, &_guard,
                         [this](const QModelIndex& a, const QModelIndex& b, const QList<int>& roles) {
                             // A change announced for the accessible text role alone is left out.
                             // An empty role list, which in Qt means that every role may have
                             // changed, differs from that list and is logged.
                             if (roles != QList<int>{Qt::AccessibleTextRole})
                                 lines << QStringLiteral("changed %1-%2").arg(a.row()).arg(b.row());
                         });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &_guard, [this](const QModelIndex&, int a, int b) {
            lines << QStringLiteral("inserted %1-%2").arg(a).arg(b);
        });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &_guard, [this](const QModelIndex&, int a, int b) {
            lines << QStringLiteral("removed %1-%2").arg(a).arg(b);
        });
        // Qt gives the destination as a row counted before the move. A row 2 that ends up last of
        // rows 0 to 6 is therefore logged as "moved 2 before 7".
        QObject::connect(model, &QAbstractItemModel::rowsMoved, &_guard,
                         [this](const QModelIndex&, int a, int, const QModelIndex&, int to) {
                             lines << QStringLiteral("moved %1 before %2").arg(a).arg(to);
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, &_guard, [this] { lines << QStringLiteral("reset"); });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &_guard, [this] { lines << QStringLiteral("layout"); });
    }
    QStringList lines;

private:
    // Declared after lines and so destroyed before it: the connections are gone by the time the
    // list they append to is.
    QObject _guard;
};

class QueueListTest : public QueueViewFixture {
protected:
    // `count` planned placements n000… five minutes apart from an hour on.
    void planned(int count)
    {
        connect("tg");
        // The seven videos are reused in turn: n000 gets v1, n006 gets v7 and n007 gets v1 again.
        // n000 is due 3600 s after now, n001 3900 s.
        for (int i = 0; i < count; ++i)
            placement(id(i), "tg", now.addSecs(3600 + 300 * i), QStringLiteral("v%1").arg(i % 7 + 1));
    }
    // Padded with zeros to three digits, so id(7) is "n007".
    static QString id(int i) { return QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')); }
    // The row counts everything in the model, section captions included, so it is not the tile's
    // position within its section.
    int rowOf(const ui::PublishQueueView& v, const QString& placementId) const
    {
        return v.list()->rows()->rowOf(key(placementId));
    }
    // The first tile on screen and its top.
    static std::pair<QString, int> firstShown(const ui::PublishQueueView& v)
    {
        ui::QueueListView* list = v.list();
        // Probes down the middle of the viewport in steps of 4 px. Captions and places without a
        // row are passed over, so the result is the first tile and not the first row.
        for (int y = 0; y < list->viewport()->height(); y += 4) {
            const QModelIndex at = list->indexAt(QPoint(list->viewport()->width() / 2, y));
            // The validity check comes first because the row of an invalid index is -1. The top
            // returned is in viewport coordinates and is negative for a tile that is partly
            // scrolled off, so comparing two results also catches a shift of a few pixels.
            if (at.isValid() && list->rows()->row(at.row()).isTile())
                return {list->rows()->row(at.row()).id, list->visualRect(at).top()};
        }
        // With no tile on screen the key is empty, which a caller can test before relying on the
        // place.
        return {};
    }
    // Rejects the dialog and deletes it (it is a child of the host window, which outlives
    // the queue it shows).
    static void reject(QDialog* dialog)
    {
        // Handling events after reject() may already delete the dialog. The guarded pointer is
        // then null and the delete below does nothing; otherwise it deletes the dialog now.
        QPointer<QDialog> guard(dialog);
        dialog->reject();
        QApplication::processEvents();
        delete guard.data();
    }
    static QString nameOf(ui::QueueListView* list, int row)
    {
        // Asks the accessibility interface of the list, as a screen reader would, with the model
        // row as the child's index. A missing interface or item gives a marker text, so a
        // comparison fails readably and does not crash.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
        QAccessibleInterface* item = face ? face->child(row) : nullptr;
        return item ? item->text(QAccessible::Name) : QStringLiteral("<no item>");
    }
};

TEST_F(QueueListTest, AChangeOfOneJobChangesItsRowInPlace)
{
    planned(6);
    auto v = view(false);
    ModelLog log(v->list()->rows());
    // Writes straight to the store and leaves the view alone; the view learns of it when the test
    // fires the timer. An id that is not stored changes nothing.
    const auto edit = [this](const QString& placementId, const std::function<void(Placement&)>& change) {
        for (Placement p : ProjectStore::of(dir).placements())
            if (p.id == placementId) {
                change(p);
                ProjectStore::of(dir).savePlacement(p);
            }
    };
    // The section's caption stands directly above its first tile. At the start tile n00k is
    // therefore at row caption + 1 + k, which the expected rows below count from.
    const int caption = rowOf(*v, id(0)) - 1;
    struct Case {
        const char* what;
        std::function<void()> change;
        // A function and not a ready list, because it asks for rows that exist only after the
        // change has reached the model.
        std::function<QStringList()> expected;
    };
    // The cases build on each other, so their order matters. The first moves n002 from 4200 s to
    // 4260 s after now, still ahead of n003 at 4500 s, so no row moves. By the last case n001 has
    // left its place near the top, which puts n003 at caption + 3.
    const QList<Case> cases = {
        {"its time, the order kept",
         [&] { edit(id(2), [&](Placement& p) { p.at = p.at.addSecs(60); }); },
         [&] { return QStringList{QStringLiteral("changed %1-%1").arg(rowOf(*v, id(2)))}; }},
        {"its time, now the latest",
         [&] { edit(id(1), [&](Placement& p) { p.at = now.addDays(2); }); },
         [&] {
             // Two days from now is later than every other tile. The section has six tiles, so
             // n001 goes from caption + 2 to caption + 6; the signal names the row behind that,
             // caption + 7. Its new time is then announced at the new row.
             const int last = rowOf(*v, id(1));
             return QStringList{QStringLiteral("moved %1 before %2").arg(caption + 2).arg(last + 1),
                                QStringLiteral("changed %1-%1").arg(last)};
         }},
        {"one more",
         [&] { placement(id(6), "tg", now.addSecs(3600 + 300 * 6 + 10)); },
         [&] {
             // The new tile is due 5410 s after now, behind n005 at 5100 s but ahead of n001, so
             // it is inserted before the last row. The caption changes too because it carries the
             // number of jobs.
             return QStringList{QStringLiteral("changed %1-%1").arg(caption),
                                QStringLiteral("inserted %1-%1").arg(rowOf(*v, id(6)))};
         }},
        {"one fewer",
         [&] { ProjectStore::of(dir).deletePlacement(id(3)); },
         [&] { return QStringList{QStringLiteral("removed %1-%1").arg(caption + 3), QStringLiteral("changed %1-%1").arg(caption)}; }},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        c.change();
        // The change is in the store only; firing the 15-second timer makes the view read it. The
        // log was cleared just before, so it holds the signals of this case alone.
        fire(std::chrono::seconds(15));
        QApplication::processEvents();
        EXPECT_EQ(log.lines, c.expected()) << c.what;
    }
    // The sum of all four cases: n001 at the end, n006 in front of it and n003 gone.
    EXPECT_EQ(v->keys(ui::PublishQueueView::next),
              (QStringList{key(id(0)), key(id(2)), key(id(4)), key(id(5)), key(id(6)), key(id(1))}));
    log.lines.clear();
    fire(std::chrono::seconds(15));
    EXPECT_EQ(log.lines, QStringList{}) << "a reload without a change changes nothing";
}

// Tab goes from Pause to the first tile, through each tile's controls to the next tile and
// on to the page button; Backtab comes back the same way; a focused control is named.
TEST_F(QueueListTest, TabGoesThroughEachTileAndItsControls)
{
    ui::installKeyboardAids();
    connect("tg");
    placement("late", "tg", now.addSecs(-2 * 3600), "v1");
    placement("soon", "tg", now.addSecs(3600), "v2");
    auto v = view(true);
    ASSERT_TRUE(testing_support::activate(&host));
    ui::QueueListView* list = v->list();
    v->pauseButton()->setFocus(Qt::TabFocusReason);
    // The compact form shows the Now button on no tile, so the tile that is still due has two
    // stops. The late one needs attention and has an action as well, which makes three.
    const QList<std::pair<QString, ui::TilePart>> stops = {
        {key("late"), ui::TilePart::body},
        {key("late"), ui::TilePart::action},
        {key("late"), ui::TilePart::remove},
        {key("soon"), ui::TilePart::body},
        {key("soon"), ui::TilePart::remove},
    };
    for (const auto& [tile, part] : stops) {
        testing_support::pressKey(nullptr, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), list);
        EXPECT_EQ(list->focusedKey(), tile);
        EXPECT_EQ(list->focusedPart(), part);
        EXPECT_EQ(ui::focusRingTarget(), list) << "the list rings the part itself";
    }
    const int late = list->rows()->rowOf(key("late"));
    const int soon = list->rows()->rowOf(key("soon"));
    // The name follows the focus within a tile. Focus is on the remove control of the second tile,
    // so its item is named by that control and the tile's title, while the other tile reads its
    // title, destination and status.
    EXPECT_EQ(nameOf(list, soon), "Remove from the queue for good, Clip 2");
    EXPECT_EQ(nameOf(list, late), "A launch video about the product, Telegram · News · Alpha, "
                                  "The time today 10:00 passed while Clipforge was closed.");
    testing_support::pressKey(nullptr, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), v->pageButton());
    testing_support::pressKey(nullptr, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->focusedKey(), key("soon"));
    EXPECT_EQ(list->focusedPart(), ui::TilePart::remove) << "Backtab comes in at the last control";
    // Five steps back from the second tile's remove: its body, then remove, action and body of the
    // first tile, then the pause button.
    for (int i = 0; i < 5; ++i)
        testing_support::pressKey(nullptr, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), v->pauseButton());

    // The arrows go from tile to tile; Enter presses the focused control.
    v->pauseButton()->setFocus(Qt::TabFocusReason);
    // Tab enters at the first tile's body, and Down and Up then skip the controls between the
    // tiles. With the body focused again, the second tile reads its full text and no longer the
    // remove control's name.
    testing_support::pressKey(nullptr, Qt::Key_Tab);
    testing_support::pressKey(nullptr, Qt::Key_Down);
    EXPECT_EQ(list->focusedKey(), key("soon"));
    EXPECT_EQ(nameOf(list, soon), "Clip 2, Telegram · News · Alpha, today 13:00 · Clipforge posts it — keep it open");
    testing_support::pressKey(nullptr, Qt::Key_Up);
    EXPECT_EQ(list->focusedKey(), key("late"));
    // Two Tabs from the body pass the action and reach remove, so Return has to ask about removal
    // and not open the tile.
    testing_support::pressKey(nullptr, Qt::Key_Tab);
    testing_support::pressKey(nullptr, Qt::Key_Tab);
    testing_support::pressKey(nullptr, Qt::Key_Return);
    QDialog* ask = dialog_testing::modal("confirmDialog");
    ASSERT_TRUE(ask) << "Enter on remove asks";
    dialog_testing::press(ask, "cancelButton");
    QApplication::processEvents();
    // processEvents() can leave deleteLater() requests pending when no event loop is running.
    // Sending them explicitly destroys a closed dialog before the fixture goes away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(QueueListTest, EnterSpaceAndAClickOpenTheTileAndAPressMovedOffIsNoClick)
{
    connect("tg");
    placement("soon", "tg", now.addSecs(3600), "v2");
    auto v = view(false);
    ASSERT_TRUE(testing_support::activate(&host));
    ui::QueueListView* list = v->list();
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are tried.
    for (const Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        // The focus is set anew for each key, since the dialog of the round before may have taken
        // it.
        list->setFocus(Qt::TabFocusReason);
        testing_support::pressKey(list, k);
        QDialog* dialog = dialog_testing::modal("placementDialog");
        ASSERT_TRUE(dialog) << k;
        reject(dialog);
    }
    ASSERT_TRUE(clickTile(*v, key("soon")));
    QDialog* dialog = dialog_testing::modal("placementDialog");
    ASSERT_TRUE(dialog);
    reject(dialog);

    // Both points are taken before the press, in viewport coordinates. The second lies on the same
    // tile but off its remove control.
    const QPoint remove = list->partRect(key("soon"), ui::TilePart::remove).center();
    const QPoint body = list->partRect(key("soon"), ui::TilePart::body).topLeft() + QPoint(90, 10);
    // The press and the release are built by hand because they have to land on different points,
    // which a normal click on one part cannot do.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(remove), list->viewport()->mapToGlobal(QPointF(remove)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    // The button that caused the event is the left one, while the set of buttons still held is
    // empty, as in a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(body), list->viewport()->mapToGlobal(QPointF(body)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "pressed on remove, released on the tile";
}

// The scroll bar tells the whole length at once, however many jobs; a drag to the end shows
// the last tile.
TEST_F(QueueListTest, TheWholeLengthIsThereAtOnce)
{
    planned(300);
    auto v = view(false);
    QScrollBar* bar = v->list()->verticalScrollBar();
    const int range = bar->maximum();
    // The maximum is the content's height less the visible page, so more than 18000 px for 300
    // tiles means over 60 px for each of them.
    EXPECT_GT(range, 300 * 60);
    bar->setValue(range);
    QApplication::processEvents();
    // An unchanged maximum after the jump shows that the heights of the tiles not yet painted were
    // already exact and not estimates corrected on the way.
    EXPECT_EQ(bar->maximum(), range);
    EXPECT_EQ(v->keys(ui::PublishQueueView::next).size(), 300);
    const QModelIndex last = v->list()->rows()->index(rowOf(*v, id(299)));
    EXPECT_TRUE(v->list()->viewport()->rect().contains(v->list()->visualRect(last)));
}

// The upload above the screen finishes: its rows leave, a row joins the section below,
// and the tiles on screen and the focused one stay where they were.
TEST_F(QueueListTest, APostFinishingAboveTheScreenLeavesItsTilesInPlace)
{
    // One upload, p1, is held at half its progress and stands at the top; the 150 planned tiles
    // below it give the list something to scroll.
    startJobs(1, 0.5);
    for (int i = 0; i < 150; ++i)
        placement(id(i), "tg", now.addSecs(3600 + 300 * i), QStringLiteral("v%1").arg(i % 7 + 1));
    auto v = view(false);
    ui::QueueListView* list = v->list();
    ASSERT_TRUE(v->look(key("p1")));
    ASSERT_TRUE(list->progressBar()->isVisibleTo(list));
    list->setFocus(Qt::TabFocusReason);
    // End puts the focus on the last tile, n149, and the next line scrolls back to the middle. The
    // focused tile and the tiles on screen are thus different ones, and each is checked on its
    // own.
    testing_support::pressKey(list, Qt::Key_End);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    const auto [shown, top] = firstShown(*v);
    ASSERT_FALSE(shown.isEmpty());
    ModelLog log(list->rows());
    // Lets the held upload finish. The queue becomes free first and the view shows the published
    // row after that, so the two are awaited in turn.
    telegram->released = true;
    ASSERT_TRUE(spinUntil([&] { return !queue->current(); }));
    ASSERT_TRUE(spinUntil([&] { return v->keys(ui::PublishQueueView::published).contains(key("p1")); }));
    QApplication::processEvents();
    EXPECT_FALSE(log.lines.contains("reset"));
    EXPECT_FALSE(v->sectionShown(ui::PublishQueueView::now));
    EXPECT_FALSE(list->progressBar()->isVisibleTo(list));
    // Compares the key and the pixel position together, so a list that kept the same tile but
    // shifted it would fail as well.
    EXPECT_EQ(firstShown(*v), std::make_pair(shown, top)) << "the rows on screen did not move";
    EXPECT_EQ(list->focusedKey(), key(id(149)));
}

TEST_F(QueueListTest, ALanguageAndThemeSwitchMidScrollKeepsThePlace)
{
    planned(150);
    auto v = view(false);
    ui::QueueListView* list = v->list();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    const auto before = firstShown(*v);
    ModelLog log(list->rows());
    switchLook(true, true);
    EXPECT_FALSE(log.lines.contains("reset"));
    // The rows must have announced their new texts; an unchanged place would prove little if
    // nothing had been updated.
    EXPECT_FALSE(log.lines.isEmpty());
    EXPECT_EQ(firstShown(*v), before);
    // The tile that was first on screen now has its Russian status, so the place held although the
    // texts were replaced.
    EXPECT_TRUE(v->look(before.first)->status.contains("выложит Clipforge")) << v->look(before.first)->status.toStdString();
    EXPECT_EQ(v->caption(ui::PublishQueueView::next), "ДАЛЬШЕ ПО РАСПИСАНИЮ · 150");
    switchLook(false, false);
    EXPECT_EQ(firstShown(*v), before);
}

TEST_F(QueueListTest, AnEmptyListIsNoTabStop)
{
    ui::installKeyboardAids();
    connect("tg");
    auto v = view(true);
    ASSERT_TRUE(testing_support::activate(&host));
    // A channel is connected but nothing is planned, so there is no tile to focus, and Tab goes
    // from the pause button straight to the page button.
    EXPECT_EQ(v->list()->focusPolicy(), Qt::NoFocus);
    v->pauseButton()->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(nullptr, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), v->pageButton());
    // The first tile makes the list focusable again, as soon as the timer has had the view read
    // it.
    placement("soon", "tg", now.addSecs(3600));
    fire(std::chrono::seconds(15));
    EXPECT_NE(v->list()->focusPolicy(), Qt::NoFocus);
}

TEST_F(QueueListTest, ProjectTextShowsAsItsCharacters)
{
    const QString picture = ui_testing::hostilePicture(tmp.path());
    ProjectStore& store = ProjectStore::of(dir);
    // videos() is walked by copy, so the new title counts only once it is saved. This happens
    // before the jobs start and the view is built, so both meet the hostile text from the
    // beginning.
    for (models::SetVideo video : store.videos())
        if (video.vid == "v1") {
            video.title = ui_testing::hostileText(QStringLiteral("video title"), picture);
            store.saveVideo(video);
        }
    models::Channel news = channelOf("tg");
    news.name = ui_testing::hostileText(QStringLiteral("channel"), picture);
    store.saveChannel(news);
    startJobs(1, 0.3); // p1 of v1 on its way to the channel
    auto v = view(false);
    ui_testing::expectPlainText(v.get(), "queue page", 1); // the destination chip
    const int row = rowOf(*v, "p1");
    // Without a row the index below would be invalid and its checks would say nothing about the
    // text.
    ASSERT_GE(row, 0);
    const QModelIndex index = v->list()->rows()->index(row);
    EXPECT_TRUE(index.data(Qt::DisplayRole).toString().contains("<img src=")) << "the tile's text as it is";
    EXPECT_LT(v->list()->visualRect(index).height(), 200) << "the tile laid out the text as its characters";
}

// A tile's height as the list asks it of every row is that of the tile laid out to be
// painted, for texts that fit their line, wrap, need another script or break a line.
TEST(QueueTilePainterTest, TheHeightOfEveryRowIsThatOfItsLaidOutTile)
{
    QWidget owner;
    QFont statusFont = owner.font(); // the status's: 12 px
    // 9 points are 12 px at the usual 96 dots per inch: 9 * 96 / 72. The width check below
    // measures with this font.
    statusFont.setPointSizeF(9);
    for (const int statusLines : {2, 4}) {
        const ui::QueueTilePainter painter(&owner, statusLines);
        // The texts cover an empty status, one that may fit a line, Cyrillic, a long sentence, 200
        // letters without a place to break, Chinese with an emoji, a forced line break, and a long
        // word followed by a shorter one.
        const QStringList statuses{
            QString(),
            QStringLiteral("today 23:25 · Clipforge posts it — keep it open"),
            QStringLiteral("сегодня 23:25 · выложит Clipforge — он должен быть открыт"),
            QStringLiteral("YouTube refused the upload: the daily limit is reached — retry at 14:00 (attempt 2 of 10)"),
            QString(200, u'w'),
            QStringLiteral("上传失败：每日上限已到，请在 14:00 重试 🙂"),
            QStringLiteral("first line\nsecond line"),
            QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW mmmmmmmmmmmmmmmm"),
        };
        // Eight texts, with and without a bar, at four widths make 64 layouts for each limit on
        // status lines, 128 in all.
        for (const QString& status : statuses)
            for (const bool bar : {false, true})
                for (const int width : {120, 300, 451, 788}) {
                    ui::QueueTileLook look;
                    look.title = QStringLiteral("A launch video about the product");
                    look.subtitle = QStringLiteral("Telegram · News · Alpha");
                    look.status = status;
                    look.bar = bar;
                    look.action = QStringLiteral("Retry");
                    look.remove = true;
                    const ui::TileLayout laid = painter.layout(look, width);
                    // The list sizes its rows by height() while the painter draws by layout(). If
                    // the two disagreed, tiles would be cut off or leave gaps and the scroll range
                    // would be wrong.
                    EXPECT_EQ(painter.height(look, width), laid.height) << status.toStdString() << " at " << width;
                    EXPECT_LE(laid.statusLines.size(), statusLines);
                    // One line in its width, unless a word longer than the line stands in it
                    // (drawn cut at the tile's text column, as the label drew it).
                    if (laid.statusLines.size() == 1 && status.contains(u' ') && !laid.statusLines.first().endsWith(u'…'))
                        EXPECT_LE(QFontMetrics(statusFont).horizontalAdvance(laid.statusLines.first()),
                                  laid.status.width())
                            << status.toStdString() << " at " << width;
                }
    }
}

// A job whose status grows to more lines changes only its row, which grows, and the rows
// below it move down by as much.
TEST_F(QueueListTest, AStatusThatGrowsMakesItsTileTallerInPlace)
{
    connect("tg");
    const auto failed = [](const QString& error) {
        // The error is captured by copy, since the string passed in may be a temporary that is
        // gone when the returned function runs.
        return [error](models::Placement& p) { p.error = error; };
    };
    placement("a1", "tg", now.addSecs(3600), "v1", failed("Refused."));
    placement("a2", "tg", now.addSecs(7200), "v2", failed("Refused."));
    auto v = view(false, {900, 700});
    ui::QueueListView* list = v->list();
    ui::QueueListModel* rows = list->rows();
    const int first = rowOf(*v, "a1"), second = rowOf(*v, "a2");
    // The check at the end relies on the two tiles being neighbours, so that only the growth of
    // the first can move the second.
    ASSERT_EQ(second, first + 1);
    const QRect before = list->visualRect(rows->index(first));
    const int secondTop = list->visualRect(rows->index(second)).top();
    ModelLog log(rows);
    // The same id replaces the stored placement and adds no second one. Each of the 40 letters
    // becomes "word ", which gives 200 characters with a place to wrap after every word.
    placement("a1", "tg", now.addSecs(3600), "v1",
              failed(QStringLiteral("The platform refused the upload: ") + QString(40, u'x').replace(u'x', "word ")));
    v->reload();
    QApplication::processEvents();
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("changed %1-%1").arg(first)});
    const QRect after = list->visualRect(rows->index(first));
    EXPECT_GT(after.height(), before.height());
    // The second tile moves by exactly the growth: if the first went from 70 to 100 px, the second
    // would start 30 px lower.
    EXPECT_EQ(list->visualRect(rows->index(second)).top(), secondTop + after.height() - before.height());
}

} // namespace
