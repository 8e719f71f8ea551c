// Pictures of the set view's tabs and banners in both themes and languages (saved when
// CF_SHOT_DIR is set), over a set made with real clips.
#include "app/ui/project/set_view.h"
#include "testing/ui/looks.h"
#include "testing/ui/set_view_fixture.h"

#include "app/core/theme.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/promo/recipe/set_import.h"
#include "app/ui/common/app_style.h"
#include "testing/shots.h"

#include <QImage>
#include <QStandardPaths>
#include <QTabBar>

using namespace core;
using namespace models;
using namespace promo;

using namespace set_view_testing;

namespace {

// Builds one finished set with clips, pictures, a plan, a log and two channels, then saves
// pictures of the set view over it.
class SetViewShots : public SetViewFixture {
protected:
    void SetUp() override
    {
        // Comes before the skips because googletest calls TearDown after a skipped SetUp as well,
        // and that calls the base's TearDown.
        SetViewFixture::SetUp();
        if (!testing_support::shotsWanted())
            GTEST_SKIP() << "CF_SHOT_DIR not set";
        // The clips are made with ffmpeg, so without it there is nothing to draw.
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            GTEST_SKIP() << "ffmpeg missing";
        await(PromptLibrary::preload());
        _set = saveSet("s1", SetStatus::done);
        _set.title = "Clipforge in two minutes";
        store().saveSet(_set);
        ASSERT_TRUE(makeClip(_set.dir + "/video/main.mp4", 3, "640x360"));
        ASSERT_TRUE(makeClip(_set.dir + "/shorts/s01.mp4", 2, "180x320"));
        ASSERT_TRUE(makeClip(_set.dir + "/shorts/s02.mp4", 2, "180x320"));
        // The paths are relative to the set's folder and name the three clips made above.
        testing_support::writeFile(_set.dir + "/manifest.json", R"({"status":"done","title":"Clipforge in two minutes",
          "video":{"file":"video/main.mp4","title":"Clipforge in two minutes"},
          "shorts":[{"file":"shorts/s01.mp4","title":"One brief, two languages","day":1,"time":"12:00"},
                    {"file":"shorts/s02.mp4","title":"The plan tab warns of crowded days","day":3}]})");
        testing_support::writeFile(_set.dir + "/plan.md", "# Publishing plan\n\n- Day 0: the main video on YouTube\n"
                                                          "- Day 1: the first short on Telegram\n");
        QImage icon(64, 64, QImage::Format_RGB32);
        icon.fill(QColor(0xFF5A5F));
        icon.save(_set.dir + "/icon.png");
        QDir().mkpath(_set.dir + "/screenshots");
        for (int i = 0; i < 3; ++i) {
            QImage shot(640, 360, QImage::Format_RGB32);
            shot.fill(QColor::fromHsv(i * 90, 120, 220));
            shot.save(_set.dir + QString("/screenshots/%1.png").arg(i));
        }
        // Has to follow the clips and the manifest: the import turns what lies in the folder into
        // stored videos.
        await(importSet(store(), _set));
        Channel yt;
        yt.id = "yt";
        yt.platform = "youtube";
        yt.name = "Clipforge";
        store().saveChannel(yt);
        Channel tg;
        tg.id = "tg";
        tg.platform = "telegram";
        tg.name = "News";
        store().saveChannel(tg);
        store().appendLog("s1", {"▶ Claude Code", "💬 Reading the brief", "$ ffmpeg -i video/main.mp4", "✓ All done"});
        // A second set with a post on the same YouTube channel, so the plan has a neighbour from
        // outside the set. Its day is counted from today, which keeps the post one day ahead
        // whenever the pictures are taken.
        saveSet("s2", SetStatus::done);
        Placement p;
        p.id = "other";
        p.setId = "s2";
        p.vid = "x";
        p.channelId = "yt";
        p.at = QDateTime(QDate::currentDate().addDays(1), QTime(17, 0));
        store().savePlacement(p);
    }
    // The language and the theme belong to the whole program and the pictures change both, so they
    // are put back for the tests that follow.
    void TearDown() override
    {
        l10n::setUiRu(false);
        ui::applyTheme(buildTheme(Brightness::light));
        SetViewFixture::TearDown();
    }
    // Every theme and language: the view of `id` on tab `tab`, saved as `name`.
    void shoot(const QString& id, int tab, const QString& name)
    {
        ui_testing::shootEachLook(name, {1000, 640}, [&](QWidget& page, Brightness) {
            auto* column = new QVBoxLayout(&page);
            column->setContentsMargins(0, 0, 0, 0);
            // The page is the parent, so each look gets a fresh view that goes away with its page.
            auto* v = new ui::SetView(_project, id, &page);
            column->addWidget(v);
            page.show();
            // Chosen after the page is shown, since the view picks its first tab from the set's
            // status.
            v->tabBar()->setCurrentIndex(tab);
            spinUntil([] { return false; }, 300); // posters load
        });
    }
    VideoSet _set;
};

TEST_F(SetViewShots, Tabs)
{
    // The numbers are positions in the tab bar: videos, log, plan, files.
    shoot("s1", 0, "setview-videos");
    shoot("s1", 1, "setview-log");
    shoot("s1", 2, "setview-plan");
    shoot("s1", 3, "setview-files");
}

TEST_F(SetViewShots, Banners)
{
    // An error of the form login:agent is what makes the banner ask for a sign-in; the text of the
    // limit set is appended to its banner.
    saveSet("b1", SetStatus::failed, "login:codex");
    saveSet("b2", SetStatus::limit, "Your limit resets 3pm");
    // No job runs this set, so a stored running status reads as interrupted, as the name of its
    // picture says.
    saveSet("b3", SetStatus::running);
    shoot("b1", 3, "setview-banner-login");
    shoot("b2", 3, "setview-banner-limit");
    shoot("b3", 0, "setview-banner-interrupted");
}

} // namespace
