// Start-up of the program: the program-wide services come up in a fixed order, then the
// main window is shown and the interface runs. Each service adds its step here.
#include "app/app.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/platform/title_bar_theme.h"
#include "app/core/shell_env.h"
#include "app/core/window_gone.h"
#include "app/core/startup_guard.h"
#include "app/data/project_identity.h"
#include "app/services/net/web_manager.h"
#include "app/services/projects_controller.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/promo/media/tools_installer.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/services/update/self_update.h"
#include "app/services/update/update_checker.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/first_frame_wait.h"
#include "app/ui/common/font_warm_up.h"
#include "app/ui/common/poster.h"
#include "app/ui/project/outside_images.h"
#include "app/ui/shell/clipforge_app.h"
#include "app/ui/shell/set_finished_listener.h"
#include "rill_markdown/custom_views/image_loader.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <utility>

using namespace core;
using namespace models;
using namespace promo;
using namespace services;

namespace {

// Runs `then` once the window has drawn its first frame (or after a second without one,
// as for a window that starts hidden). With CF_START_PROBE set, "first frame" goes to
// standard output once that frame is on the screen (the start-up benchmark waits for it).
class FirstFrame final : public QObject {
public:
    FirstFrame(QWidget* window, std::function<void()> then) : QObject(window), _then(std::move(then))
    {
        window->installEventFilter(this);
        QTimer::singleShot(1000, this, &FirstFrame::done);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // The window paints first, then its children, then its back buffer is flushed
            // to the screen, all before the event loop takes the next posted event; this
            // one goes ahead of the others.
            if (qEnvironmentVariableIsSet("CF_START_PROBE"))
                QCoreApplication::postEvent(this, new QEvent(flushedType()), Qt::HighEventPriority);
            QMetaObject::invokeMethod(this, &FirstFrame::done, Qt::QueuedConnection);
        }
        return false;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != flushedType())
            return QObject::event(event);
        std::fputs("first frame\n", stdout);
        std::fflush(stdout);
        return true;
    }

private:
    static QEvent::Type flushedType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    void done()
    {
        if (!_then)
            return;
        const auto then = std::exchange(_then, nullptr);
        deleteLater();
        then();
    }

    std::function<void()> _then;
};

int startProgram()
{
    // step 2: the settings (everything below reads them).
    AppSettings::instance().load();

    // step 3: the Yandex account from the settings; its refresh is not awaited.
    yandex::YandexAccount::instance().load();
    // step 4: PromptLibrary::preload() — the prompt texts of both languages.
    PromptLibrary::preloadAtStart();

    // The markdown view's web images load as every address from outside data does.
    rill::ImageLoaderOptions images;
    images.manager = &net::webManager();
    images.fetch = ui::outsideImageFetch();
    rill::ImageLoader::setShared(new rill::ImageLoader(images)); // lives for the whole run

    // steps 5-6: the window: size, centring, minimum size and title, then shown and focused.
    // Closing it goes through the root's onWindowClose. Its posters decode, the work its
    // screens leave for later runs, and the record of the project folders it opened is
    // written, after its first frame.
    ui::PosterCache::instance().hold();
    ui::FirstFrameWait::instance().hold();
    data::ProjectIdentity::holdRecordWrites();
    // The theme first, while there is no widget to hand it to.
    ui::ClipforgeApp::applyStartTheme();
    auto* window = new ui::ClipforgeApp;
    window->applyWindowOptions();
    QTimer::singleShot(0, window, [window] {
        window->show();
        window->raise();
        window->activateWindow();
        startup::windowShown();
    });

    // step 7: the search path for child processes.
    ShellEnv::pathNow();

    // step 12: the open project tabs, without folders that lost their database.
    ProjectsController::instance().load();
    // step 14: the set-finished listener (before the queue can finish a job).
    SetQueue::instance().finishListeners << [](const QString& project, const QString& setId, SetStatus status) {
        ui::onSetFinished(project, setId, status);
    };
    // The rest waits for the first frame, so that it does not hold the window back:
    // the window's icon (the wizard reads its own); step 8: the node tools into the data
    // folder, not awaited; step 9: the update checker: a check at once and every 12
    // hours; step 10: what an earlier self-update left in the temporary folder; step 11:
    // the publish queue (with the records of allowed and sent posts): a tick at once and
    // every 30 seconds; step 13: the pending set jobs, not awaited.
    new FirstFrame(window, [] {
        data::ProjectIdentity::releaseRecordWrites();
        ui::PosterCache::instance().release();
        ui::FirstFrameWait::instance().release();
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icon/icon.png")));
        startDetached(ToolsInstaller::installAtStart(), QStringLiteral("installing the node tools"));
        update::UpdateChecker::instance().start();
        startDetached(update::SelfUpdate::cleanLeftovers(), QStringLiteral("removing update leftovers"));
        // The publish queue is made here, unless a screen took it already (it reads the
        // data folder's records when made). Each recorded outcome rewrites the project's
        // index on the Disk when the project has a backup.
        publish::PublishQueue::instance().setPushIndex([](const QString& project) {
            startDetached(yandex::CloudSync::instance().pushIndex(project), QStringLiteral("rewriting the cloud index"));
        });
        publish::PublishQueue::instance().start();
        startDetached(SetQueue::instance().restore(), QStringLiteral("restoring the set queue"));
        // What killed renders and exports left: their partial files go, their records
        // follow their files.
        for (const QString& project : ProjectsController::instance().open())
            ProjectsController::repair(project);
    });

    // step 15: the interface runs until the quit sequence destroys the window.
    return ui::ClipforgeApp::run(window);
}

void showStartupFailure(const QString& message)
{
    // The message may quote a path or a file's text: shown as the characters it holds.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Clipforge"), message);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

// `argv` is UTF-8 on every platform (the Windows runner converts it).
extern "C" int clipforge_main(int argc, char** argv)
{
    // A missing platform plugin or display ends the program with exit code 1.
    startup::installFatalGuard();
    // The system's fonts are listed meanwhile (the settings, the theme, the first screen).
    ui::FontWarmUp fonts;
    // The names first: they name the data folder, and with it the vaults of the settings'
    // secrets, which are read meanwhile too.
    QApplication::setOrganizationName(QStringLiteral("Norvik"));
    QApplication::setApplicationName(QStringLiteral("Clipforge"));
    AppSettings::readSecretsAhead();
    // step 1: the interface binding, so that platform services can be used from here on.
    QApplication application(argc, argv);
    const std::future<void> fontList = fonts.applicationMade(); // joined before the application goes
    platform::followSystemTitleBarTheme();
    platform::closeWindowsTheSystemDestroys();
    QApplication::setApplicationDisplayName(QStringLiteral("Clipforge"));
    return startup::run(startProgram, showStartupFailure);
}
