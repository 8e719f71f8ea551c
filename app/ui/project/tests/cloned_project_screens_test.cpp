// The screens that read a set's files, on a cloned product folder (testing/cloned_project.h):
// the set view, its files tab and the posters show nothing a link or a stored path leads to
// outside the project, the plan is not written through a linked texts folder, and the
// outside stays as it was.
#include "app/ui/common/poster.h"
#include "app/ui/project/files_tab.h"
#include "app/ui/project/set_view.h"
#include "testing/cloned_project.h"
#include "testing/ui/set_view_fixture.h"

#include <QPlainTextEdit>
#include <QPushButton>

using namespace data;
using namespace models;

using namespace set_view_testing;
using project_detail::FilesTab;
using testing_support::ClonedProject;
using testing_support::OutsideTree;

namespace {

class ClonedScreens : public SetViewFixture {
protected:
    void SetUp() override
    {
        SetViewFixture::SetUp();
        clone.emplace(_tmp.path());
        if (!clone->ready())
            GTEST_SKIP() << "ffmpeg missing";
        ASSERT_EQ(clone->project(), QDir::cleanPath(_project));
        outside.emplace(clone->outside());
    }
    VideoSet set(const QString& id) { return store().setById(id).value_or(VideoSet()); }

    std::optional<ClonedProject> clone;
    std::optional<OutsideTree> outside;
};

TEST_F(ClonedScreens, TheFilesTabShowsNothingFromOutside)
{
    for (const QString& id : {"good", "linked"}) {
        FilesTab* tab = show(new FilesTab(store(), set(id), &_window));
        EXPECT_TRUE(tab->screenshots().isEmpty()) << id.toStdString();
        EXPECT_TRUE(tab->iconCandidates().isEmpty()) << id.toStdString();
        EXPECT_EQ(tab->readPlan(), "") << id.toStdString();
        // The plan goes to the project's texts folder, a link here: refused, the editor kept.
        tab->planButton()->click();
        ASSERT_TRUE(tab->editor());
        tab->editor()->setPlainText("# Mine");
        tab->planButton()->click();
        EXPECT_TRUE(tab->editor()) << id.toStdString();
        EXPECT_TRUE(snackText().startsWith("Could not save the plan: ")) << snackText().toStdString();
        EXPECT_TRUE(snackText().contains("link")) << snackText().toStdString();
        delete tab;
    }
    EXPECT_EQ(outside->changes(), QStringList());
}

TEST_F(ClonedScreens, PostersAreOnlyPicturesOfTheSet)
{
    EXPECT_FALSE(ui::PosterCache::decodeFile(clone->good("video/a.jpg")).isNull());
    for (const QString& path : {clone->outside("secret.png"), clone->good("screenshots/shot.png"), clone->good("video/jpeg.mp4"),
                                clone->linked("icon.png"), clone->linked("screenshots/shot.png"),
                                clone->good("../../../../outside/secret.png")})
        EXPECT_TRUE(ui::PosterCache::decodeFile(path).isNull()) << path.toStdString();
    // A card shows a stored poster only inside its own set: a picture of another set, of
    // another project's set included, is never read for it.
    EXPECT_EQ(ui::posterOfSet(clone->good("video/a.jpg"), clone->good()), clone->good("video/a.jpg"));
    EXPECT_EQ(ui::posterOfSet("https://cdn.test/p.jpg", clone->good()), "");
    for (const QString& setDir : {clone->linked(), data::ProjectStore::of(clone->second()).setDir("s"), QString()})
        EXPECT_EQ(ui::posterOfSet(clone->good("video/a.jpg"), setDir), "") << setDir.toStdString();
    EXPECT_EQ(ui::posterOfSet(clone->good("../../../../outside/secret.png"), clone->good()), "");
    EXPECT_EQ(outside->changes(), QStringList());
}

TEST_F(ClonedScreens, TheSetViewsOfTheCloneReadNothingOutside)
{
    for (const QString& id : {"good", "linked"}) {
        ui::SetView* view = show(new ui::SetView(_project, id, &_window));
        spinUntil([] { return false; }, 300); // posters and folder listings settle
        delete view;
    }
    EXPECT_EQ(outside->changes(), QStringList());
}

} // namespace
