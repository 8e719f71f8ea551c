/*
 * Drives the project settings dialog through its named fields and buttons, then checks the texts
 * on its channel cards, the project store and the rows of the database file. The fixture opens a
 * project in a temporary folder and hands the dialog a publish queue, connections and held posts
 * that the test can also reach, so a test can change state while the dialog is open. Opening gives
 * back both the dialog and a task: the test works on the first, closes it with a button or a key,
 * and then awaits the second before it reads what was saved. Nested dialogs for channels,
 * confirmations and choices are answered the same way, and the properties dialog is expected to be
 * the modal one again after them.
 */
#include "app/ui/project/project_properties.h"
#include "testing/ui/dialog_driver.h"
#include "app/ui/publishing/channel_connect_screen.h"

#include "app/core/app_settings.h"
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/core/theme.h"
#include "app/data/busy_retry.h"
#include "app/data/database.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/projects_controller.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/publish_queue.h"
#include "testing/publish/fake_publisher.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/pager.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/snack_bar.h"
#include "testing/ui/activation.h"
#include "app/ui/common/widgets.h"
#include "testing/keys.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/ui/looks.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

using dialog_testing::child;
using dialog_testing::modal;
using dialog_testing::press;
using testing_support::await;
using testing_support::spinUntil;

namespace {

// Shared ground for the tests: one project, fake publishers and secrets kept in memory. The store
// belongs to process-wide state, so SetUp and TearDown open and close it around each test instead
// of leaving that to the members' destructors.
class ProjectPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings come first and live in the temporary folder, so the theme, the queue and the
        // project opened below start from English settings of the test's own.
        AppSettings::instance().load(testing_support::englishSettingsIn(tmp.path()));
        ui::applyTheme(buildTheme(Brightness::light));
        publish::PublishQueue::Options o;
        o.publishers = {std::make_shared<publish_testing::FakePublisher>(QStringLiteral("youtube")),
                        std::make_shared<publish_testing::FakePublisher>(QStringLiteral("telegram"))};
        o.knownProjects = [] { return QStringList(); };
        o.connections = &connections;
        // A timer that drops its callback: the queue never wakes by itself, and no planned post
        // can go out in the middle of a test.
        o.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
        // The queue gets the address of the fixture's object, the same one a test calls allow()
        // and holds() on, so both see one state.
        o.held = &held;
        queue = std::make_unique<publish::PublishQueue>(std::move(o));
        host.resize(1360, 860);
        ui::SnackHost::install(&host);
        // The store is reached by folder through store(), so the project is opened here, before
        // any test body asks for it.
        ProjectsController::instance().openProject(dir);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early with its dialogs still open. Deleting the
        // active one makes the dialog beneath it the active one, so the loop ends when none is
        // left.
        while (QWidget* top = QApplication::activeModalWidget())
            delete top;
        // Runs before the members are destroyed, so the database files are closed by the time
        // QTemporaryDir removes their folder.
        ProjectStore::closeAll();
        // Language and style sheet belong to the whole process; a test that stops halfway through
        // a Russian look would otherwise pass it on to the next test.
        l10n::setUiRu(false);
        qApp->setStyleSheet({});
    }

    ProjectStore& store() { return ProjectStore::of(dir); }

    // Opens the dialog over the host; the task ends when it closes.
    QCoro::Task<void> open(QDialog*& dialog)
    {
        // This helper has no co_await, so it is a plain function that passes the task on. The task
        // runs up to its first wait during the call, which is why the dialog can be looked up on
        // the next line.
        auto task = ui::showProjectSettings(&host, dir, {&connections, queue.get()});
        dialog = modal("projectPropertiesDialog");
        EXPECT_TRUE(dialog);
        return task;
    }

    // One row of the project's database through the sqlite3 program.
    QString sql(const QString& query)
    {
        // A separate process with its own connection sees what was really committed to the file,
        // not what the store holds in memory. The sqlite3 program has to be on the PATH; if it
        // can't start, the wait returns false and the test fails.
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {store().dataDir() + QStringLiteral("/project.db"), query});
        EXPECT_TRUE(p.waitForFinished(30000));
        // Only the ends are trimmed: several rows stay separated by line breaks and columns by a
        // bar, as in "planned|4\npublished|2". No row at all gives an empty string.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The subtitles of the cards on show, in the order of the store's channels rather than that of
    // the widgets. A channel whose card is on another page adds nothing, so the list can be
    // shorter than the channel list.
    QStringList subtitles(QDialog* d)
    {
        QStringList out;
        for (const Channel& c : store().channels())
            for (QWidget* card : d->findChildren<QWidget*>(QStringLiteral("channel_") + c.id))
                if (card->isVisibleTo(d)) // replaced cards are hidden until they go
                    out << card->findChild<QLabel*>("channelSubtitle")->text();
        return out;
    }

    // Taps the channel's card and answers the channel dialog with a new name.
    void rename(QDialog* d, const Channel& channel, const QString& name)
    {
        QWidget* card = nullptr;
        // A redraw can leave a hidden card with the same object name beside the new one, so the
        // name alone isn't enough to find the card to click.
        for (QWidget* w : d->findChildren<QWidget*>(QStringLiteral("channel_") + channel.id))
            if (w->isVisibleTo(d))
                card = w;
        // An ASSERT here returns from this helper only; the calling test goes on, and its own
        // checks then show that the rename did not happen.
        ASSERT_TRUE(card);
        tap(card);
        QDialog* edit = modal("channelDialog");
        ASSERT_TRUE(edit);
        child<QLineEdit>(edit, "channelName")->setText(name);
        press(edit, "okButton");
        ASSERT_TRUE(modal("projectPropertiesDialog"));
    }

    // Clicks 5 px in from the top left corner instead of at the centre, so the press is meant for
    // the card itself and not for something laid out in its middle.
    static void tap(QWidget* w) { testing_support::clickAt(w, QPointF(5, 5)); }

    // The order of the members matters. The folder comes first because the paths below are built
    // from it, and the queue comes after the connections and held posts it points to. Destruction
    // runs backwards: the queue goes before what it uses, and the folder goes last.
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("product"));
    // The vault sits on a store in memory, so the tests neither read nor change the secrets in the
    // system's own key store.
    std::shared_ptr<platform::SecretVault> vault = std::make_shared<platform::SecretVault>(
        std::make_shared<MemorySecretStore>(), QStringLiteral("Clipforge/ui-test"));
    publish::PublishConnections connections{{tmp.filePath(QStringLiteral("publish")), vault}};
    publish::HeldPosts held{{tmp.filePath(QStringLiteral("publish")), {}}};
    std::unique_ptr<publish::PublishQueue> queue;
    QWidget host;
};

// Covers what Save does with fields left alone or blank: the language shown by default becomes a
// real row, an empty name is not written, and the summary loses the white space around it.
TEST_F(ProjectPropertiesTest, DefaultLanguagesAreSavedAndABlankNameKeepsTheStoredOne)
{
    const QString storedName = store().meta().name;
    // No row exists yet, so the checked "en" chip below is a default and not a stored choice.
    EXPECT_EQ(sql("select value from meta where key='langs'"), "");
    QDialog* d = nullptr;
    auto closing = open(d);
    ASSERT_TRUE(d);
    auto* en = child<QPushButton>(d, "lang_en");
    auto* ru = child<QPushButton>(d, "lang_ru");
    EXPECT_TRUE(en->isChecked());
    EXPECT_FALSE(ru->isChecked());
    // English is the only checked language, so the click must leave it checked: a project keeps at
    // least one.
    en->click(); // the last language stays
    EXPECT_TRUE(en->isChecked());
    child<QLineEdit>(d, "projectName")->setText("   ");
    child<QPlainTextEdit>(d, "projectSummary")->setPlainText("  A tool.  \n");
    press(d, "okButton");
    await(std::move(closing));
    // The same query gave nothing before the dialog opened; Save wrote the default although no
    // language was changed in the end.
    EXPECT_EQ(sql("select value from meta where key='langs'"), R"(["en"])");
    EXPECT_EQ(store().meta().name, storedName);
    EXPECT_EQ(store().meta().summary, "A tool.");
}

// Enter in a one-line field saves and closes; in the summary it starts a new line.
TEST_F(ProjectPropertiesTest, EnterSavesFromANameAndBreaksTheSummarysLine)
{
    QDialog* d = nullptr;
    auto closing = open(d);
    ASSERT_TRUE(d && testing_support::activate(d));
    auto* summary = child<QPlainTextEdit>(d, "projectSummary");
    summary->setFocus(Qt::TabFocusReason);
    summary->setPlainText("A tool.");
    summary->moveCursor(QTextCursor::End);
    testing_support::pressKey(summary, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(summary->toPlainText(), "A tool.\n");
    // Return went into the text as a line break and did not reach the dialog as a Save, so it is
    // still open for the second half of the test.
    ASSERT_TRUE(d->isVisible());
    auto* name = child<QLineEdit>(d, "projectName");
    name->setFocus(Qt::TabFocusReason);
    name->setText("Widget XYZ");
    testing_support::pressKey(name, Qt::Key_Return);
    await(std::move(closing));
    EXPECT_EQ(store().meta().name, "Widget XYZ");
}

// A stored colour with no circle to match must not be shown as some other colour; the dialog shows
// none as chosen, and a click then sets one as usual.
TEST_F(ProjectPropertiesTest, AColourOutsideThePaletteRingsNothingUntilATap)
{
    ProjectMeta meta = store().meta();
    // The circles checked below have the indexes 0 to 10, so 11 is the first value past them.
    meta.color = 11;
    meta.langs = {"ru"};
    store().saveMeta(meta);
    QDialog* d = nullptr;
    auto closing = open(d);
    ASSERT_TRUE(d);
    auto* colors = child<ui::ColorPickerRow>(d, "colorPicker");
    for (int i = 0; i < 11; ++i)
        EXPECT_FALSE(colors->circle(i)->isChecked()) << i;
    colors->circle(4)->click();
    EXPECT_TRUE(colors->circle(4)->isChecked());
    // English goes on before Russian goes off. The other way round, Russian would be the last
    // checked language and its click would change nothing, leaving both in the saved list.
    child<QPushButton>(d, "lang_en")->click();
    child<QPushButton>(d, "lang_ru")->click();
    press(d, "okButton");
    await(std::move(closing));
    EXPECT_EQ(sql("select value from meta where key='color'"), "4");
    EXPECT_EQ(store().meta().langs, QStringList({"en"}));
}

// The colour circles and the language chips act on their state, however it changed: a
// click, the space key, the toggle a screen reader's action calls, a program.
TEST_F(ProjectPropertiesTest, EveryWayOfChangingAColourOrALanguageIsSaved)
{
    for (const testing_support::Activation way : testing_support::activations) {
        SCOPED_TRACE(testing_support::activationName(way));
        ProjectMeta meta = store().meta();
        // Each round starts again from colour 1 and Russian alone. Without this the second round
        // would open with English already on from the first, and the same activation would switch
        // it off.
        meta.color = 1;
        meta.langs = {"ru"};
        store().saveMeta(meta);
        QDialog* d = nullptr;
        auto closing = open(d);
        ASSERT_TRUE(d);
        auto* colors = child<ui::ColorPickerRow>(d, "colorPicker");
        testing_support::activate(colors->circle(4), way);
        EXPECT_TRUE(colors->circle(4)->isChecked());
        EXPECT_FALSE(colors->circle(1)->isChecked());
        testing_support::activate(child<QPushButton>(d, "lang_en"), way);
        EXPECT_TRUE(child<QPushButton>(d, "lang_en")->isChecked());
        press(d, "okButton");
        await(std::move(closing));
        EXPECT_EQ(store().meta().color, 4);
        // The language added last comes last: {"ru"} with English switched on is saved as {"ru",
        // "en"}.
        EXPECT_EQ(store().meta().langs, QStringList({"ru", "en"}));
    }
}

// A channel is saved when its own dialog is accepted, while name, colour, languages and summary
// wait for Save. Cancel therefore drops the typed name but does not take the channel back.
TEST_F(ProjectPropertiesTest, CancelAfterAddingAChannelKeepsTheChannelAndWritesNoField)
{
    const ProjectMeta before = store().meta();
    QDialog* d = nullptr;
    auto closing = open(d);
    ASSERT_TRUE(d);
    EXPECT_TRUE(child(d, "noChannels")->isVisible());
    child<QLineEdit>(d, "projectName")->setText("Not saved");
    press(d, "addChannel");
    QDialog* add = modal("channelDialog");
    ASSERT_TRUE(add);
    child<QLineEdit>(add, "channelName")->setText("Main");
    press(add, "okButton");
    ASSERT_TRUE(modal("projectPropertiesDialog"));
    ASSERT_EQ(store().channels().size(), 1);
    EXPECT_FALSE(child(d, "noChannels")->isVisible());
    // Only the name was typed, so 18:00 and 19:00 are the times the channel dialog offers for a
    // new channel.
    EXPECT_EQ(subtitles(d), QStringList({"Videos at 18:00 · shorts at 19:00 · not connected"}));
    press(d, "cancelButton");
    await(std::move(closing));
    EXPECT_EQ(store().meta(), before);
    EXPECT_EQ(store().channels().first().name, "Main");
}

// Goes through the three answers to a delete: declined, refused because a post is being sent, and
// carried out. Published placements stay as a record even though their channel is gone.
TEST_F(ProjectPropertiesTest, DeletingAChannelRemovesItsPlannedPlacementsOnly)
{
    const Channel gone{"c1", "youtube", "Main", "", "18:00", "19:00"};
    const Channel kept{"c2", "telegram", "News", "", "18:00", "19:00"};
    store().saveChannel(gone);
    store().saveChannel(kept);
    // Two sets with the same three placements: c1 planned, c1 published and c2 planned. That makes
    // 2 × 2 = 4 planned and 2 × 1 = 2 published rows.
    for (const char* setId : {"s1", "s2"}) {
        VideoSet set;
        set.id = QString::fromLatin1(setId);
        set.created = QDateTime::currentDateTime();
        store().saveSet(set);
        int n = 0;
        for (const auto& [channel, status] : {std::pair{"c1", PlacementStatus::planned},
                                              std::pair{"c1", PlacementStatus::published},
                                              std::pair{"c2", PlacementStatus::planned}}) {
            Placement p;
            // The id is the set's id and a running number, so "s11" is the first placement of s1:
            // the planned one on c1 that is claimed further down.
            p.id = set.id + QString::number(++n);
            p.setId = set.id;
            p.vid = QStringLiteral("v");
            p.channelId = QString::fromLatin1(channel);
            p.at = QDateTime::currentDateTime().addDays(n);
            p.status = status;
            store().savePlacement(p);
        }
    }
    const QString byStatus = QStringLiteral("select status, count(*) from placements group by status");
    EXPECT_EQ(sql(byStatus), "planned|4\npublished|2");
    QDialog* d = nullptr;
    auto closing = open(d);
    ASSERT_TRUE(d);
    auto* card = child(d, QStringLiteral("channel_c1"));
    ASSERT_TRUE(card);
    press(card, "deleteChannel");
    QDialog* ask = modal("confirmDialog");
    ASSERT_TRUE(ask);
    press(ask, "cancelButton"); // declined: nothing changes
    ASSERT_TRUE(modal("projectPropertiesDialog"));
    EXPECT_EQ(sql(byStatus), "planned|4\npublished|2");
    // One of its posts claimed (by another copy of the program): refused with its sentence.
    sql("update placements set posting=1, claim='otherRun000000000' where id='s11'");
    press(card, "deleteChannel");
    ask = modal("confirmDialog");
    ASSERT_TRUE(ask);
    press(ask, "confirmButton");
    ASSERT_TRUE(modal("projectPropertiesDialog"));
    ASSERT_TRUE(ui::SnackHost::of(d));
    EXPECT_EQ(ui::SnackHost::of(d)->currentText(), "A post is going out on this channel right now — delete the channel once the upload ends.");
    // The refusal is all or nothing: the planned post of s2 on c1 is not claimed, yet it stays
    // too, along with the channel.
    EXPECT_EQ(sql(byStatus), "planned|4\npublished|2");
    EXPECT_EQ(store().channels().size(), 2);
    // Giving up the claim is the one thing that changes before the next attempt, so its success
    // shows that the claim was what held the delete back.
    sql("update placements set posting=0, claim='' where id='s11'");
    press(card, "deleteChannel");
    ask = modal("confirmDialog");
    ASSERT_TRUE(ask);
    press(ask, "confirmButton");
    ASSERT_TRUE(modal("projectPropertiesDialog"));
    // The two planned rows of c1 are gone, 4 − 2 = 2; those left belong to c2, and the published
    // count has not moved.
    EXPECT_EQ(sql(byStatus), "planned|2\npublished|2");
    EXPECT_EQ(sql("select count(*) from placements where channel_id='c1' and status='planned'"), "0");
    EXPECT_EQ(store().channels(), QList<Channel>({kept}));
    EXPECT_EQ(subtitles(d).size(), 1);
    press(d, "cancelButton");
    await(std::move(closing));
}

// Secrets and settings are filed under the platform and the channel's name, trimmed and in lower
// case, as in "youtube:main". A rename changes that key, so what is stored has to move with it,
// unless the new key already has a connection of its own.
TEST_F(ProjectPropertiesTest, RenamingCarriesTheConnectionUnlessTheNewNameIsConnectedAlready)
{
    const Channel main{"c1", "youtube", "Main", "", "18:00", "19:00"};
    const Channel other{"c2", "youtube", "Other", "", "10:00", "11:00"};
    store().saveChannel(main);
    store().saveChannel(other);
    await(connections.saveSecret(QStringLiteral("youtube:main"), {{"token", "a"}}));
    await(connections.saveSecret(QStringLiteral("youtube:other"), {{"token", "b"}}));
    // With "auto" at 0 this connection reads "by button only" on a card, while one without the
    // setting reads "on schedule". The last check uses the difference to tell which of the two the
    // renamed channel ended up with.
    ASSERT_TRUE(connections.saveConn(QStringLiteral("youtube:other"), {{"auto", "0"}}).ok);
    // An allowed post of the channel stays allowed: the user renamed it here.
    const Placement post{.id = "p1", .setId = "s1", .vid = "main", .channelId = main.id,
                         .at = QDateTime::currentDateTime().addDays(1)};
    store().savePlacement(post);
    held.allow(dir, {post});
    QDialog* d = nullptr;
    auto closing = open(d);
    ASSERT_TRUE(d);

    // The new key "youtube:renamed" is free, so the token moves there and nothing is left under
    // the old key.
    rename(d, main, QStringLiteral("Renamed"));
    EXPECT_EQ(connections.secret(QStringLiteral("youtube:renamed")).value("token"), "a");
    EXPECT_TRUE(connections.secret(QStringLiteral("youtube:main")).isEmpty());
    EXPECT_FALSE(held.holds(dir, post));
    EXPECT_EQ(subtitles(d).first(), "Videos at 18:00 · shorts at 19:00 · connected · on schedule");

    // Only the id is used to find the card. The typed "  OTHER " is stored as "OTHER" and gives
    // the key "youtube:other", which already holds token b: that one is kept, and token a stays
    // behind under "youtube:renamed".
    rename(d, Channel{main.id, main.platform, "Renamed"}, QStringLiteral("  OTHER "));
    EXPECT_EQ(connections.secret(QStringLiteral("youtube:renamed")).value("token"), "a");
    EXPECT_EQ(connections.secret(QStringLiteral("youtube:other")).value("token"), "b");
    EXPECT_EQ(store().channels().first().name, "OTHER");
    EXPECT_EQ(subtitles(d).first(), "Videos at 18:00 · shorts at 19:00 · connected · by button only");
    press(d, "cancelButton");
    await(std::move(closing));
}

// A card's state is a snapshot taken when it is drawn. The secret is saved behind the dialog's
// back so that the closing of the connection screen is the only thing that can bring the new state
// in.
TEST_F(ProjectPropertiesTest, PublishingRedrawsTheStateWhenTheConnectionScreenCloses)
{
    const Channel main{"c1", "youtube", "Main", "", "18:00", "19:00"};
    store().saveChannel(main);
    QDialog* d = nullptr;
    auto closing = open(d);
    ASSERT_TRUE(d);
    EXPECT_EQ(subtitles(d).first(), "Videos at 18:00 · shorts at 19:00 · not connected");
    await(connections.saveSecret(QStringLiteral("youtube:main"), {{"token", "a"}}));
    EXPECT_EQ(subtitles(d).first(), "Videos at 18:00 · shorts at 19:00 · not connected"); // read once
    press(child(d, QStringLiteral("channel_c1")), "publishing");
    // Without a page stack the connection screen is a window of its own; it is closed.
    QPointer<ui::ChannelConnectScreen> page;
    // The screen opens some time after the press, and as a top-level window it is no child of the
    // dialog, so the search goes through the application's windows until it is visible.
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* screen = qobject_cast<ui::ChannelConnectScreen*>(w); screen && screen->isVisible())
                page = screen;
        return bool(page);
    }));
    EXPECT_EQ(page->channel().name, "Main");
    EXPECT_EQ(subtitles(d).first(), "Videos at 18:00 · shorts at 19:00 · not connected");
    page->close();
    // The cards may be between the old and the new ones while this polls; value(0) gives an empty
    // string for an empty list, where first() would not be allowed.
    EXPECT_TRUE(spinUntil([&] { return subtitles(d).value(0).endsWith("connected · on schedule"); }));
    press(d, "closeButton");
    await(std::move(closing));
}

// More channels than a page holds show a page of cards at a time; the pager reaches the
// others, whose cards work as the first page's do.
TEST_F(ProjectPropertiesTest, ManyChannelsShowAPageOfCardsAtATime)
{
    // With 25 cards to a page this makes pages of 25, 25 and 10, so the last one is only partly
    // filled.
    constexpr int channels = 60;
    {
        // One transaction turns 60 saves into a single commit. The block ends it before the dialog
        // opens and reads the channels.
        Transaction t(store().db());
        for (int c = 0; c < channels; ++c)
            store().saveChannel(Channel{QString("c%1").arg(c, 2, 10, QChar('0')), "telegram", QString("News %1").arg(c, 2, 10, QChar('0')),
                                        "", "18:00", "19:00"});
        t.commit();
    }
    QDialog* d = nullptr;
    auto closing = open(d);
    ASSERT_TRUE(d);
    // Collects by name prefix and not through the store, so it finds what is really on show.
    // Sorting as text works because the ids have two digits: c00 comes before c10.
    const auto shownCards = [&] {
        QStringList out;
        for (QWidget* w : d->findChildren<QWidget*>())
            if (w->objectName().startsWith("channel_") && w->isVisibleTo(d))
                out << w->objectName();
        out.sort();
        return out;
    };
    ASSERT_EQ(shownCards().size(), ui::ProjectPropertiesDialog::channelsPerPage);
    EXPECT_EQ(shownCards().first(), "channel_c00");
    auto* pager = d->findChild<ui::Pager*>("channelPages");
    ASSERT_TRUE(pager && pager->isVisibleTo(d));
    EXPECT_EQ(pager->label()->text(), "Channels 1–25 of 60");
    pager->next()->click();
    pager->next()->click();
    QApplication::processEvents();
    EXPECT_EQ(pager->label()->text(), "Channels 51–60 of 60");
    ASSERT_EQ(shownCards().size(), 10);
    EXPECT_EQ(shownCards().last(), "channel_c59");
    press(child(d, QStringLiteral("channel_c59")), "deleteChannel");
    QDialog* ask = modal("confirmDialog");
    ASSERT_TRUE(ask);
    press(ask, "confirmButton");
    ASSERT_TRUE(spinUntil([&] { return store().channels().size() == channels - 1; }));
    // Waits for the cards as well as the store, since the page is redrawn after the row is gone:
    // 59 − 50 = 9 cards are left on the third page.
    ASSERT_TRUE(spinUntil([&] { return shownCards().size() == 9; }));
    EXPECT_EQ(pager->label()->text(), "Channels 51–59 of 59"); // the page stays
    // The same page is pictured in the different looks; the pager's text must follow the language
    // while the dialog stays open and keep its place at 51–59.
    ui_testing::shootLive(d, "properties-channel-pages", [&] {
        d->findChild<QScrollArea*>("projectPropertiesBody")->ensureWidgetVisible(pager);
        EXPECT_EQ(pager->label()->text(), l10n::uiRu() ? QString::fromUtf8("Каналы 51–59 из 59") : "Channels 51–59 of 59");
    });
    press(d, "cancelButton");
    await(std::move(closing));
}

// Over the main window the connection screen is a page of the window's stack that fills
// its content, the dialog steps aside meanwhile, and "←" brings the dialog back.
TEST_F(ProjectPropertiesTest, PublishingIsAPageOfTheMainWindowAndBackReturnsToTheDialog)
{
    store().saveChannel(Channel{"c1", "telegram", "News", "", "18:00", "19:00"});
    QMainWindow window;
    // The window takes ownership of the stack, and the stack's first page stands in for the
    // project screen the dialog is opened from.
    auto* stack = new ui::PageStack(new QWidget);
    window.setCentralWidget(stack);
    window.resize(1200, 800);
    window.show();
    auto closing = ui::showProjectSettings(stack->first(), dir, {&connections, queue.get()});
    QDialog* d = modal("projectPropertiesDialog");
    ASSERT_TRUE(d);
    // The dialog was opened from a page, but its parent is the window around it, so taking pages
    // on and off the stack does not touch the dialog.
    EXPECT_EQ(d->parentWidget(), &window);
    press(child(d, QStringLiteral("channel_c1")), "publishing");
    // Depth 2 is the first page plus the connection screen on top of it.
    ASSERT_TRUE(spinUntil([&] { return stack->depth() == 2; }));
    auto* page = qobject_cast<ui::ChannelConnectScreen*>(stack->top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->channel().name, "News");
    EXPECT_FALSE(page->isWindow());
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(d->isVisible());
    QApplication::processEvents();
    // Compares the page with the central widget in the window's coordinates, so both a wrong
    // offset and a wrong size would fail.
    EXPECT_EQ(QRect(page->mapTo(&window, QPoint(0, 0)), page->size()), window.centralWidget()->geometry());
    // Under a display: the screen with the page, in every look, switched live.
    if (QGuiApplication::platformName() == u"xcb" && !qEnvironmentVariable("CF_SHOT_DIR").isEmpty()) {
        window.move(0, 0);
        for (const bool dark : {false, true})
            for (const bool ru : {false, true}) {
                l10n::setUiRu(ru);
                ui::applyTheme(buildTheme(dark ? Brightness::dark : Brightness::light));
                ui::announceLanguageChange();
                // Gives the window up to 20 rounds of at most 20 ms to repaint, since the picture
                // below is taken from the screen and not drawn from the widget.
                for (int i = 0; i < 20; ++i)
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    qEnvironmentVariable("CF_SHOT_DIR") +
                    QStringLiteral("/channel-page-from-properties-%1-%2.png").arg(ru ? "ru" : "en", dark ? "dark" : "light"));
            }
        l10n::setUiRu(false);
        ui::applyTheme(buildTheme(Brightness::light));
        ui::announceLanguageChange();
    }

    ASSERT_TRUE(page->field("chat"));
    page->field("chat")->setText("@typed");
    // The raw pointer dangles once the page is deleted; this one turns null, which lets the wait
    // below see the deletion.
    QPointer<ui::ChannelConnectScreen> guard(page);
    page->findChild<QToolButton*>("pageBack")->click();
    EXPECT_EQ(stack->depth(), 1);
    // The event loop deletes the page it took off, which ends the wait for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(spinUntil([&] { return guard.isNull() && d->isVisible(); }));
    // The text "@typed" was never saved: going back drops it, so the stored connection has no such
    // field.
    EXPECT_FALSE(connections.conn(QStringLiteral("telegram:news")).contains("chat")); // closed without saving
    press(d, "closeButton");
    await(std::move(closing));
}

// A channel counts as already here if its id matches, or if its platform and its name, trimmed and
// without regard to case, match. Each of the first two channels meets just one of these
// conditions, so neither is offered.
TEST_F(ProjectPropertiesTest, ChannelsOfOtherProjectsAreTakenOverUnlessAlreadyHere)
{
    const QString second = tmp.filePath(QStringLiteral("second"));
    ProjectsController::instance().openProject(second);
    ProjectStore& there = ProjectStore::of(second);
    const Channel sameId{"c1", "telegram", "Elsewhere", "", "08:00", "09:00"};
    // Another id, but "  MAIN " comes down to the same key as this project's "Main" on youtube.
    const Channel sameKey{"x2", "youtube", "  MAIN ", "", "08:00", "09:00"};
    there.saveChannel(sameId);
    there.saveChannel(sameKey);
    store().saveChannel({"c1", "youtube", "Main", "", "18:00", "19:00"});
    QDialog* d = nullptr;
    auto closing = open(d);
    ASSERT_TRUE(d);
    press(d, "importChannel");
    EXPECT_EQ(ui::SnackHost::of(d)->currentText(), "Other projects have no new channels");
    // With nothing to offer there is no choice dialog; the properties dialog is still the modal
    // one.
    EXPECT_EQ(QApplication::activeModalWidget(), d);

    const Channel fresh{"x3", "max", "Chat", "https://max.ru/chat", "07:00", "07:30"};
    there.saveChannel(fresh);
    press(d, "importChannel");
    QDialog* choice = modal("channelChoiceDialog");
    ASSERT_TRUE(choice);
    auto* list = child<QListWidget>(choice, "channelChoices");
    // The other project has three channels by now, and only the new one gets past the two
    // conditions.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "MAX · Chat\n07:00 / 07:30");
    // Sends the list's signal directly, which stands for a click on the row without depending on
    // where the row is drawn.
    Q_EMIT list->itemClicked(list->item(0));
    QApplication::processEvents();
    ASSERT_TRUE(modal("projectPropertiesDialog"));
    // The whole channel is compared, so the id, the link and both times are taken over as they
    // were.
    EXPECT_EQ(store().channels().last(), fresh);
    EXPECT_EQ(subtitles(d).size(), 2);
    press(d, "cancelButton");
    await(std::move(closing));
}

// A database another program holds: the project's own fields are refused at once with why
// (the window never waits for the lock) and stay typed; a channel change waits for the lock
// on a timer, says so, and lands once it goes.
TEST_F(ProjectPropertiesTest, AHeldStoreIsToldAndKeepsWhatWasTyped)
{
    QDialog* d = nullptr;
    auto closing = open(d);
    ASSERT_TRUE(d);
    child<QLineEdit>(d, "projectName")->setText("Typed name");
    // A second connection to the same file plays the other program. Its exclusive transaction
    // keeps the store from writing until the ROLLBACK below.
    Database other(store().dataDir() + QStringLiteral("/project.db"));
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    // Counting waits shows that Save did not block on the lock without measuring time, which would
    // depend on the machine.
    const int waits = data::busyWaitsTaken();
    press(d, "okButton");
    EXPECT_EQ(data::busyWaitsTaken(), waits) << "the save waited for the held store";
    EXPECT_TRUE(ui::SnackHost::of(d)->currentText().contains("another program holds the project's database"))
        << ui::SnackHost::of(d)->currentText().toStdString();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(child<QLineEdit>(d, "projectName")->text(), "Typed name");
    // The notice leaves Save in sight: it sits above the button.
    auto* save = child<QPushButton>(d, "okButton");
    ASSERT_TRUE(ui::SnackHost::of(d)->currentBar());
    // Both edges are taken in the dialog's coordinates, where y grows downwards: the notice must
    // end no lower than the button begins.
    EXPECT_LE(ui::SnackHost::of(d)->currentBar()->geometry().bottom(), save->mapTo(d, QPoint(0, 0)).y());
    // Takes the first notice away, so the text awaited below has to come from the channel change.
    ui::SnackHost::of(d)->hideCurrent();
    press(d, "addChannel");
    QDialog* add = modal("channelDialog");
    ASSERT_TRUE(add);
    child<QLineEdit>(add, "channelName")->setText("Main");
    press(add, "okButton");
    EXPECT_TRUE(spinUntil([&] { return ui::SnackHost::of(d)->currentText().startsWith("Another program holds"); }));
    EXPECT_EQ(QApplication::activeModalWidget(), d);
    EXPECT_TRUE(store().channels().isEmpty());
    other.exec(QStringLiteral("ROLLBACK"));
    // Nothing is pressed again after the lock goes; the pending channel change has up to five
    // seconds to be retried and to land.
    EXPECT_TRUE(spinUntil([&] { return store().channels().size() == 1; }, 5000));
    // The fields were refused and not queued like the channel, so Save is pressed a second time,
    // with the name still as typed.
    press(d, "okButton");
    await(std::move(closing));
    EXPECT_EQ(store().meta().name, "Typed name");
}

// Takes two of the four looks, English in light and Russian in dark, with one connected channel
// and one that is not, so both kinds of card are in the picture.
TEST_F(ProjectPropertiesTest, LooksInBothLanguagesWithTwoChannels)
{
    store().saveChannel({"c1", "youtube", "Main", "", "18:00", "19:00"});
    store().saveChannel({"c2", "telegram", "News", "", "12:00", "12:30"});
    await(connections.saveSecret(QStringLiteral("youtube:main"), {{"token", "a"}}));
    ProjectMeta meta = store().meta();
    meta.name = QStringLiteral("Clipforge");
    meta.nameEn = QStringLiteral("Clipforge");
    meta.color = 7;
    meta.summary = QStringLiteral("Promo videos for your own software, made by coding agents.");
    meta.links = QStringLiteral("https://example.org");
    store().saveMeta(meta);
    // Under a display the dialog is also taken over the 1360 × 860 window, as the screen shows it.
    const bool screen = QGuiApplication::platformName() == u"xcb" && !qEnvironmentVariable("CF_SHOT_DIR").isEmpty();
    for (const bool ru : {false, true}) {
        l10n::setUiRu(ru);
        ui::applyTheme(buildTheme(ru ? Brightness::dark : Brightness::light));
        // The host is shown only for a grab of the real screen; otherwise the dialog alone is
        // pictured and the window behind it can stay hidden.
        if (screen) {
            host.move(0, 0);
            host.show();
        }
        QDialog* d = nullptr;
        auto closing = open(d);
        ASSERT_TRUE(d);
        const QString name = ru ? QStringLiteral("project-properties-ru-dark") : QStringLiteral("project-properties-en-light");
        if (screen) {
            for (int i = 0; i < 20; ++i)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("CF_SHOT_DIR") + u'/' + name
                                                                 + QStringLiteral("-over-window.png"));
        } else {
            testing_support::saveShot(d, name);
        }
        press(d, "cancelButton");
        // The dialog is closed and its task finished before the next round changes language and
        // theme, so the second picture shows a dialog built anew and not one switched live.
        await(std::move(closing));
        host.hide();
    }
}

} // namespace
