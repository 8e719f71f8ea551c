// What every control gets from the kit: radio buttons that can be seen in both themes, a
// focus ring and Enter from the keyboard, a name for assistive technology, and a folder
// picker in the program's language.
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/outside_change_dialog.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/widgets.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "testing/keys.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/tab_order.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include "testing/contrast.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

using testing_support::contrast;

// The share of the pixels of `rect` in `image` at least 3:1 against `background`.
double markedShare(const QImage& image, QRect rect, const QColor& background)
{
    int marked = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            marked += contrast(image.pixelColor(x, y), background) >= 3.0;
    return double(marked) / (rect.width() * rect.height());
}

class Controls : public ::testing::Test {
protected:
    void TearDown() override
    {
        l10n::setUiRu(false);
        ui::applyTheme(buildTheme(Brightness::light));
        qApp->setStyleSheet({});
    }
};

TEST_F(Controls, RadioRingAndDotStandOutInBothThemes)
{
    for (const Brightness b : {Brightness::dark, Brightness::light}) {
        ui::applyTheme(buildTheme(b));
        const QColor surface = currentTheme().cs.surface;
        QWidget page;
        page.setStyleSheet(QStringLiteral("background: %1;").arg(surface.name()));
        auto* column = new QVBoxLayout(&page);
        auto* off = new QRadioButton(QStringLiteral("Codex"), &page);
        auto* on = new QRadioButton(QStringLiteral("Claude"), &page);
        on->setChecked(true);
        column->addWidget(off);
        column->addWidget(on);
        page.show();
        const char* look = b == Brightness::dark ? " (dark)" : " (light)";
        for (QRadioButton* radio : {off, on}) {
            QStyleOptionButton option;
            option.initFrom(radio);
            const QRect box = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
            const QImage image = radio->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The ring: its left edge at mid height. The dot: the middle.
            const QRect edge(box.left(), box.center().y() - 1, box.width() / 4, 3);
            const QRect middle(box.center().x() - 1, box.center().y() - 1, 3, 3);
            EXPECT_GT(markedShare(image, edge, surface), 0.0) << "ring" << (radio == on ? " on" : " off") << look;
            if (radio == on)
                EXPECT_EQ(markedShare(image, middle, surface), 1.0) << "dot" << look;
            else
                EXPECT_EQ(markedShare(image, middle, surface), 0.0) << "no dot" << look;
        }
        testing_support::saveShot(&page, QStringLiteral("radio-") + (b == Brightness::dark ? "dark" : "light"));
    }
}

// The columns of `image` between its first run of marked columns (the icon) and the next
// (the text), a pixel of `band` marking a column when it stands out from `background`.
int gapAfterFirstInk(const QImage& image, QRect band, const QColor& background)
{
    QList<bool> ink;
    for (int x = band.left(); x <= band.right(); ++x) {
        bool any = false;
        for (int y = band.top(); y <= band.bottom() && !any; ++y)
            any = contrast(image.pixelColor(x, y), background) >= 1.5;
        ink << any;
    }
    const qsizetype iconStart = ink.indexOf(true);
    const qsizetype iconEnd = ink.indexOf(false, iconStart);
    const qsizetype textStart = ink.indexOf(true, iconEnd);
    return iconStart < 0 || iconEnd < 0 || textStart < 0 ? -1 : int(textStart - iconEnd);
}

// An icon before a button's text keeps the kit's gap from it, also when the icon comes
// after the button shows, and an icon alone stays centred.
TEST_F(Controls, ButtonIconsKeepTheirGapFromTheText)
{
    for (const Brightness b : {Brightness::dark, Brightness::light}) {
        ui::applyTheme(buildTheme(b));
        const QColor surface = currentTheme().cs.surface;
        QWidget page;
        page.setStyleSheet(QStringLiteral("background: %1;").arg(surface.name()));
        auto* column = new QVBoxLayout(&page);
        auto* early = new QPushButton(ui::materialIcon(QStringLiteral("login"), 18), QStringLiteral("Sign in"), &page);
        auto* late = new QPushButton(QStringLiteral("Войти через Яндекс"), &page);
        auto* alone = new QPushButton(ui::materialIcon(QStringLiteral("login"), 18), {}, &page);
        for (QPushButton* button : {early, late, alone}) {
            button->setProperty("role", "text");
            column->addWidget(button);
        }
        page.show();
        QApplication::processEvents();
        late->setIcon(ui::materialIcon(QStringLiteral("login"), 18));
        page.grab(); // a painting fits the room
        QApplication::processEvents();
        const char* look = b == Brightness::dark ? " (dark)" : " (light)";
        for (QPushButton* button : {early, late}) {
            const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect band(0, button->height() / 2 - 6, button->width(), 13);
            // The glyph and the letter have their own bearings: the ink stands further apart.
            EXPECT_GE(gapAfterFirstInk(image, band, surface), ui::iconTextGap)
                << button->text().toStdString() << look;
        }
        EXPECT_EQ(alone->iconSize(), QSize(16, 16)) << look;
        testing_support::saveShot(&page, QStringLiteral("icon-gap-") + (b == Brightness::dark ? "dark" : "light"));
    }
}

TEST_F(Controls, FocusRingFollowsTheKeyboardAndEnterPresses)
{
    ui::applyTheme(buildTheme(Brightness::dark));
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(12, 12, 12, 12);
    auto* field = new QLineEdit(&page);
    auto* check = new QCheckBox(QStringLiteral("Shorts"), &page);
    auto* other = new QPushButton(QStringLiteral("Back"), &page);
    auto* next = new QPushButton(QStringLiteral("Next"), &page);
    for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(check), static_cast<QWidget*>(other),
                       static_cast<QWidget*>(next)})
        column->addWidget(w);
    int backs = 0, nexts = 0;
    QObject::connect(other, &QPushButton::clicked, [&] { ++backs; });
    QObject::connect(next, &QPushButton::clicked, [&] { ++nexts; });
    ui::setDefaultButton(&page, next);
    ASSERT_TRUE(testing_support::activate(&page));
    // The focus a window gives its first control when it comes up shows no ring.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(ui::focusRingTarget(), nullptr);

    // Every Tab stop gets the ring, drawn in the text colour around it, a gap away.
    field->clearFocus();
    field->setFocus(Qt::TabFocusReason);
    for (QWidget* stop : {static_cast<QWidget*>(field), static_cast<QWidget*>(check), static_cast<QWidget*>(other),
                          static_cast<QWidget*>(next)}) {
        ASSERT_TRUE(stop->hasFocus());
        EXPECT_EQ(ui::focusRingTarget(), stop);
        QApplication::processEvents();
        const QImage image = page.grab().toImage();
        const int m = ui::focusRingMargin;
        const QRect around = stop->geometry().adjusted(-m, -m, m, m);
        const QColor ink = currentTheme().cs.onSurface;
        int ring = 0;
        for (int x = around.left(); x <= around.right(); ++x)
            ring += contrast(image.pixelColor(x, around.top() + 1), ink) < 1.3;
        EXPECT_GT(ring, around.width() / 2) << "no ring along the top of " << stop->metaObject()->className();
        testing_support::pressKey(nullptr, Qt::Key_Tab);
    }
    testing_support::saveShot(&page, "focus-ring");

    // Enter: the focused button presses itself; in a field or on a check box, the default.
    other->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(other, Qt::Key_Return);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(nexts, 0);
    field->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(field, Qt::Key_Enter, Qt::KeypadModifier);
    check->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(check, Qt::Key_Return);
    EXPECT_EQ(nexts, 2);
    EXPECT_FALSE(check->isChecked());
    next->setEnabled(false);
    testing_support::pressKey(check, Qt::Key_Return);
    EXPECT_EQ(nexts, 2);

    // A click takes the ring away.
    field->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(ui::focusRingTarget(), nullptr);
}

// A click takes the ring from the control that had the focus already; a page that closes
// with the focus inside hands it on with a ring only while the keyboard is in use.
TEST_F(Controls, FocusRingFollowsClicksAndClosedPages)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* stays = new QPushButton(QStringLiteral("Calendar"), &window);
    auto* page = new QWidget(&window);
    auto* inside = new QPushButton(QStringLiteral("Dark"), page);
    (new QVBoxLayout(page))->addWidget(inside);
    column->addWidget(stays);
    column->addWidget(page);
    ASSERT_TRUE(testing_support::activate(&window));
    const auto click = [](QWidget* w) { testing_support::clickAt(w, QPointF(3, 3)); };
    stays->clearFocus();
    stays->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ui::focusRingTarget(), stays);
    click(stays);
    EXPECT_TRUE(stays->hasFocus());
    EXPECT_EQ(ui::focusRingTarget(), nullptr);

    for (const bool keyboard : {true, false}) {
        page->show();
        inside->setFocus(keyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
        if (!keyboard)
            click(inside);
        page->hide();
        ASSERT_TRUE(stays->hasFocus()) << keyboard;
        EXPECT_EQ(ui::focusRingTarget(), keyboard ? stays : nullptr) << keyboard;
    }
}

// The ring stands out from a selected segment's primary fill and from the page in both
// themes, and a button that fills its parent still shows the whole ring.
TEST_F(Controls, FocusRingContrastsWithASelectedSegmentAndIsNotClipped)
{
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        ui::applyTheme(buildTheme(b));
        const char* look = b == Brightness::dark ? " (dark)" : " (light)";
        QWidget page;
        page.setAttribute(Qt::WA_StyledBackground);
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(16, 16, 16, 16);
        auto* segments = new ui::SegmentedButton(&page);
        segments->sync({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")}, 1);
        column->addWidget(segments, 0, Qt::AlignLeft);
        auto* tight = new QWidget(&page); // a button as large as its parent, as in a footer row
        auto* tightRow = new QHBoxLayout(tight);
        tightRow->setContentsMargins(0, 0, 0, 0);
        auto* save = new QPushButton(QStringLiteral("Save"), tight);
        save->setProperty("role", "filled");
        tightRow->addWidget(save);
        column->addWidget(tight, 0, Qt::AlignLeft);
        ASSERT_TRUE(testing_support::activate(&page));
        for (QWidget* stop : {static_cast<QWidget*>(segments->segment(1)), static_cast<QWidget*>(save)}) {
            stop->clearFocus();
            stop->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(ui::focusRingTarget(), stop) << look;
            QApplication::processEvents();
            const QImage image = page.grab().toImage();
            const QRect control(stop->mapTo(&page, QPoint(0, 0)), stop->size());
            const QColor fill = image.pixelColor(control.center().x(), control.top() + 3);
            const QColor background = image.pixelColor(2, 2);
            ASSERT_LT(contrast(fill, currentTheme().cs.primary), 1.1) << "the segment is filled" << look;
            // Along the top, the bottom and both sides of the ring, just outside the gap.
            const int out = ui::focusRingMargin - 1;
            const QList<QPoint> ringPoints{{control.center().x(), control.top() - out},
                                           {control.center().x(), control.bottom() + out},
                                           {control.left() - out, control.center().y()},
                                           {control.right() + out, control.center().y()}};
            for (const QPoint& at : ringPoints) {
                const QColor ring = image.pixelColor(at);
                EXPECT_GE(contrast(ring, fill), 3.0) << stop->metaObject()->className() << look << " at " << at.x() << ',' << at.y();
                EXPECT_GE(contrast(ring, background), 3.0) << stop->metaObject()->className() << look;
            }
            testing_support::saveShot(&page, QStringLiteral("focus-ring-on-") + (stop == save ? "filled-" : "segment-") +
                                                 (b == Brightness::dark ? "dark" : "light"));
        }
    }
}

TEST_F(Controls, ButtonsWithoutTextAreNamedByTheirTooltip)
{
    ui::applyTheme(buildTheme(Brightness::light));
    QWidget page;
    auto* icon = new QToolButton(&page);
    icon->setToolTip(QStringLiteral("Settings"));
    auto* own = new QToolButton(&page);
    own->setAccessibleName(QStringLiteral("Gear"));
    own->setToolTip(QStringLiteral("Settings"));
    auto* text = new QPushButton(QStringLiteral("&Save"), &page);
    text->setToolTip(QStringLiteral("Save the project"));
    auto* label = new QLabel(QStringLiteral("Name"), &page);
    auto* field = new QLineEdit(&page);
    label->setBuddy(field);
    page.show();
    EXPECT_EQ(ui::accessibleNameOf(icon), "Settings");
    EXPECT_EQ(ui::accessibleNameOf(own), "Gear");
    EXPECT_EQ(ui::accessibleNameOf(text), "Save");
    EXPECT_EQ(ui::accessibleNameOf(field), "Name");
    icon->setToolTip(QStringLiteral("Настройки")); // a language switch
    EXPECT_EQ(ui::accessibleNameOf(icon), "Настройки");
}

// A widget the screen draws itself (a chip, a card, a tab) takes Tab and opens on Enter,
// Return and Space, once per press however long the key is held; every multi-line field
// lets Tab move on; an icon reads what it means, never its ligature.
TEST_F(Controls, DrawnControlsPressFromTheKeyboardAndIconsReadTheirMeaning)
{
    QWidget page;
    auto* card = new QWidget(&page);
    int opened = 0;
    ui::setPressable(card, [&opened] { ++opened; });
    auto* plain = new QPlainTextEdit(&page);
    auto* rich = new QTextEdit(&page);
    QLabel* decoration = ui::iconLabel(QStringLiteral("calendar_month"), 18, &page);
    QLabel* badge = ui::iconLabel(QStringLiteral("check_circle"), 14, &page);
    badge->setToolTip(QStringLiteral("Videos are ready"));
    QLabel* named = ui::iconLabel(QStringLiteral("movie"), 14, &page);
    named->setAccessibleName(QStringLiteral("Video ready"));
    auto* column = new QVBoxLayout(&page);
    for (QWidget* w : std::initializer_list<QWidget*>{card, plain, rich, decoration, badge, named})
        column->addWidget(w);
    ASSERT_TRUE(testing_support::activate(&page));

    EXPECT_TRUE(card->focusPolicy() & Qt::TabFocus);
    card->setFocus(Qt::TabFocusReason);
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        testing_support::pressKey(card, key);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(card, &held);
    EXPECT_EQ(opened, 3);

    EXPECT_TRUE(plain->tabChangesFocus());
    EXPECT_TRUE(rich->tabChangesFocus());
    plain->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(plain, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    EXPECT_EQ(plain->toPlainText(), "");
    EXPECT_FALSE(plain->hasFocus());

    EXPECT_EQ(ui::accessibleNameOf(decoration), "");
    EXPECT_EQ(ui::accessibleNameOf(badge), "Videos are ready");
    EXPECT_EQ(ui::accessibleNameOf(named), "Video ready");

    auto* save = new QPushButton(QStringLiteral("Save"), &page);
    ui::setSaveShortcut(save);
    EXPECT_EQ(save->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(save->toolTip(), "Save (Ctrl+S)");
    save->setText(QStringLiteral("Edit"));
    ui::setSaveShortcut(save, false);
    EXPECT_EQ(save->shortcut(), QKeySequence());
    EXPECT_EQ(save->toolTip(), "");
}

// Tab enters a segmented control at its selected segment, whichever segment had the focus
// before; the arrows move between the segments.
TEST_F(Controls, TabEntersASegmentedControlAtItsSelectedSegment)
{
    QWidget page;
    auto* before = new QLineEdit(&page);
    auto* segments = new ui::SegmentedButton(&page);
    segments->sync({"System", "Light", "Dark"}, 0);
    auto* column = new QVBoxLayout(&page);
    column->addWidget(before);
    column->addWidget(segments);
    ASSERT_TRUE(testing_support::activate(&page));
    for (const int selected : {0, 2}) {
        segments->sync({"System", "Light", "Dark"}, selected);
        segments->segment(2 - selected)->setFocus(Qt::MouseFocusReason); // a segment the user pointed at
        before->setFocus(Qt::TabFocusReason);
        testing_support::pressKey(before, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), segments->segment(selected)) << selected;
    }
    testing_support::pressKey(nullptr, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), segments->segment(1));
}

// The outside-change question is gone through by Tab as it is drawn: the checkbox, then
// the buttons from the left.
TEST_F(Controls, TheOutsideChangeQuestionTabsAsDrawn)
{
    QWidget window;
    window.show();
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        const ui::OutsideChange change{QStringLiteral("Changed"), true, true};
        co_await ui::askOutsideChange(&window, change);
        done = true;
    };
    auto task = body();
    QDialog* ask = dialog_testing::shown("outsideChangeDialog");
    ASSERT_TRUE(ask);
    QWidget* box = ask->findChild<QCheckBox*>("keepMyEdits");
    EXPECT_EQ(ui_testing::tabStops(box, 3), (QStringList{"cancelButton", "keepMine", "loadTheirs"}));
    EXPECT_EQ(ui_testing::tabStops(ask->findChild<QWidget*>("loadTheirs"), 1), QStringList{"keepMyEdits"});
    ask->reject();
    EXPECT_TRUE(testing_support::spinUntil([&] { return done; }));
}

TEST_F(Controls, TheDatePickersWeekStartsOnMonday)
{
    QWidget window;
    window.show();
    Qt::DayOfWeek first = Qt::Sunday;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        if (auto* calendar = dialog->findChild<QCalendarWidget*>())
            first = calendar->firstDayOfWeek();
        dialog->close();
    });
    testing_support::await(ui::pickDate(&window, QDate(2026, 12, 17)));
    EXPECT_EQ(first, Qt::Monday);
}

TEST_F(Controls, FolderPickerReadsInRussian)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("clips")));
    l10n::setUiRu(true);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    bool looked = false;
    QTimer::singleShot(0, [&] {
        QFileDialog* d = nullptr;
        testing_support::spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if ((d = qobject_cast<QFileDialog*>(w)) && d->isVisible())
                    return true;
            return false;
        }, 3000);
        ASSERT_TRUE(d);
        QAbstractProxyModel* model = d->proxyModel();
        ASSERT_TRUE(model);
        QModelIndex folder;
        testing_support::spinUntil([&] {
            const QModelIndex root = model->mapFromSource(
                static_cast<QFileSystemModel*>(model->sourceModel())->index(home.path()));
            folder = model->index(0, 0, root);
            return folder.isValid();
        }, 3000);
        ASSERT_TRUE(folder.isValid());
        EXPECT_EQ(model->index(folder.row(), 2, folder.parent()).data().toString(), "Папка");
        const QDateTime modified = QFileInfo(home.filePath(QStringLiteral("clips"))).lastModified();
        EXPECT_EQ(model->index(folder.row(), 3, folder.parent()).data().toString(),
                  QLocale().toString(modified, QLocale::ShortFormat));
        looked = true;
        d->reject();
    });
    testing_support::await(ui::pickFolder(nullptr, QStringLiteral("Папка"), home.path()));
    EXPECT_TRUE(looked);
    QLocale::setDefault(before);
}

} // namespace
