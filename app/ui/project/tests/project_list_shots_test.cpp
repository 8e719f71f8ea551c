// Pictures of the project screen's set list and the Files tab's screenshots (saved when
// CF_SHOT_DIR is set): fresh in every theme and language, switched live with the list
// scrolled to its middle, and in a window 400 px and 4,000 px high.
#include "app/ui/project/files_tab.h"
#include "app/ui/project/project_screen.h"
#include "testing/ui/looks.h"
#include "testing/ui/workspace_fixture.h"

#include "app/core/theme.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/column_list_view.h"
#include "testing/keys.h"
#include "testing/shots.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>

using namespace core;
using namespace data;
using namespace models;

using namespace workspace_testing;
using testing_support::spinUntil;

namespace {

class ListShots : public DiskWorkspace {
protected:
    void SetUp() override
    {
        DiskWorkspace::SetUp();
        if (!testing_support::shotsWanted())
            GTEST_SKIP() << "CF_SHOT_DIR not set";
        folder = project("product");
    }
    void TearDown() override
    {
        l10n::setUiRu(false);
        ui::applyTheme(buildTheme(Brightness::light));
        DiskWorkspace::TearDown();
    }
    static void picture(const QString& path, int hue, QSize size)
    {
        QDir().mkpath(QFileInfo(path).path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(hue % 360, 110, 225));
        QPainter p(&image);
        p.setPen(QPen(QColor::fromHsv((hue + 180) % 360, 160, 120), 6));
        p.drawLine(0, size.height(), size.width(), 0);
        p.end();
        image.save(path);
    }
    // `count` sets of every look a card has: titles of one and two lines, posters,
    // marks, a running set with its progress line, queued, failed and stopped ones.
    void fill(int count)
    {
        ProjectStore& store = ProjectStore::of(folder);
        for (int i = 0; i < count; ++i) {
            const SetStatus status = i % 7 == 3 ? SetStatus::failed : i % 7 == 5 ? SetStatus::stopped : SetStatus::done;
            VideoSet set = addSet(folder, QString("s%1").arg(i, 3, 10, QChar('0')), status, count - i,
                                  i % 2 ? "ru" : "en");
            set.title = i % 3 == 0 ? QString("A tour of the main screens of the product in two minutes, part %1").arg(i)
                                   : i % 3 == 1 ? QString("Launch %1").arg(i) : QString();
            store.saveSet(set);
            if (i % 4 == 2)
                continue;
            SetVideo main;
            main.setId = set.id;
            main.vid = "main";
            main.kind = VideoKind::main;
            main.poster = set.dir + "/poster.png";
            picture(main.poster, i * 37, {480, 270});
            store.saveVideo(main, false);
            for (int s = 1; s <= i % 4; ++s) {
                SetVideo shortVideo;
                shortVideo.setId = set.id;
                shortVideo.vid = QString("s%1").arg(s);
                shortVideo.kind = VideoKind::short_;
                shortVideo.ord = s;
                store.saveVideo(shortVideo, false);
            }
        }
        const QString newest = QString("s%1").arg(count - 1, 3, 10, QChar('0'));
        const QString next = QString("s%1").arg(count - 2, 3, 10, QChar('0'));
        const auto run = enqueue(folder, newest);
        ASSERT_TRUE(spinUntil([&] { return run->status == SetStatus::running; }));
        run->started = QDateTime(QDate::currentDate(), QTime(14, 5));
        promo::SetQueue::instance().log(*run, "$ ffmpeg -i capture.mp4 -vf scale=1280:-2 video/main.mp4");
        AppSettings::instance().setMaxAgents(1);
        enqueue(folder, next);
    }
    ui::ProjectScreen* screen(int height)
    {
        ui::ProjectScreenOptions options;
        options.account = account.get();
        options.sync = cloud.get();
        auto* s = inWindow(new ui::ProjectScreen(folder, nullptr, options));
        s->window()->resize(1200, height);
        spinUntil([] { return false; }, 300); // posters load
        return s;
    }
    static void middle(QScrollBar* bar)
    {
        for (int i = 0; i < 20; ++i) { // a list that builds as it scrolls grows its range
            bar->setValue(bar->maximum() / 2);
            QApplication::processEvents();
        }
        spinUntil([] { return false; }, 300);
    }
    // `make` in each language and theme, made anew; saved as <name>-<light|dark>-<en|ru>.
    void eachFresh(const QString& name, const std::function<QWidget*()>& make)
    {
        for (const bool ru : {false, true})
            for (const Brightness b : {Brightness::light, Brightness::dark}) {
                l10n::setUiRu(ru);
                ui::applyTheme(buildTheme(b));
                testing_support::saveShot(make(), QStringLiteral("%1-%2-%3").arg(name, b == Brightness::dark ? "dark" : "light",
                                                                                 ru ? "ru" : "en"));
                windows.clear();
            }
        l10n::setUiRu(false);
        ui::applyTheme(buildTheme(Brightness::light));
    }
    // The pictures of the list in the window `make` shows at a height: fresh in every look;
    // scrolled to its middle with the keyboard's ring on a row and switched live; scrolled
    // to its middle in a window 400 and 4,000 px high.
    void shootList(const QString& name, const std::function<QWidget*(int height)>& make)
    {
        eachFresh(name, [&] { return make(800); });
        QWidget* window = make(800);
        auto* list = window->findChild<ui::ColumnListView*>();
        ASSERT_TRUE(list);
        middle(list->column()->verticalScrollBar());
        ui::installKeyboardAids();
        testing_support::activate(window);
        list->setFocus(Qt::TabFocusReason);
        testing_support::pressKey(list, Qt::Key_Down);
        eachLive(window, name + "-middle-live");
        windows.clear();
        l10n::setUiRu(false);
        ui::applyTheme(buildTheme(Brightness::light));
        for (const int height : {400, 4000}) {
            QWidget* tall = make(height);
            middle(tall->findChild<ui::ColumnListView*>()->column()->verticalScrollBar());
            testing_support::saveShot(tall, QStringLiteral("%1-middle-%2").arg(name).arg(height));
            windows.clear();
        }
    }
    // Each language and theme switched live, as the settings switch them.
    static void eachLive(QWidget* widget, const QString& name)
    {
        for (const bool ru : {false, true})
            for (const Brightness b : {Brightness::light, Brightness::dark}) {
                l10n::setUiRu(ru);
                ui::announceLanguageChange();
                ui::applyTheme(buildTheme(b));
                spinUntil([] { return false; }, 100);
                testing_support::saveShot(widget, QStringLiteral("%1-%2-%3").arg(name, b == Brightness::dark ? "dark" : "light",
                                                                                 ru ? "ru" : "en"));
            }
    }

    QString folder;
};

TEST_F(ListShots, SetList)
{
    fill(60);
    shootList("sets", [&](int height) { return screen(height)->window(); });
}

TEST_F(ListShots, Screenshots)
{
    const VideoSet set = addSet(folder, "s1");
    for (int i = 0; i < 40; ++i)
        picture(set.dir + QString("/screenshots/%1.png").arg(i, 2, 10, QChar('0')), i * 23, {640, 360});
    shootList("shots", [&](int height) {
        auto& window = windows.emplace_back(std::make_unique<QWidget>());
        window->setAttribute(Qt::WA_StyledBackground);
        window->resize(900, height);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new project_detail::FilesTab(ProjectStore::of(folder), set, window.get()));
        window->show();
        spinUntil([] { return false; }, 300);
        return window.get();
    });
}

} // namespace
