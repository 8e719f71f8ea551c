/*
 * Tests the update dialogs, the top bar's button, the settings block and their texts against a
 * fake site. A manifest put on the site decides what UpdateChecker finds, and SelfUpdate downloads
 * the archive served there; the widgets are then checked after each change of phase. Dialogs are
 * opened by coroutines that end when the dialog closes, so those tests start the coroutine, find
 * the window by name, click a button and wait for the end. The fixture loads English settings from
 * a temporary folder before each test.
 */
#include "app/ui/settings/update_dialogs.h"
#include "app/ui/settings/update_widgets.h"

#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/update/tests/update_fixture.h"
#include "app/services/update/whats_new.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using update_testing::FakeSite;
using namespace core;

using testing_support::await;
using testing_support::spinUntil;

namespace {

// A top-level dialog of that object name, once it shows.
template <typename T = QDialog>
T* openDialog(const char* name)
{
    // Stays null when no such dialog shows within 5 seconds, or when the window of that name is of
    // another type, so callers assert on the result first.
    T* found = nullptr;
    spinUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String(name) && w->isVisible())
                    found = qobject_cast<T*>(w);
            }
            return found != nullptr;
        },
        5000);
    return found;
}

QString labelText(const QWidget* w, const char* name)
{
    const auto* l = w->findChild<QLabel*>(QString::fromLatin1(name));
    // isVisibleTo() asks whether the label would show if its window did, so this also works on
    // dialogs that are never shown. A hidden or missing label reads as an empty string.
    return l && l->isVisibleTo(w->window()) ? l->text() : QString();
}

// Adds a window with a snack bar host to the update fixture, so that notices have a place to
// appear and can be read back.
class UpdateUi : public ::testing::Test, protected update_testing::UpdateFixture {
protected:
    void SetUp() override
    {
        // Loading comes first, since the theme and the widgets built afterwards are to see the
        // English settings.
        AppSettings::instance().load(testing_support::englishSettingsIn(tmp.path()));
        AppSettings::instance().notifyListeners();
        ui::applyTheme(buildTheme(Brightness::light));
        host.resize(900, 600);
        ui::SnackHost::install(&host);
    }
    // The style sheet belongs to the application and would otherwise carry over into the next
    // test.
    void TearDown() override { qApp->setStyleSheet({}); }

    // Publishes `u` on the fake site, without its notes. The build is 31 for each version, yet
    // 1.8.0 still counts as the latest for a checker running 1.8.0+20: a higher build alone makes
    // no offer.
    void manifest(const update::UpdateInfo& u)
    {
        site.route(update::manifestPath(),
                   {200, QStringLiteral(R"({"version":"%1","build":31,"url":"%2","size":%3,"sha256":"%4","sig":"%5"})")
                             .arg(u.version, u.url, QString::number(u.size), u.sha256, u.sig)
                             .toUtf8()});
    }

    QWidget host;
    AppSettings& settings = AppSettings::instance();
};

TEST_F(UpdateUi, ErrorTexts)
{
    struct Case {
        const char* code;
        const char* english;
        const char* russian;
    };
    // The part before the colon selects the text and the rest is put into it, as in "http:503". An
    // unknown code is shown unchanged, even with a colon in it, as "odd: text" is.
    const Case cases[] = {
        {"perm:C:\\x", "no write access to C:\\x — install the new version manually",
         "нет прав на запись в C:\\x — поставьте новую версию вручную"},
        {"http:503", "the site answered 503", "сайт ответил 503"},
        {"unsupported", "the app is not running from an installed copy", "приложение запущено не из установленной копии"},
        {"foreign", "the archive holds a different app", "в архиве другое приложение"},
        {"partial", "the archive holds only part of the app", "в архиве не всё приложение"},
        {"noexe", "there is no executable in the archive", "в архиве нет исполняемого файла"},
        {"unpack", "the archive did not unpack", "архив не распаковался"},
        {"nothing", "nothing to install", "нечего устанавливать"},
        {"stalled", "the download stalled — try again", "загрузка остановилась — попробуйте ещё раз"},
        {"swap", "the new version could not be put in place; the old one was started again",
         "новую версию не удалось поставить на место; снова запущена старая"},
        {"Connection refused", "Connection refused", "Connection refused"},
        {"odd: text", "odd: text", "odd: text"},
    };
    for (const Case& c : cases) {
        l10n::setUiRu(false);
        EXPECT_EQ(ui::updateErrorText(QString::fromUtf8(c.code)), QString::fromUtf8(c.english));
        l10n::setUiRu(true);
        EXPECT_EQ(ui::updateErrorText(QString::fromUtf8(c.code)), QString::fromUtf8(c.russian));
    }
    // The language flag is global, so it is put back to English.
    l10n::setUiRu(false);
}

TEST_F(UpdateUi, ProgressInWholePercent)
{
    // Rounds to the nearest whole percent: 0.996 is 99.6 and gives 100, 0.005 is 0.5 and gives 1.
    // A negative progress gives the text without a number.
    EXPECT_EQ(ui::downloadProgressText(0.996), "Downloading the update… 100%");
    EXPECT_EQ(ui::downloadProgressText(0.005), "Downloading the update… 1%");
    EXPECT_EQ(ui::downloadProgressText(0), "Downloading the update… 0%");
    EXPECT_EQ(ui::downloadProgressText(-1), "Downloading the update…");
}

TEST_F(UpdateUi, WhatsNewShowsOnceAfterAnUpdate)
{
    const QString running = update::runningVersion();
    struct Case {
        const char* lastSeen;
        const char* running;
        bool dialog;
    };
    // An empty lastSeen leaves the setting as it is, and an empty running stands for the version
    // of this program.
    const Case cases[] = {
        {"", "", false},            // first start: recorded, nothing shown
        {"1.0.0", "7.7.7", false}, // no notes for that version: recorded all the same
        {"", "", false},            // the same version again: nothing
    };
    for (const Case& c : cases) {
        const QString version = *c.running ? QString::fromUtf8(c.running) : running;
        if (*c.lastSeen)
            settings.setLastSeenVersion(QString::fromUtf8(c.lastSeen));
        // Returns because no dialog opens; with one, the coroutine would wait for a click, as the
        // second half of the test shows.
        await(ui::maybeShowWhatsNew(&host, version));
        EXPECT_EQ(settings.lastSeenVersion(), version);
        // Prepares the next round: by the third case the last seen version equals the running one.
        settings.setLastSeenVersion(running);
    }
    EXPECT_FALSE(ui::shouldShowWhatsNew("", running));
    EXPECT_FALSE(ui::shouldShowWhatsNew(running, running));

    settings.setLastSeenVersion("1.7.0");
    bool done = false;
    // The lambda has a name because the coroutine uses its captures after the first wait; a
    // temporary one would be gone by then.
    const auto body = [&]() -> QCoro::Task<void> {
        co_await ui::maybeShowWhatsNew(&host, running);
        done = true;
    };
    // The task runs at once up to its first wait, and openDialog() then spins the event loop until
    // the window shows.
    auto task = body();
    auto* dialog = openDialog("whatsNewDialog");
    ASSERT_TRUE(dialog);
    // The version is recorded while the dialog is still open, so closing the program without
    // pressing the button does not bring the notes back.
    EXPECT_EQ(settings.lastSeenVersion(), running);
    EXPECT_EQ(labelText(dialog, "dialogTitle"), "What is new in " + running);
    EXPECT_EQ(dialog->findChildren<QLabel*>("note").size(), update::loadWhatsNew(running, "en")->notes.size());
    testing_support::saveShot(dialog, "update-whats-new");
    // The coroutine is still waiting here; the click below lets it finish.
    EXPECT_FALSE(done);
    dialog->findChild<QPushButton*>("gotItButton")->click();
    EXPECT_TRUE(spinUntil([&] { return done; }));
}

TEST_F(UpdateUi, UpdateAndReadyDialogs)
{
    // No update on offer and in-place updating unsupported: the dialog gives the folder as the
    // reason and has no button to update.
    ui::UpdateDialog elsewhere({std::nullopt, "1.8.0", "20", false, "/home/u/build/clipforge"});
    EXPECT_EQ(labelText(&elsewhere, "dialogTitle"), "Updates");
    EXPECT_EQ(labelText(&elsewhere, "installedLine"), "Installed: 1.8.0 (build 20)");
    EXPECT_TRUE(labelText(&elsewhere, "explanation").startsWith("An in-place update is not possible"));
    EXPECT_EQ(labelText(&elsewhere, "unsupportedReason"), "/home/u/build/clipforge");
    EXPECT_FALSE(elsewhere.updateNowButton());
    testing_support::saveShot(&elsewhere, "update-dialog-unsupported");

    // Two notes, which must become two labels in the dialog. Nothing is downloaded here, so the
    // hash and signature stay empty.
    const update::UpdateInfo info{"1.9.0", "https://x/c.zip", 10, {"Faster renders", "A calendar that wraps long titles"}, "", ""};
    ui::UpdateDialog offered({info, "1.8.0", "20", true, ""});
    EXPECT_EQ(labelText(&offered, "dialogTitle"), "A new version 1.9.0 is out");
    EXPECT_EQ(offered.findChildren<QLabel*>("note").size(), 2);
    EXPECT_TRUE(labelText(&offered, "explanation").startsWith("The download runs in the background"));
    ASSERT_TRUE(offered.updateNowButton());
    testing_support::saveShot(&offered, "update-dialog");

    // With no agents running the warning label is not created at all; with one, its text includes
    // the number.
    ui::UpdateReadyDialog idle("1.9.0", 0);
    EXPECT_EQ(labelText(&idle, "readyVersion"), "Clipforge 1.9.0");
    EXPECT_FALSE(idle.findChild<QLabel*>("runningWarning"));
    ui::UpdateReadyDialog busy("1.9.0", 1);
    EXPECT_EQ(labelText(&busy, "runningWarning"),
              "Agents are running (1) — they will stop. You can resume them with “Continue” in the set.");
    testing_support::saveShot(&busy, "update-ready-dialog");
}

TEST_F(UpdateUi, BlockTitleFollowsTheLanguage)
{
    update::UpdateChecker checker(update::UpdateChecker::Options{"1.8.0+20", [] { return QStringLiteral("en"); }});
    update::SelfUpdate self(options());
    ui::UpdateSettingsBlock block(nullptr, ui::UpdateServices{checker, self});
    EXPECT_EQ(block.findChild<ui::SectionTitle*>()->text(), "UPDATES");
    AppSettings::instance().setLang(QStringLiteral("ru"));
    // This block gets its new language from a direct sync(), without any update event.
    block.sync();
    EXPECT_EQ(block.findChild<ui::SectionTitle*>()->text(), "ОБНОВЛЕНИЯ");
    // AppSettings is shared by the whole process, so the language is put back.
    AppSettings::instance().setLang(QStringLiteral("en"));
}

TEST_F(UpdateUi, ButtonAndBlockFollowTheCheckAndTheDownload)
{
    update::UpdateChecker checker(update::UpdateChecker::Options{"1.8.0+20", [] { return QStringLiteral("en"); }});
    update::SelfUpdate::Options o = options();
    // Shortens the wait for a stalled download to 2 seconds; the archive that stops half-way below
    // runs into it.
    o.stallMs = 2000;
    update::SelfUpdate self(o);
    const ui::UpdateServices services{checker, self};
    auto* layout = new QVBoxLayout(&host);
    auto* button = new ui::UpdateTopButton(&host, services);
    auto* block = new ui::UpdateSettingsBlock(&host, services);
    layout->addWidget(button);
    layout->addWidget(block);
    layout->addStretch(1);
    // isVisible() is false for a child of a hidden window, so the checks below need the host on
    // screen.
    host.show();

    EXPECT_FALSE(button->isVisible()); // nothing offered
    EXPECT_TRUE(block->checkButton()->isEnabled());
    EXPECT_FALSE(block->latestLine()->isVisible());

    // The same version as the running one: the check succeeds and offers nothing.
    manifest(update::UpdateInfo{"1.8.0", "", 0, {}, "", ""});
    await(checker.check());
    EXPECT_TRUE(block->latestLine()->isVisible());
    EXPECT_TRUE(block->latestLine()->text().startsWith("You have the latest version · Checked at "));
    testing_support::saveShot(&host, "update-block-latest");

    // Random bytes hardly compress, so the archive stays large enough to be cut in the middle.
    const QByteArray archive = zipOf(programTree(update_testing::randomBytes(300 * 1024)));
    const update::UpdateInfo info = offer(archive);
    manifest(info);
    ASSERT_EQ(await(checker.check()), true);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->button()->text(), "New version 1.9.0");
    EXPECT_EQ(block->offerButton()->text(), "A new version 1.9.0 is out");
    testing_support::saveShot(&host, "update-offered");
    // A live switch of the language reaches the top bar's button without an update event.
    for (const char* lang : {"ru", "en"}) {
        AppSettings::instance().setLang(QString::fromLatin1(lang));
        // Setting the language alone is not enough for the button; the announcement reaches it
        // through the event loop, hence processEvents().
        ui::announceLanguageChange();
        QApplication::processEvents();
        // Wrapping "ru" in std::string compares the characters; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(button->button()->text(), lang == std::string("ru") ? QString::fromUtf8("Новая версия 1.9.0")
                                                                       : QStringLiteral("New version 1.9.0"));
    }

    // A download that stops half-way: progress only, no second check or download.
    FakeSite::Route half;
    // The site sends half the archive and no more, which holds the download at a steady progress
    // for the checks below.
    half.stopAfter = archive.size() / 2;
    serve(archive, half);
    self.startDownload(info);
    // Waits for the first bytes, as the texts below depend on a progress above 0.
    ASSERT_TRUE(spinUntil([&] { return self.progress() > 0; }));
    EXPECT_TRUE(button->showsProgress());
    EXPECT_FALSE(button->button()->isVisible());
    EXPECT_EQ(button->progressTip(), ui::downloadProgressText(self.progress()));
    EXPECT_FALSE(block->checkButton()->isEnabled());
    EXPECT_FALSE(block->offerButton()->isVisible());
    EXPECT_EQ(block->progressLine()->text(), ui::downloadProgressText(self.progress()));
    // The bar has 1000 steps, finer than the whole percents of the text.
    EXPECT_EQ(block->progressBar()->maximum(), 1000);
    testing_support::saveShot(&host, "update-downloading");
    await(ui::checkUpdatesNow(block, services)); // the version being downloaded: no dialog, no notice
    EXPECT_FALSE(ui::SnackHost::of(&host)->isShowing());
    // Still one request for the archive: the manual check did not start a second download.
    EXPECT_EQ(site.hits("/c.zip"), 1);

    ASSERT_TRUE(spinUntil([&] { return self.phase() == update::UpdatePhase::failed; }));
    EXPECT_EQ(block->failureLine()->text(), "The update failed: the download stalled — try again");
    EXPECT_TRUE(button->button()->isVisible());
    testing_support::saveShot(&host, "update-failed");

    // Serves the whole archive this time. A failed download can be started again, and success
    // removes the failure line.
    serve(archive);
    self.startDownload(info);
    ASSERT_TRUE(spinUntil([&] { return self.phase() == update::UpdatePhase::ready; }));
    EXPECT_EQ(button->button()->text(), "Update");
    EXPECT_EQ(block->offerButton()->text(), "Update and restart");
    EXPECT_FALSE(block->failureLine()->isVisible());
    testing_support::saveShot(&host, "update-ready");

    // Update and restart while the program folder's parent cannot be written.
    const QString parent = path("inst");
    // The immutable flag stops even root from writing, which ordinary permissions would not.
    // Setting it needs special rights and a file system that supports it.
    update_testing::run("chattr", {"+i", parent});
    // If a file can still be created, the flag did not take effect and the failure cannot be
    // provoked, so the rest is skipped.
    if (QFile probe(parent + "/probe"); probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        GTEST_SKIP() << "no immutable folders here";
    }
    button->button()->click();
    auto* ready = openDialog("updateReadyDialog");
    ASSERT_TRUE(ready);
    ready->findChild<QPushButton*>("updateRestartButton")->click();
    // The result is kept and asserted two lines later, because a failed assertion leaves the test
    // at once and the folder would stay immutable, out of reach for the cleanup.
    const bool failed = spinUntil([&] { return self.phase() == update::UpdatePhase::failed; });
    update_testing::run("chattr", {"-i", parent});
    ASSERT_TRUE(failed);
    // The program was not asked to quit for an update that could not be put in place.
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(block->failureLine()->text(),
              "The update failed: no write access to " + parent + " — install the new version manually");
    testing_support::saveShot(&host, "update-perm");
}

TEST_F(UpdateUi, ManualCheckTellsTheOutcome)
{
    update::UpdateChecker checker(update::UpdateChecker::Options{"1.8.0+20", [] { return QStringLiteral("en"); }});
    update::SelfUpdate self(options());
    const ui::UpdateServices services{checker, self};
    host.show();
    manifest(update::UpdateInfo{"1.8.0", "", 0, {}, "", ""});
    await(ui::checkUpdatesNow(&host, services));
    EXPECT_EQ(ui::SnackHost::of(&host)->currentText(), "You have the latest version");
    // An error answer from the site gives the same notice as no connection at all.
    site.route(update::manifestPath(), {503, {}});
    await(ui::checkUpdatesNow(&host, services));
    EXPECT_EQ(ui::SnackHost::of(&host)->currentText(), "Could not reach the site — check the connection");

    // The version is enough to open the dialog; the empty address and hash do not matter, as the
    // dialog is closed without a download.
    manifest(update::UpdateInfo{"1.9.0", "", 0, {}, "", ""});
    bool done = false;
    const auto body = [&]() -> QCoro::Task<void> {
        co_await ui::checkUpdatesNow(&host, services);
        done = true;
    };
    auto task = body();
    auto* dialog = openDialog("updateDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(labelText(dialog, "dialogTitle"), "A new version 1.9.0 is out");
    // Closing the dialog ends the wait inside checkUpdatesNow(), and `done` becomes true.
    dialog->findChild<QPushButton*>("closeButton")->click();
    EXPECT_TRUE(spinUntil([&] { return done; }));
}

} // namespace
