#include "app/ui/project/project_screen.h"

#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/yandex_account.h"
#include "app/services/projects_controller.h"
#include "app/services/set_creation.h"
#include "app/ui/common/elided_label.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/composer.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/project/set_card.h"
#include "testing/ui/workspace_fixture.h"
#include "support/json.h"
#include "testing/keys.h"
#include "testing/shots.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

using namespace workspace_testing;
using testing_support::await;
using testing_support::spinUntil;

namespace {

class ProjectPage : public DiskWorkspace {
protected:
    void SetUp() override
    {
        DiskWorkspace::SetUp();
        folder = project("product");
    }
    ui::ProjectScreen* make(const QString& path = {})
    {
        ui::ProjectScreenOptions options;
        options.account = account.get();
        options.sync = cloud.get();
        return inWindow(new ui::ProjectScreen(path.isEmpty() ? folder : path, nullptr, options));
    }
    ui::SetCardData card(ui::ProjectScreen* screen, const QString& id)
    {
        screen->sync();
        ui::SetCard* c = screen->cardOf(id);
        EXPECT_TRUE(c) << id.toStdString();
        return c ? c->data() : ui::SetCardData{};
    }
    void video(const QString& set, const QString& vid, VideoKind kind, int ord, const QString& poster = {})
    {
        SetVideo v;
        v.setId = set;
        v.vid = vid;
        v.kind = kind;
        v.ord = ord;
        v.poster = poster;
        ProjectStore::of(folder).saveVideo(v);
    }

    QString folder;
};

TEST_F(ProjectPage, WithoutSetsTheColumnAndPaneSayWhatComes)
{
    ui::ProjectScreen* screen = make();
    EXPECT_EQ(screen->nameLabel()->text(), "product");
    EXPECT_TRUE(screen->noSets()->isVisibleTo(screen));
    EXPECT_EQ(screen->noSets()->text(), "Video sets will appear here");
    EXPECT_FALSE(screen->setView());
    EXPECT_TRUE(screen->emptyState()->isVisibleTo(screen));
    EXPECT_EQ(screen->emptyState()->title(), "No sets yet");
    EXPECT_FALSE(screen->toDiskButton()->isVisibleTo(screen)); // signed out
    EXPECT_FALSE(screen->banner()->isVisibleTo(screen));
}

TEST_F(ProjectPage, SelectionFollowsTheSets)
{
    addSet(folder, "old", SetStatus::done, 10);
    addSet(folder, "new", SetStatus::done, 1);
    ui::ProjectScreen* screen = make();
    ASSERT_EQ(screen->cards().size(), 2);
    EXPECT_EQ(screen->cards()[0]->data().setId, "new"); // newest first
    EXPECT_EQ(screen->state().selected, "new");
    ASSERT_TRUE(screen->setView());
    EXPECT_TRUE(screen->cardOf("new")->data().selected);

    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(screen->cardOf("old"), &press);
    EXPECT_EQ(screen->state().selected, "old");
    EXPECT_TRUE(screen->cardOf("old")->data().selected);
    EXPECT_FALSE(screen->cardOf("new")->data().selected);

    ProjectStore::of(folder).deleteSet("old");
    EXPECT_EQ(screen->state().selected, "new");
    ProjectStore::of(folder).deleteSet("new");
    EXPECT_FALSE(screen->state().selected);
    EXPECT_FALSE(screen->setView());
    EXPECT_TRUE(screen->emptyState()->isVisibleTo(screen));
}

// A set's card is a named Tab stop that Enter or Space selects, as a click does.
TEST_F(ProjectPage, ACardIsSelectedFromTheKeyboard)
{
    ui::installKeyboardAids();
    addSet(folder, "old", SetStatus::done, 10);
    addSet(folder, "new", SetStatus::done, 1);
    ui::ProjectScreen* screen = make();
    ASSERT_TRUE(testing_support::activate(screen->window()));
    ui::SetCard* old = screen->cardOf("old");
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(old->accessibleName().startsWith(old->data().title + ", ")) << old->accessibleName().toStdString();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        screen->cardOf("new")->setFocus(Qt::TabFocusReason);
        testing_support::pressKey(screen->cardOf("new"), key);
        ASSERT_EQ(screen->state().selected, "new");
        screen->cardOf("old")->setFocus(Qt::TabFocusReason);
        testing_support::pressKey(screen->cardOf("old"), key);
        EXPECT_EQ(screen->state().selected, "old");
    }
}

// A long list builds a batch of cards, keeps the room of the rest and builds them as the
// column scrolls near them, in the sets' order and in the Tab chain's.
TEST_F(ProjectPage, ALongListBuildsItsCardsAsTheColumnScrolls)
{
    constexpr int count = 130;
    for (int i = 0; i < count; ++i)
        addSet(folder, QString("s%1").arg(i), SetStatus::done, i);
    ui::ProjectScreen* screen = make();
    ASSERT_TRUE(testing_support::activate(screen->window()));
    const int first = int(screen->cards().size());
    EXPECT_GT(first, 0);
    EXPECT_LT(first, count);
    EXPECT_TRUE(screen->unbuiltCards()->isVisibleTo(screen));
    QScrollBar* bar = screen->leftColumn()->verticalScrollBar();
    QApplication::processEvents();
    const int length = bar->maximum() + bar->pageStep();
    EXPECT_GT(length, count * 70); // the scroll bar tells the whole length

    for (int step = 0; step < 20 && screen->cards().size() < count; ++step) {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    ASSERT_EQ(screen->cards().size(), count);
    EXPECT_FALSE(screen->unbuiltCards()->isVisibleTo(screen));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(screen->cards()[i]->data().setId, screen->state().sets[i].id) << i;
    screen->cards()[first - 1]->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(screen->cards()[first - 1], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), screen->cards()[first]); // a later batch follows in the Tab chain
}

// Selecting a set whose card is not built builds the cards up to it and scrolls it into view.
TEST_F(ProjectPage, SelectingAnUnbuiltSetBuildsAndShowsItsCard)
{
    constexpr int count = 200;
    for (int i = 0; i < count; ++i)
        addSet(folder, QString("s%1").arg(i), SetStatus::done, i);
    ui::ProjectScreen* screen = make();
    QApplication::processEvents();
    const QString far = screen->state().sets[120].id;
    ASSERT_FALSE(screen->cardOf(far));
    screen->select(far);
    ui::SetCard* card = screen->cardOf(far);
    ASSERT_TRUE(card);
    EXPECT_LT(screen->cards().size(), count); // the rest stays unbuilt
    EXPECT_TRUE(card->data().selected);
    EXPECT_EQ(screen->cards().indexOf(card), 120);
    EXPECT_GT(card->y(), screen->cards()[119]->y()); // laid out in its place
    QWidget* viewport = screen->leftColumn()->viewport();
    const QRect shown(card->mapTo(viewport, QPoint(0, 0)), card->size());
    EXPECT_TRUE(viewport->rect().contains(shown)) << shown.y() << " in " << viewport->height();
    QApplication::processEvents();
    EXPECT_EQ(card->mapTo(viewport, QPoint(0, 0)).y(), shown.y()); // and stays shown
    EXPECT_FALSE(screen->cardOf(screen->state().sets[0].id)->data().selected);
}

// A change of the set queue (a run's new log line) touches only the cards it changed.
TEST_F(ProjectPage, AQueueChangeRedrawsOnlyTheCardsItChanged)
{
    addSet(folder, "idle", SetStatus::done, 2);
    addSet(folder, "run", SetStatus::queued, 1);
    ui::ProjectScreen* screen = make();
    const auto run = enqueue(folder, "run");
    ASSERT_TRUE(spinUntil([&] { return run->status == SetStatus::running; }));
    auto* idleTitle = screen->cardOf("idle")->findChild<ui::ElidedLabel*>("setTitle");
    ASSERT_TRUE(idleTitle);
    idleTitle->setText("marked"); // stays while its card is not synced
    run->log << "recording the tour";
    screen->onQueue();
    EXPECT_EQ(screen->cardOf("run")->data().progress, "recording the tour");
    EXPECT_EQ(idleTitle->text(), "marked");
}

TEST_F(ProjectPage, CreatingRuAndEnSelectsTheRussianSet)
{
    AppSettings::instance().setDefaultLangs({"ru", "en"});
    ui::ProjectScreen* screen = make();
    screen->composer()->findChild<QPlainTextEdit*>()->setPlainText("A launch video");
    screen->composer()->create();
    ASSERT_TRUE(spinUntil([&] { return screen->cards().size() == 2; }));
    const VideoSet selected = *ProjectStore::of(folder).setById(*screen->state().selected);
    EXPECT_EQ(selected.lang, "ru");
    EXPECT_EQ(screen->cards()[1]->data().setId, selected.id); // below the en card
    EXPECT_TRUE(screen->cards()[1]->data().info.startsWith("Русский · "));
    EXPECT_TRUE(screen->cards()[0]->data().info.startsWith("English · "));
}

TEST_F(ProjectPage, CardsLabelTheQueuePlaceAndTheRun)
{
    AppSettings::instance().setMaxAgents(1);
    addSet(folder, "run", SetStatus::queued, 3);
    addSet(folder, "first", SetStatus::queued, 2);
    addSet(folder, "second", SetStatus::queued, 1);
    addSet(folder, "restart", SetStatus::running, 4); // stored running, no job: interrupted
    ui::ProjectScreen* screen = make();
    const auto run = enqueue(folder, "run");
    ASSERT_TRUE(spinUntil([&] { return run->status == SetStatus::running; }));
    enqueue(folder, "first");
    enqueue(folder, "second");

    ui::SetCardData d = card(screen, "second");
    EXPECT_EQ(d.status, SetStatus::queued);
    EXPECT_EQ(d.label, "Queued · #2");
    l10n::setUiRu(true);
    EXPECT_EQ(card(screen, "second").label, "В очереди · 2-й");
    l10n::setUiRu(false);

    run->started = QDateTime(QDate::currentDate(), QTime(14, 5));
    SetQueue::instance().log(*run, "Recording the product");
    d = card(screen, "run");
    EXPECT_EQ(d.status, SetStatus::running);
    EXPECT_EQ(d.label, "Running since 14:05");
    EXPECT_EQ(d.progress, run->log.last());
    EXPECT_TRUE(d.progress.endsWith("Recording the product"));
    EXPECT_TRUE(screen->cardOf("run")->chip()->spinning());
    EXPECT_TRUE(card(screen, "first").progress.isEmpty());

    EXPECT_EQ(card(screen, "restart").status, SetStatus::interrupted);
    EXPECT_EQ(card(screen, "restart").label, "");

    SetQueue::instance().pauseQueue();
    EXPECT_EQ(card(screen, "second").label, "Queued · paused");
    testing_support::saveShot(windows.back().get(), "project-screen-cards");
}

TEST_F(ProjectPage, CardsShowVideoMarksAndTheRightPoster)
{
    addSet(folder, "full", SetStatus::done, 2);
    video("full", "s1", VideoKind::short_, 1, "/p/short1.jpg");
    video("full", "main", VideoKind::main, 0, "/p/main.jpg");
    video("full", "s2", VideoKind::short_, 2);
    video("full", "s3", VideoKind::short_, 3);
    addSet(folder, "shorts", SetStatus::done, 1);
    video("shorts", "s1", VideoKind::short_, 1, "/p/first-short.jpg");
    video("shorts", "s2", VideoKind::short_, 2, "/p/second-short.jpg");
    ui::ProjectScreen* screen = make();
    const ui::SetCardData full = card(screen, "full");
    EXPECT_TRUE(full.hasMain);
    EXPECT_EQ(full.shorts, 3);
    EXPECT_EQ(full.poster, "/p/main.jpg");
    const ui::SetCardData shorts = card(screen, "shorts");
    EXPECT_FALSE(shorts.hasMain);
    EXPECT_EQ(shorts.shorts, 2);
    EXPECT_EQ(shorts.poster, "/p/first-short.jpg");
}

TEST_F(ProjectPage, PausedQueueBannerInEveryProjectResumesTheQueue)
{
    const QString other = project("other");
    addSet(folder, "a", SetStatus::queued);
    addSet(other, "b", SetStatus::queued);
    SetJob ja, jb;
    ja.project = folder;
    ja.set = "a";
    ja.queuedAt = QDateTime::currentDateTime();
    jb = ja;
    jb.project = other;
    jb.set = "b";
    support::Json list = support::Json::array();
    list.push_back(ja.toJson());
    list.push_back(jb.toJson());
    testing_support::writeFile(SetQueue::instance().queueFile(), support::dumpJson(list));
    await(SetQueue::instance().restore());
    ASSERT_TRUE(SetQueue::instance().paused());

    ui::ProjectScreen* mine = make();
    ui::ProjectScreen* theirs = make(other);
    for (ui::ProjectScreen* screen : {mine, theirs}) {
        ASSERT_TRUE(screen->banner()->isVisibleTo(screen));
        EXPECT_EQ(screen->bannerText()->text(),
                  "The queue is paused after a restart: 2 waiting. Agents do not start without your command.");
    }
    EXPECT_EQ(mine->cardOf("a")->data().label, "Queued · paused");
    theirs->resumeButton()->click();
    EXPECT_FALSE(SetQueue::instance().paused());
    ASSERT_TRUE(spinUntil([] { return SetQueue::instance().running().size() == 2; }));
    EXPECT_FALSE(mine->banner()->isVisibleTo(mine));
}

// The open project's folder moved away: the screen says so in place of the project, makes
// nothing at the old path, and offers to close the tab or to follow the folder.
TEST_F(ProjectPage, AMovedFolderShowsTheNoticeAndItsTabFollowsOrCloses)
{
    addSet(folder, "s1", SetStatus::done);
    ui::ProjectScreen* screen = make();
    ASSERT_TRUE(screen->setView());
    const QString moved = folder + " moved";
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(spinUntil([&] { return screen->lostNotice()->isVisibleTo(screen); }, 5000));
    EXPECT_FALSE(screen->setView());
    EXPECT_FALSE(screen->composer()->isVisibleTo(screen));
    EXPECT_EQ(screen->lostNotice()->title(), "The project folder was moved or deleted");
    l10n::setUiRu(true);
    screen->sync();
    EXPECT_EQ(screen->lostNotice()->title(), QString::fromUtf8("Папку проекта переместили или удалили"));
    EXPECT_EQ(screen->lostNotice()->closeButton()->text(), QString::fromUtf8("Закрыть проект"));
    testing_support::saveShot(screen->window(), "project-folder-lost-ru");
    l10n::setUiRu(false);
    screen->sync();
    testing_support::saveShot(screen->window(), "project-folder-lost-en");

    // Creating a set there makes nothing again at the old path.
    EXPECT_THROW(services::createSets(AgentKind::claude, {"en"}, {}, folder, "launch", "wishes"), std::exception);
    screen->onQueue();
    EXPECT_FALSE(QFileInfo::exists(folder));

    ui::pickers().folder = [moved](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> {
        co_return moved;
    };
    screen->lostNotice()->relocateButton()->click();
    ASSERT_TRUE(spinUntil([&] { return services::ProjectsController::instance().open().contains(ProjectStore::normalise(moved)); }));
    EXPECT_FALSE(services::ProjectsController::instance().open().contains(folder));
    ui::pickers() = ui::Pickers::standard();
}

TEST_F(ProjectPage, ToDiskShowsTheSizeOnTheDisk)
{
    ui::ProjectScreen* screen = make();
    EXPECT_FALSE(screen->toDiskButton()->isVisibleTo(screen));
    AppSettings::instance().setYandexToken(R"({"access_token":"good-token"})");
    account->load();
    screen->sync();
    ASSERT_TRUE(screen->toDiskButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->toDiskButton()->text(), "To Disk");

    const VideoSet set = withVideo(folder);
    screen->toDiskButton()->click();
    EXPECT_TRUE(screen->copyingBlock()->isVisibleTo(screen));
    EXPECT_FALSE(screen->toDiskButton()->isVisibleTo(screen));
    ASSERT_TRUE(spinUntil([&] { return ui::SnackHost::of(screen)->currentText() == "Copied to Yandex Disk"; }));
    // What the Disk holds of the project: its files and the index.
    const qint64 onDisk = dirSize(fake.fileOf(ProjectStore::of(folder).meta().cloudFolder()));
    EXPECT_GT(onDisk, ProjectStore::of(folder).uploadedBytes());
    EXPECT_EQ(screen->toDiskButton()->text(), "To Disk · " + formatBytes(onDisk, byteUnitsEn()));
    l10n::setUiRu(true);
    screen->sync();
    EXPECT_EQ(screen->toDiskButton()->text(), "На Диск · " + formatBytes(onDisk, byteUnitsRu()));

    // A failed backup tells the backup's own error.
    l10n::setUiRu(false);
    testing_support::writeFile(set.dir + "/video/a.mp4", QByteArray(2000, 'w'));
    fake.script = [](const yandex_testing::Seen& s) -> std::optional<yandex_testing::Answer> {
        if (s.path.startsWith("/upload/"))
            return yandex_testing::Answer{507, R"({"error":"DiskFull"})"};
        return std::nullopt;
    };
    screen->toDiskButton()->click();
    ASSERT_TRUE(spinUntil([&] { return ui::SnackHost::of(screen)->currentText().startsWith("Could not copy: "); }));
    EXPECT_EQ(ui::SnackHost::of(screen)->currentText(), "Could not copy: " + cloud->progressOf(folder).error);
    EXPECT_TRUE(screen->toDiskButton()->isVisibleTo(screen));
}

} // namespace
