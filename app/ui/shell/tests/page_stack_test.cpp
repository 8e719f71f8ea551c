#include "app/ui/common/page_stack.h"

#include "app/core/app_settings.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/shell/clipforge_app.h"
#include "app/ui/shell/desktop_shell.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace core;

using testing_support::spinUntil;

// Deferred deletions wait for the event loop they were posted from; the test has none.
bool deleted(const QPointer<QWidget>& w)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w.isNull();
}

namespace {

// A page with a bar, as the full pages are made.
QWidget* page(const QString& title)
{
    auto* p = new QWidget;
    auto* layout = new QVBoxLayout(p);
    auto* bar = new ui::PageBar(p);
    bar->setTitle(title);
    layout->addWidget(bar);
    layout->addWidget(new QLabel(title, p));
    return p;
}

TEST(PageStack, PushedOverTheShellPoppedByItsBackArrowAndClosedDownToTheFirst)
{
    QTemporaryDir tmp;
    AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    AppSettings::instance().setWizardDone(true);
    ui::ClipforgeApp app;
    app.resize(1200, 800);
    app.show();
    ui::PageStack* stack = app.pages();
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->first(), app.root());
    EXPECT_EQ(ui::PageStack::of(app.root()->shell()), stack);
    EXPECT_EQ(stack->depth(), 1);

    QPointer<QWidget> settings = page("Settings");
    stack->push(settings);
    EXPECT_EQ(stack->top(), settings.data());
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(app.root()->isVisible());
    // The window stays the notice host for a pushed page.
    ui::snack(settings, "Saved");
    EXPECT_EQ(ui::SnackHost::of(&app)->currentText(), "Saved");

    settings->findChild<ui::PageBar*>()->backButton()->click();
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_TRUE(app.root()->isVisible());
    EXPECT_TRUE(deleted(settings));

    // Two pages, then "close every page above the first"; the first is never popped.
    QPointer<QWidget> a = page("A");
    QPointer<QWidget> b = page("B");
    stack->push(a);
    stack->push(b);
    EXPECT_EQ(stack->depth(), 3);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());
    stack->popToFirst();
    EXPECT_EQ(stack->depth(), 1);
    stack->pop();
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(stack->top(), app.root());
    EXPECT_TRUE(app.root()->shell()->isVisible());
    EXPECT_TRUE(deleted(a));
    EXPECT_TRUE(deleted(b));
}

} // namespace
