#include "app/ui/common/dialogs.h"
#include "app/ui/common/snack_bar.h"

#include "app/l10n/tr.h"
#include "testing/test_support.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using testing_support::spinUntil;

namespace {

TEST(Snack, QueuesAfterTheOneShowing)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    SnackMessenger& m = SnackMessenger::of(&window);
    EXPECT_EQ(&m, &SnackMessenger::of(&window));
    snack(&window, "first", 150);
    snack(&window, "second", 150);
    EXPECT_EQ(m.currentText(), "first");
    EXPECT_EQ(m.pending(), 1);
    QFrame* bar = m.currentBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->parentWidget(), &window);
    EXPECT_LE(bar->width(), 560);
    EXPECT_EQ(bar->geometry().bottom(), 600 - 16 - 1);
    ASSERT_TRUE(spinUntil([&] { return m.currentText() == "second"; }, 3000));
    EXPECT_EQ(m.pending(), 0);
    ASSERT_TRUE(spinUntil([&] { return !m.isShowing(); }, 3000));
}

TEST(Snack, CloseButtonShowsTheNext)
{
    QWidget window;
    window.resize(600, 400);
    SnackMessenger& m = SnackMessenger::of(&window);
    m.show("one", 60000);
    m.show("two", 60000);
    auto* close = m.currentBar()->findChild<QAbstractButton*>("snackClose");
    ASSERT_TRUE(close);
    close->click();
    ASSERT_TRUE(spinUntil([&] { return m.currentText() == "two"; }, 2000));
}

// The confirm dialog showing now, or null.
QDialog* openConfirmDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "confirmDialog" && d->isVisible())
            return d;
    return nullptr;
}

// Presses a button of the confirm dialog once it is open.
void pressLater(const char* button)
{
    QTimer::singleShot(0, [button] {
        if (QDialog* d = openConfirmDialog())
            if (auto* b = d->findChild<QPushButton*>(button))
                b->click();
    });
}

TEST(Confirm, ResultFollowsTheButton)
{
    l10n::setUiRu(false);
    QWidget window;
    pressLater("confirmButton");
    EXPECT_TRUE(testing_support::await(confirm(&window, "Delete?", "Really", "Delete", true)));
    pressLater("cancelButton");
    EXPECT_FALSE(testing_support::await(confirm(&window, "Delete?", "Really")));
}

TEST(Confirm, LabelsAndDismissal)
{
    l10n::setUiRu(true);
    auto* window = new QWidget;
    QTimer::singleShot(0, [&] {
        QDialog* seen = openConfirmDialog();
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->findChild<QPushButton*>("cancelButton")->text(), QString::fromUtf8("Отмена"));
        EXPECT_EQ(seen->findChild<QPushButton*>("confirmButton")->text(), "OK");
        EXPECT_EQ(seen->findChild<QPushButton*>("confirmButton")->property("role").toString(), "filled");
        seen->reject(); // Escape or the title bar's close
    });
    EXPECT_FALSE(testing_support::await(confirm(window, "T", "x")));
    // A dialog destroyed with its window ends the wait too.
    QTimer::singleShot(0, [&] { delete window; });
    EXPECT_FALSE(testing_support::await(confirm(window, "T", "x")));
    l10n::setUiRu(false);
}

} // namespace
