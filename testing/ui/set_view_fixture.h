/*
 * Sets up and clears the process-wide settings, queue and stores around each test, so that tests
 * in one process start alike. A test saves sets and videos through the fixture, shows the widget
 * under test in its window, then reads back the started jobs, the notice text or the database. The
 * runner holds a pointer to the fixture, so the jobs must end before the fixture does.
 */
#pragma once
// A project in a temporary folder with one set, the real set queue (its runner records
// the started jobs and works until stopped) and a window with a notice host.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/common/snack_bar.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace set_view_testing {

using testing_support::await;
using testing_support::spinUntil;

// The dialog of that name showing now, or null.
inline QDialog* openDialog(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == name && d->isVisible())
            return d;
    return nullptr;
}

// Runs `step` on the dialog of that name once it is open.
inline void withDialog(const char* name, std::function<void(QDialog*)> step)
{
    // The step runs on a later turn of the event loop, so it can reach a dialog whose `exec()`
    // blocks the caller; call this before opening the dialog. It looks once, and a dialog not
    // visible by then fails the test and skips the step. Only the pointer `name` is captured, so
    // pass a literal.
    QTimer::singleShot(0, [name, step] {
        QDialog* d = openDialog(name);
        ASSERT_TRUE(d) << name;
        step(d);
    });
}

// A clip of `seconds` made with ffmpeg's test source; false when ffmpeg failed.
inline bool makeClip(const QString& path, int seconds = 1, const QString& size = QStringLiteral("320x180"))
{
    // ffmpeg does not make missing folders. At 10 frames a second, a 3-second clip has 30 frames.
    QDir().mkpath(QFileInfo(path).path());
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             {"-v", "error", "-y", "-f", "lavfi", "-i",
                              QStringLiteral("testsrc=duration=%1:size=%2:rate=10").arg(seconds).arg(size),
                              "-pix_fmt", "yuv420p", path}) == 0;
}

class SetViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        l10n::setUiRu(false);
        core::AppSettings::instance().load(testing_support::englishSettingsIn(_tmp.path()));
        _project = _tmp.filePath("product");
        QDir().mkpath(_project);
        core::AppSettings::instance().setKnownProjects({_project});
        promo::SetQueue& q = promo::SetQueue::instance();
        // The queue is a singleton, so it is reset before it gets this test's file and runner.
        q.reset();
        q.setQueueFile(_tmp.filePath("data/queue.json"));
        q.setProcessorCount(16);
        q.setRunner([this](promo::SetQueue&, std::shared_ptr<promo::SetJob> job) -> QCoro::Task<void> {
            _started << job;
            while (!job->stopRequested)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            job->status = models::SetStatus::stopped;
        });
        _window.resize(900, 700);
        ui::SnackHost::install(&_window);
        new QVBoxLayout(&_window);
    }
    void TearDown() override
    {
        // The runner loops until a stop is requested and writes through `this`, so active jobs are
        // stopped and waited for before the reset.
        for (const auto& job : promo::SetQueue::instance().jobs())
            if (job->active())
                await(promo::SetQueue::instance().stop(job));
        spinUntil([] { return promo::SetQueue::instance().running().isEmpty(); });
        promo::SetQueue::instance().reset();
        // The stores close before `_tmp`, destroyed after this method, removes the folder holding
        // their databases.
        data::ProjectStore::closeAll();
        l10n::setUiRu(false);
    }

    data::ProjectStore& store() { return data::ProjectStore::of(_project); }

    // The ids of the sets whose jobs started, in order.
    QStringList startedSets() const
    {
        // A set whose job started twice is listed twice.
        QStringList ids;
        for (const auto& job : _started)
            ids << job->set;
        return ids;
    }

    models::VideoSet saveSet(const QString& id, models::SetStatus status, const QString& error = {})
    {
        models::VideoSet set;
        set.id = id;
        set.created = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
        set.lang = QStringLiteral("en");
        set.templateId = QStringLiteral("launch");
        set.wishes = QStringLiteral("A tour of the app's main screens");
        set.status = status;
        set.error = error;
        set.agent = QStringLiteral("claude");
        set.dir = store().setDir(id);
        store().saveSet(set);
        return set;
    }

    models::SetVideo saveVideo(const QString& setId, const QString& vid, models::VideoKind kind, int ord, const QString& file = {},
                               double duration = 0)
    {
        // `ord` also serves as the day, so order 3 gives day 3; only the main kind gets a title.
        models::SetVideo v;
        v.setId = setId;
        v.vid = vid;
        v.kind = kind;
        v.ord = ord;
        v.day = ord;
        v.file = file;
        v.duration = duration;
        v.title = kind == models::VideoKind::main ? QStringLiteral("The whole tour") : QString();
        store().saveVideo(v);
        return v;
    }

    QString sqlite(const QString& query)
    {
        // A separate `sqlite3` process reads the file, so it sees only committed changes. Empty
        // text may mean no rows, a failed query or a program that did not start.
        QProcess p;
        p.start("sqlite3", {_project + "/.clipforgenorvik/project.db", query});
        p.waitForFinished();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    template <typename W>
    W* show(W* w)
    {
        // The layout makes `_window` the parent and so the owner: pass a widget made with `new`.
        _window.layout()->addWidget(w);
        _window.show();
        QApplication::processEvents();
        return w;
    }

    QString snackText() const
    {
        ui::SnackHost* host = ui::SnackHost::of(&_window);
        return host && host->isShowing() ? host->currentText() : QString();
    }

    QTemporaryDir _tmp;
    QString _project;
    QWidget _window;
    QList<std::shared_ptr<promo::SetJob>> _started;
};

} // namespace set_view_testing
