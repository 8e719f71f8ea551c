// Leaving the cut screen with unsaved edits when the save meets something first: an
// outside change of the recipe, or a project folder that went.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/recipe/recipe.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/editing/cut_screen.h"
#include "testing/settings_in.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"
#include "testing/ui/page_window.h"
#include "testing/ui/dialog_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace data;
using namespace promo;
using testing_support::readFile;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace {

class CutScreenLeave : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        l10n::setUiRu(false);
        project = dir.filePath("product");
        QDir().mkpath(project);
        const models::VideoSet set = testing_support::saveNewSet(project, "s1");
        video.setId = "s1";
        video.vid = "main";
        video.recipe = set.dir + "/work/main/recipe.json";
        writeFile(video.recipe, R"({"duration":10,"fps":10,"size":"320x180","source":"work/main/source.mp4"})");
        ProjectStore::of(project).saveVideo(video);
        window = ui_testing::pageWindow();
    }
    void TearDown() override
    {
        window.reset();
        QApplication::processEvents();
        ui::pickers() = ui::Pickers::standard();
        ProjectStore::closeAll();
    }
    ui::CutScreen* openEdited()
    {
        auto* screen = new ui::CutScreen(project, video);
        window->push(screen);
        QApplication::processEvents();
        screen->edit(std::nullopt, [](Recipe& r) { r.setDuration(6); });
        return screen;
    }
    static double durationIn(const QString& recipe) { return Recipe::load(recipe)->duration(); }

    QTemporaryDir dir;
    QString project;
    models::SetVideo video;
    std::unique_ptr<ui::PageStack> window;
};

// Save in the leave dialog meets an outside change: once "Keep mine" settles it, the
// recipe is written and the page closes, as Save asked.
TEST_F(CutScreenLeave, SaveGoesOnOnceTheOutsideChangeIsSettled)
{
    ui::CutScreen* screen = openEdited();
    writeFile(video.recipe, R"({"duration":8,"fps":10,"size":"320x180","source":"work/main/source.mp4"})");
    screen->bar()->backButton()->click();
    QDialog* leave = dialog_testing::shown("leaveDialog");
    ASSERT_TRUE(leave);
    leave->findChild<QPushButton*>("save")->click();
    QDialog* outside = dialog_testing::shown("outsideChangeDialog");
    ASSERT_TRUE(outside);
    outside->findChild<QPushButton*>("keepMine")->click();
    ASSERT_TRUE(spinUntil([&] { return window->depth() == 1; }, 5000));
    EXPECT_EQ(durationIn(video.recipe), 6);
}

// With the project folder gone, the leave dialog's Save is "Choose its new place": the
// recipe is saved there and the page closes; nothing comes back at the old path.
TEST_F(CutScreenLeave, ALostFoldersSaveChoosesItsNewPlaceFirst)
{
    ui::CutScreen* screen = openEdited();
    const QString moved = dir.filePath("moved");
    ASSERT_TRUE(QDir().rename(project, moved));
    ASSERT_TRUE(spinUntil([&] { return screen->showsLost(); }, 5000));
    ui::pickers().folder = [moved](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> { co_return moved; };
    screen->bar()->backButton()->click();
    QDialog* leave = dialog_testing::shown("leaveDialog");
    ASSERT_TRUE(leave);
    QStringList texts;
    for (const QLabel* label : leave->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("The project folder was moved or deleted: the changes are saved once you choose its new place."))
        << texts.join('|').toStdString();
    QPushButton* save = leave->findChild<QPushButton*>("save");
    EXPECT_EQ(save->text(), "Choose its new place");
    save->click();
    ASSERT_TRUE(spinUntil([&] { return window->depth() == 1; }, 5000));
    EXPECT_EQ(durationIn(moved + video.recipe.mid(project.size())), 6);
    EXPECT_FALSE(QFileInfo::exists(project));
}

} // namespace
