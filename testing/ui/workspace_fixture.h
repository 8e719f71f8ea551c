#pragma once
// What the shell, project screen and Disk screen tests share: settings in a temporary
// folder, a set queue whose jobs work until they are stopped (or until `release` names
// them), projects made through the controller, and answering the kit's dialogs.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/projects_controller.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/ready_badges.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/tests/yandex_fake.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/snack_bar.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace workspace_testing {

class Workspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        l10n::setUiRu(false);
        core::AppSettings::instance().load(testing_support::englishSettingsIn(tmp.path()));
        services::ProjectsController::instance().load();
        promo::SetQueue& q = promo::SetQueue::instance();
        q.reset();
        q.setQueueFile(tmp.filePath(QStringLiteral("data/queue.json")));
        q.setProcessorCount(16);
        core::AppSettings::instance().setMaxAgents(4);
        q.setRunner([this](promo::SetQueue&, std::shared_ptr<promo::SetJob> job) -> QCoro::Task<void> {
            while (!job->stopRequested && !released.contains(job->set))
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            job->status = job->stopRequested ? models::SetStatus::stopped : models::SetStatus::done;
        });
    }
    void TearDown() override
    {
        released.clear();
        for (const auto& job : promo::SetQueue::instance().jobs())
            if (job->active())
                testing_support::await(promo::SetQueue::instance().stop(job));
        testing_support::spinUntil([] { return promo::SetQueue::instance().running().isEmpty(); });
        promo::SetQueue::instance().reset();
        data::ProjectStore::closeAll();
        l10n::setUiRu(false);
    }

    // A project folder opened as a tab (its database made), with a name and colour.
    QString project(const QString& name, int color = 0)
    {
        const QString folder = tmp.filePath(name);
        QDir().mkpath(folder);
        services::ProjectsController::instance().openProject(folder, name, color);
        return data::ProjectStore::normalise(folder);
    }
    // A stored set of the project, `minutesAgo` old.
    models::VideoSet addSet(const QString& folder, const QString& id, models::SetStatus status = models::SetStatus::done, int minutesAgo = 0,
                            const QString& lang = QStringLiteral("en"))
    {
        models::VideoSet set;
        set.id = id;
        set.created = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        set.lang = lang;
        set.status = status;
        set.templateId = QStringLiteral("launch");
        set.dir = data::ProjectStore::of(folder).setDir(id);
        QDir().mkpath(set.dir);
        data::ProjectStore::of(folder).saveSet(set);
        return set;
    }
    std::shared_ptr<promo::SetJob> enqueue(const QString& folder, const QString& set)
    {
        return promo::SetQueue::instance().enqueue(models::AgentKind::claude, {}, folder, set);
    }

    QTemporaryDir tmp;
    QSet<QString> released; // sets whose fake runs end as done
};

// The same with a Yandex account and cloud backup of their own over the loopback fake.
class DiskWorkspace : public Workspace {
protected:
    void SetUp() override
    {
        Workspace::SetUp();
        yandex::YandexAccount::Options o;
        o.urls = yandex::YandexUrls{fake.base(), fake.base(), fake.base(), fake.base()};
        o.disk.baseUrl = fake.diskUrl();
        o.disk.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        account = std::make_unique<yandex::YandexAccount>(o);
        cloud = std::make_unique<yandex::CloudSync>(*account);
    }
    void TearDown() override
    {
        windows.clear();
        EXPECT_TRUE(testing_support::spinUntil([&] { return !account->refreshing(); }));
        Workspace::TearDown();
    }
    void signIn()
    {
        core::AppSettings::instance().setYandexToken(QStringLiteral(R"({"access_token":"good-token"})"));
        core::AppSettings::instance().setYandexAppPath(QStringLiteral("disk:/Apps/Clipforge"));
        account->load();
        ASSERT_TRUE(account->signedIn());
        ASSERT_TRUE(testing_support::spinUntil([&] { return !account->refreshing(); }));
    }
    // A shown window holding `screen` (which it takes), with a notice host.
    template <typename Screen>
    Screen* inWindow(Screen* screen)
    {
        auto& window = windows.emplace_back(std::make_unique<QWidget>());
        window->resize(1200, 800);
        ui::SnackHost::install(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen->setParent(window.get());
        layout->addWidget(screen);
        window->show();
        return screen;
    }
    // A done set "s1" of the project holding one 1,536-byte video "a".
    models::VideoSet withVideo(const QString& folder)
    {
        const models::VideoSet set = addSet(folder, QStringLiteral("s1"));
        // An MP4's first box, then filler: the backup takes it as a video (promo::setFileOf).
        QByteArray mp4("\0\0\0\x18" "ftypmp42", 12);
        mp4.append(QByteArray(1536 - mp4.size(), 'v'));
        testing_support::writeFile(set.dir + QStringLiteral("/video/a.mp4"), mp4);
        models::SetVideo v;
        v.setId = set.id;
        v.vid = QStringLiteral("a");
        v.file = set.dir + QStringLiteral("/video/a.mp4");
        data::ProjectStore::of(folder).saveVideo(v);
        return set;
    }

    yandex_testing::YandexFake fake;
    std::unique_ptr<yandex::YandexAccount> account;
    std::unique_ptr<yandex::CloudSync> cloud;
    std::vector<std::unique_ptr<QWidget>> windows;
};

// The visible dialog of that object name, waiting up to 5 s for it.
inline QDialog* dialogNamed(const char* name)
{
    QDialog* found = nullptr;
    testing_support::spinUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == QLatin1String(name) && d->isVisible())
                    found = d;
            return found != nullptr;
        },
        5000);
    return found;
}

// Presses the confirm dialog's confirming or cancel button once it shows.
inline void answerConfirm(bool yes)
{
    QDialog* d = dialogNamed("confirmDialog");
    ASSERT_TRUE(d);
    d->findChild<QPushButton*>(yes ? "confirmButton" : "cancelButton")->click();
}

} // namespace workspace_testing
