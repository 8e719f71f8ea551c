/*
 * Checks how the new-project dialog turns a folder and the user's input into a name, a colour and
 * a yes or no on .gitignore. Some tests go through showNewProjectDialog(), pressing buttons and
 * then awaiting the answer; others build the dialog directly and read result() while it is open.
 * The folder is outside git until a test calls gitInit(), which has to come before the dialog is
 * built. The last test only saves pictures, and only when they are wanted.
 */
#include "app/ui/project/new_project_dialog.h"
#include "testing/ui/dialog_driver.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/app_style.h"
#include "testing/shots.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>

using namespace core;

using dialog_testing::child;
using dialog_testing::modal;
using dialog_testing::press;

namespace {

class NewProjectDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::applyTheme(buildTheme(Brightness::light));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // Language and style sheet belong to the whole program, and the picture test changes both.
    void TearDown() override
    {
        l10n::setUiRu(false);
        qApp->setStyleSheet({});
    }

    void gitInit()
    {
        QProcess git;
        git.setWorkingDirectory(folder);
        git.start(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q")});
        ASSERT_TRUE(git.waitForFinished(30000));
        ASSERT_EQ(git.exitCode(), 0);
    }

    // Must stay above `folder`, whose initialiser uses it: members are built in the order they are
    // declared.
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("My Product"));
    QWidget host;
};

TEST_F(NewProjectDialogTest, OutsideGitThereIsNoQuestionAndABlankNameIsTheFolderName)
{
    // The trailing slash is deliberate: the text after the last "/" is empty, yet the suggested
    // name must be "My Product".
    auto asking = ui::showNewProjectDialog(&host, folder + QStringLiteral("/"));
    QDialog* d = modal("newProjectDialog");
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->findChild<QCheckBox*>("addToGitignore"));
    auto* name = child<QLineEdit>(d, "projectName");
    EXPECT_EQ(name->text(), "My Product");
    EXPECT_EQ(d->focusWidget(), name);
    name->setText("   ");
    // Pressed before the await, which would otherwise wait for an answer nobody gives.
    press(d, "okButton");
    const auto answer = testing_support::await(std::move(asking));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->name, "My Product");
    EXPECT_FALSE(answer->addToGitignore);
    EXPECT_GE(answer->color, 0);
    EXPECT_LE(answer->color, 10);

    auto cancelled = ui::showNewProjectDialog(&host, folder);
    d = modal("newProjectDialog");
    ASSERT_TRUE(d);
    press(d, "cancelButton");
    EXPECT_EQ(testing_support::await(std::move(cancelled)), std::nullopt);
}

TEST_F(NewProjectDialogTest, InGitTheBoxStartsTickedAndItsAnswerIsGiven)
{
    gitInit();
    ui::NewProjectDialog asked(folder);
    auto* box = asked.findChild<QCheckBox*>("addToGitignore");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isChecked());
    asked.findChild<QLineEdit*>("projectName")->setText("  Shop  ");
    // A snapshot: the later click on the box changes what result() returns next, not `left`.
    const ui::NewProjectResult left = asked.result();
    EXPECT_EQ(left.name, "Shop");
    EXPECT_TRUE(left.addToGitignore);
    box->click();
    EXPECT_FALSE(asked.result().addToGitignore);
    // A colour tap is the answer's colour.
    asked.findChild<QAbstractButton*>("color_9")->click();
    EXPECT_EQ(asked.result().color, 9);
}

TEST_F(NewProjectDialogTest, AnIgnoredDataFolderHidesTheQuestion)
{
    gitInit();
    // The spaces and slashes around the entry must not keep it from counting as ignored.
    testing_support::writeFile(folder + QStringLiteral("/.gitignore"), "build/\n  /.clipforgenorvik/  \n");
    ui::NewProjectDialog dialog(folder);
    EXPECT_FALSE(dialog.asksGit());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("addToGitignore"));
    EXPECT_FALSE(dialog.result().addToGitignore);
}

TEST_F(NewProjectDialogTest, LooksInBothLanguages)
{
    if (!testing_support::shotsWanted())
        GTEST_SKIP() << "CF_SHOT_DIR not set";
    gitInit();
    // Takes two pictures, not four: English in light and Russian in dark.
    for (const bool ru : {false, true}) {
        l10n::setUiRu(ru);
        ui::applyTheme(buildTheme(ru ? Brightness::dark : Brightness::light));
        ui::NewProjectDialog dialog(folder);
        dialog.adjustSize();
        testing_support::saveShot(&dialog, ru ? "new-project-ru-dark" : "new-project-en-light");
    }
}

} // namespace
