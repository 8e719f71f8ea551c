/*
 * Exercises the shared interface kit in a running application: status labels and chips, notices,
 * modal questions, pickers, actions that report their failures, posters and small composite
 * widgets. A modal dialog is driven by scheduling a step first and opening the dialog second, so
 * the step runs from the event loop while the question is still being awaited. Work that finishes
 * later is followed with `await` or `spinUntil`, which keep events flowing. Language, theme,
 * clipboard, picker functions and poster cache are shared by the whole process, so tests set the
 * state they read and several put it back for those that follow.
 */
#include "app/ui/common/action.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/status_chip.h"
#include "testing/ui/looks.h"
#include "testing/ui/plain_text_probe.h"
#include "app/ui/common/widgets.h"

#include "app/core/theme.h"
#include "app/data/database.h"
#include "app/l10n/tr.h"
#include "testing/shots.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <cerrno>
#include <stdexcept>

using namespace core;
using namespace models;

using testing_support::await;
using testing_support::spinUntil;

namespace {

// A window that hosts notices, as the main window does.
struct HostWindow {
    // Owns, through Qt parentage, the widgets a test hangs on it, so those made with `new` need no
    // delete of their own.
    QWidget window;
    HostWindow()
    {
        // The height is part of the contract: the bar's position is checked against 600 below.
        window.resize(800, 600);
        ui::SnackHost::install(&window);
        window.show();
    }
    // Dereferences the lookup unchecked, which holds because the constructor has already installed
    // the host on this very window.
    ui::SnackHost& host() { return *ui::SnackHost::of(&window); }
};

TEST(StatusTable, LabelsAndColoursInBothLanguages)
{
    // Must come before the table is built: the muted and primary colours are read from the current
    // theme, and the expected values would otherwise belong to whichever theme was left behind.
    ui::applyTheme(buildTheme(Brightness::light));
    const QColor muted = ThemeX::current().muted;
    const QColor primary = ThemeX::current().cs.primary;
    struct Row {
        SetStatus status;
        const char* en;
        const char* ru;
        QColor color;
    };
    // Three statuses share this colour, so for stopped, interrupted and limit only the label tells
    // them apart.
    const QColor amber = QColor::fromRgba(0xFFE0A800);
    const Row rows[] = {
        {SetStatus::queued, "Queued", "В очереди", muted},
        {SetStatus::running, "In progress", "Делается", primary},
        {SetStatus::done, "Done", "Готово", QColor::fromRgba(0xFF2FA84F)},
        {SetStatus::failed, "Error", "Ошибка", QColor::fromRgba(0xFFE5484D)},
        {SetStatus::stopped, "Stopped", "Остановлен", amber},
        {SetStatus::interrupted, "Interrupted", "Прерван", amber},
        {SetStatus::limit, "Agent limit", "Лимит агента", amber},
    };
    for (const Row& r : rows) {
        // Each pass sets the language itself and ends in English, so neither the row order nor an
        // earlier test decides which label comes back.
        l10n::setUiRu(false);
        EXPECT_EQ(ui::statusLabel(r.status), QString::fromUtf8(r.en));
        l10n::setUiRu(true);
        EXPECT_EQ(ui::statusLabel(r.status), QString::fromUtf8(r.ru));
        l10n::setUiRu(false);
        EXPECT_EQ(ui::statusColor(r.status), r.color) << r.en;
    }
}

TEST(StatusChip, RingWhileRunningAndLabelOverride)
{
    l10n::setUiRu(false);
    QWidget window;
    auto* chip = new ui::StatusChip(&window);
    window.show();
    chip->sync(SetStatus::running);
    EXPECT_TRUE(chip->spinning());
    EXPECT_EQ(chip->text(), "In progress");
    auto* ring = chip->findChild<ui::Spinner*>();
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isSpinning());
    window.hide(); // animations run only while shown
    EXPECT_FALSE(ring->isSpinning());
    // The second argument takes the place of the status's own label: the chip reads "3 of 4" and
    // not "Done", while the status still stops the ring.
    chip->sync(SetStatus::done, "3 of 4");
    EXPECT_FALSE(chip->spinning());
    EXPECT_EQ(chip->text(), "3 of 4");
}

TEST(Snack, SecondReplacesTheFirstAtOnce)
{
    HostWindow w;
    // A guarded pointer, because replacing a bar may delete it; the later check accepts a deleted
    // bar as well as a hidden one.
    QPointer<QFrame> first;
    ui::snack(&w.window, "first");
    first = w.host().currentBar();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), &w.window);
    EXPECT_LE(first->width(), 560);
    // QRect::bottom() is the last row inside the rectangle, top + height - 1. A bar that ends 16
    // pixels above the edge of a 600 pixel window therefore has its bottom at 583.
    EXPECT_EQ(first->geometry().bottom(), 600 - 16 - 1);
    // A child widget finds its window's host.
    auto* child = new QLabel(&w.window);
    ui::snack(child, "second");
    EXPECT_EQ(w.host().currentText(), "second");
    EXPECT_FALSE(first && first->isVisible());
    // A plain notice replaces the current one and is not put in the queue, so nothing is left
    // waiting.
    EXPECT_EQ(w.host().pending(), 0);
}

TEST(Snack, BareWidgetGetsNothing)
{
    QWidget bare;
    bare.show();
    // A window without a host and a null context are both accepted, and the notice is dropped; no
    // host is created on demand.
    ui::snack(&bare, "nobody");
    ui::snack(nullptr, "nobody");
    EXPECT_EQ(ui::SnackHost::of(&bare), nullptr);
    EXPECT_TRUE(bare.findChildren<QFrame*>("snackBar").isEmpty());
}

TEST(Snack, QueuedNoticesWaitTheirTurnAndTheCloseButton)
{
    HostWindow w;
    // The first notice is given 60000 so that it outlasts every wait in this test: only the click
    // on its close button can bring up the second. The second, with 150, has to go away by itself.
    ui::queueNotice(&w.window, "set one ready", 60000);
    ui::queueNotice(&w.window, "set two ready", 150);
    EXPECT_EQ(w.host().currentText(), "set one ready");
    // The count covers the notices still waiting and leaves out the one on screen.
    EXPECT_EQ(w.host().pending(), 1);
    w.host().currentBar()->findChild<QToolButton*>("snackClose")->click();
    // Polled, since the next notice need not appear within the click itself.
    ASSERT_TRUE(spinUntil([&] { return w.host().currentText() == "set two ready"; }, 2000));
    ASSERT_TRUE(spinUntil([&] { return !w.host().isShowing(); }, 3000));
}

// The dialog of that name showing now, or null.
QDialog* openDialog(const char* name)
{
    // A QDialog is a window even when it has a parent, so it is listed among the top-level
    // widgets. Visibility is checked too, because a dialog answered earlier under the same name
    // may still exist.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == name && d->isVisible())
            return d;
    return nullptr;
}

// Runs `step` on the dialog once it is open.
void withDialog(const char* name, std::function<void(QDialog*)> step)
{
    // Call this before opening the dialog: the zero timer fires on the next turn of the event
    // loop, when the dialog is already up. `step` is copied into the timer, but whatever it
    // captures by reference must live until the dialog is answered. Only the pointer of `name` is
    // kept, so pass a literal.
    QTimer::singleShot(0, [name, step] {
        QDialog* d = openDialog(name);
        // The assertion leaves this lambda alone, not the test: `step` never receives a null
        // dialog, and the failure is still recorded.
        ASSERT_TRUE(d) << name;
        step(d);
    });
}

// Clicks by object name, which does not change with the interface language as the button's text
// does. The name must be that of a button in the dialog.
void press(QDialog* d, const char* button)
{
    d->findChild<QPushButton*>(button)->click();
}

TEST(Confirm, ButtonsEscapeAndDestroyedWindow)
{
    l10n::setUiRu(false);
    QWidget window;
    withDialog("confirmDialog", [](QDialog* d) { press(d, "confirmButton"); });
    EXPECT_TRUE(await(ui::confirm(&window, "Delete?", "Really", "Delete", true)));
    withDialog("confirmDialog", [](QDialog* d) { press(d, "cancelButton"); });
    EXPECT_FALSE(await(ui::confirm(&window, "Delete?", "Really")));
    withDialog("confirmDialog", [](QDialog* d) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent straight to the dialog, so the result does not depend on the window system making
        // it the active window.
        QApplication::sendEvent(d, &escape);
    });
    EXPECT_FALSE(await(ui::confirm(&window, "Delete?", "Really")));

    l10n::setUiRu(true);
    // On the heap, since it is destroyed in the middle of its own question.
    auto* doomed = new QWidget;
    withDialog("confirmDialog", [&](QDialog* d) {
        // With no label passed in, the confirming button falls back to "OK" and the role "filled",
        // while Cancel follows the interface language.
        EXPECT_EQ(d->findChild<QPushButton*>("cancelButton")->text(), QString::fromUtf8("Отмена"));
        EXPECT_EQ(d->findChild<QPushButton*>("confirmButton")->text(), "OK");
        EXPECT_EQ(d->findChild<QPushButton*>("confirmButton")->property("role").toString(), "filled");
        // Deleted while the question is still awaited: the coroutine has to finish without its
        // dialog and answer false, as a cancel does.
        delete doomed; // the dialog goes with its window
    });
    EXPECT_FALSE(await(ui::confirm(doomed, "T", "x")));
    l10n::setUiRu(false);
}

// A question starts on the button Enter presses, which is the one drawn as the default: the
// confirming button (red or not), or Cancel, drawn tonal, where confirming destroys.
TEST(Confirm, EnterPressesTheButtonDrawnAsTheDefault)
{
    l10n::setUiRu(false);
    ui::applyTheme(buildTheme(Brightness::light)); // the program's keyboard aids
    QWidget window;
    struct Case {
        bool danger;
        ui::EnterPresses enter;
        // The object name of the button that must hold the focus when the dialog opens.
        const char* startsOn;
        const char* cancelRole;
        const char* confirmRole;
        // What the question returns once Enter has been pressed on that button.
        bool answer;
    };
    // The two settings act independently: `danger` decides the confirming button's role, `enter`
    // decides the starting button and Cancel's role. For {true, cancel} that gives a "danger"
    // confirm beside a "tonal" Cancel that has the focus, and Enter answers false.
    for (const Case& c : {Case{false, ui::EnterPresses::confirm, "confirmButton", "text", "filled", true},
                          Case{true, ui::EnterPresses::confirm, "confirmButton", "text", "danger", true}, // Quit
                          Case{true, ui::EnterPresses::cancel, "cancelButton", "tonal", "danger", false}, // Delete
                          Case{false, ui::EnterPresses::cancel, "cancelButton", "tonal", "filled", false}}) { // Close the tab
        withDialog("confirmDialog", [c](QDialog* d) {
            auto* start = d->findChild<QPushButton*>(c.startsOn);
            EXPECT_EQ(d->focusWidget(), start) << c.startsOn;
            EXPECT_TRUE(start->isDefault());
            EXPECT_EQ(d->findChild<QPushButton*>("cancelButton")->property("role").toString(), c.cancelRole);
            EXPECT_EQ(d->findChild<QPushButton*>("confirmButton")->property("role").toString(), c.confirmRole);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            // The key goes to whatever holds the focus and not to the expected button, so a dialog
            // that starts on the wrong one also gives the wrong answer.
            QApplication::sendEvent(d->focusWidget(), &enter);
        });
        EXPECT_EQ(await(ui::confirm(&window, "Sure?", "Really", "Go", c.danger, c.enter)), c.answer) << c.startsOn;
    }
}

// Project text in the kit's elements, notices, questions and tooltips shows as the
// characters it holds; a label left to guess (QLabel's own default) is what the probe
// catches.
TEST(PlainText, TheKitShowsProjectTextAsTyped)
{
    l10n::setUiRu(false);
    ui::applyTheme(buildTheme(Brightness::light)); // installs the plain tooltips
    QTemporaryDir tmp;
    const QString picture = ui_testing::hostilePicture(tmp.path());
    const auto text = [&](const char* field) { return ui_testing::hostileText(QString::fromLatin1(field), picture); };
    HostWindow host;
    auto* column = new QVBoxLayout(&host.window);
    auto* empty = new ui::EmptyState(&host.window);
    empty->sync(QStringLiteral("movie"), text("empty title"), text("empty text"));
    auto* copy = new ui::CopyBlock(&host.window);
    copy->sync(text("copy label"), text("copy text"));
    auto* row = new ui::SwitchRow(&host.window);
    row->sync(text("switch"), text("switch subtitle"), true);
    auto* tile = new ui::ExpandableTile(new QWidget, &host.window);
    tile->setSubtitle(text("tile subtitle"));
    auto* chip = new ui::StatusChip(&host.window);
    chip->sync(SetStatus::done, text("chip"));
    auto* button = new QPushButton(QStringLiteral("Open"), &host.window);
    button->setToolTip(text("folder"));
    // The element type is spelled out because a braced list of different widget pointers has no
    // common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{new ui::SectionTitle(text("caption"), nullptr, &host.window), empty,
                                                      copy, row, tile, chip, button})
        column->addWidget(w);
    ui::snack(&host.window, text("notice"));
    // Gives the layout and the notice a turn of the event loop before the probe looks at them.
    QApplication::processEvents();
    ui_testing::PlainTextProbe probe = ui_testing::probePlainText(&host.window);
    EXPECT_EQ(probe.rich, QStringList());
    // The count keeps the check above honest: a probe that found no text would report no rich text
    // either.
    EXPECT_EQ(probe.shown.size(), 12) << probe.shown.join(u'\n').toStdString();

    withDialog("confirmDialog", [&](QDialog* d) {
        const ui_testing::PlainTextProbe asked = ui_testing::probePlainText(d);
        EXPECT_EQ(asked.shown.size(), 2);
        EXPECT_EQ(asked.rich, QStringList());
        press(d, "cancelButton");
    });
    EXPECT_FALSE(await(ui::confirm(&host.window, text("question"), text("explanation"))));

    // The counter-check: a label left in its default text format must be the one entry the probe
    // reports, which shows that the empty lists above mean something.
    auto* guessing = new QLabel(text("guessing"), &host.window);
    column->addWidget(guessing);
    QApplication::processEvents();
    probe = ui_testing::probePlainText(&host.window);
    EXPECT_EQ(probe.rich.size(), 1);
    EXPECT_GE(guessing->sizeHint().height(), 900); // QLabel's own guess read the picture
}

TEST(AskText, AnswersAsTypedOrNothing)
{
    QWidget window;
    // Schedules the typing and the button press, then asks the question, in that order. `typed`
    // and `button` are captured by value because the step runs later, from the event loop.
    const auto answer = [&](const QString& typed, const char* button) {
        withDialog("askTextDialog", [typed, button](QDialog* d) {
            auto* field = d->findChild<QPlainTextEdit*>("askTextField");
            EXPECT_EQ(field->accessibleName(), "Revise"); // the title says what the field is for
            EXPECT_EQ(field->placeholderText(), "What to change");
            EXPECT_TRUE(field->toPlainText().isEmpty());
            field->setPlainText(typed);
            press(d, button);
        });
        return await(ui::askText(&window, "Revise", "What to change", "Send"));
    };
    // Confirming without typing is still an answer, an optional holding an empty string; only
    // cancelling or rejecting gives no value.
    EXPECT_EQ(answer("", "confirmButton"), std::optional<QString>(QString()));
    // Surrounding spaces are returned untouched, so a caller that wants trimmed text has to trim
    // it.
    EXPECT_EQ(answer("  x ", "confirmButton"), std::optional<QString>("  x "));
    EXPECT_EQ(answer("text", "cancelButton"), std::nullopt);
    withDialog("askTextDialog", [](QDialog* d) { d->reject(); });
    EXPECT_EQ(await(ui::askText(&window, "Revise", "What to change", "Send")), std::nullopt);
}

TEST(Pickers, TimeAndDateDialogsAnswerOrGiveNothing)
{
    ui::applyTheme(buildTheme(Brightness::light));
    QWidget window;
    withDialog("timeDialog", [](QDialog* d) {
        auto* edit = d->findChild<QTimeEdit*>("timeEdit");
        EXPECT_EQ(edit->time(), QTime(18, 0)); // an invalid start opens at 18:00
        edit->setTime(QTime(7, 45));
        testing_support::saveShot(d, "picker-time");
        press(d, "confirmButton");
    });
    EXPECT_EQ(await(ui::pickTime(&window, QTime())), std::optional<QTime>(QTime(7, 45)));
    withDialog("timeDialog", [](QDialog* d) { press(d, "cancelButton"); });
    EXPECT_EQ(await(ui::pickTime(&window, QTime(9, 0))), std::nullopt);

    // Read once, so the limits and the expected answers stay consistent if midnight passes during
    // the test.
    const QDate today = QDate::currentDate();
    withDialog("dateDialog", [&](QDialog* d) {
        auto* calendar = d->findChild<QCalendarWidget*>("calendar");
        EXPECT_EQ(calendar->selectedDate(), today.addDays(3));
        testing_support::saveShot(d, "picker-date");
        calendar->setSelectedDate(today.addDays(90)); // held to the last day
        press(d, "confirmButton");
    });
    // The calendar opens on day 3 of a range from day 0 to day 60. Selecting day 90 falls outside
    // it, and the answer is day 60.
    EXPECT_EQ(await(ui::pickDate(&window, today.addDays(3), today, today.addDays(60))),
              std::optional<QDate>(today.addDays(60)));
    withDialog("dateDialog", [](QDialog* d) { d->reject(); });
    EXPECT_EQ(await(ui::pickDate(&window, today)), std::nullopt);
    // Clears the application-wide style sheet, which would otherwise carry over to the tests that
    // follow.
    qApp->setStyleSheet({});
}

TEST(Pickers, ReplacedPickersAnswerWithoutADialog)
{
    QWidget window;
    // Replaces the function behind `pickTime` for the whole process. The coroutine lambda captures
    // nothing on purpose-free grounds: captures live in the lambda object, not in the coroutine's
    // frame, while parameters are copied into the frame.
    ui::pickers().time = [](QWidget*, QTime initial) -> QCoro::Task<std::optional<QTime>> {
        co_return initial.addSecs(3600);
    };
    ui::pickers().folder = [](QWidget*, QString, QString start) -> QCoro::Task<std::optional<QString>> {
        co_return start + "/chosen";
    };
    // The replacement adds 3600 seconds, so 18:00 comes back as 19:00, which no untouched dialog
    // would answer by itself.
    EXPECT_EQ(await(ui::pickTime(&window, QTime(18, 0))), std::optional<QTime>(QTime(19, 0)));
    EXPECT_EQ(await(ui::pickFolder(&window, "Open", "/tmp")), std::optional<QString>("/tmp/chosen"));
    // Needed because the replacements are global: later callers in this process would get these
    // canned answers in place of dialogs.
    ui::pickers() = ui::Pickers::standard();
}

TEST(CopyText, NoticeOnlyWhileTheContextLives)
{
    l10n::setUiRu(false);
    HostWindow w;
    auto* button = new QPushButton(&w.window);
    await(ui::copyText(button, "first copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first copy");
    EXPECT_EQ(w.host().currentText(), "Copied");
    // Clears the first notice, so that a bar showing at the end could only come from the second
    // copy.
    w.host().hideCurrent();

    auto* doomed = new QPushButton(&w.window);
    // The task is created while the button lives and awaited after it is gone. The text must still
    // reach the clipboard; only the notice depends on the context.
    auto pending = ui::copyText(doomed, "second copy");
    delete doomed;
    await(std::move(pending));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "second copy");
    EXPECT_FALSE(w.host().isShowing());
}

TEST(RunAction, FailureBecomesANoticeWhileTheContextLives)
{
    HostWindow w;
    auto* screen = new QWidget(&w.window);
    // The exception does not escape: `runAction` turns its message into the notice and reports the
    // failure by returning false.
    EXPECT_FALSE(ui::runAction(screen, [] { throw std::runtime_error("disk full"); }, "save"));
    EXPECT_EQ(w.host().currentText(), "disk full");
    EXPECT_TRUE(ui::runAction(screen, [] {}, "save"));
    // A store that ran out of space reads as a full disk, in the interface language.
    w.host().hideCurrent();
    ui::runAction(screen, [] { throw data::DbError(QStringLiteral("database or disk is full"), 13); }, "save");
    EXPECT_EQ(w.host().currentText(), "Could not save the changes: the disk is full");
    testing_support::saveShot(&w.window, QStringLiteral("snack-disk-full-en"));
    l10n::setUiRu(true);
    ui::applyTheme(buildTheme(Brightness::dark));
    w.host().hideCurrent();
    // Reaches the same notice by another route: the message speaks only of an I/O error, but the
    // exception also carries ENOSPC, the system's code for no space left on the device.
    ui::runAction(screen, [] { throw data::DbError(QStringLiteral("disk I/O error"), 10 | (3 << 8), ENOSPC); }, "save");
    EXPECT_EQ(w.host().currentText(), QStringLiteral("Не удалось сохранить изменения: на диске нет места"));
    testing_support::saveShot(&w.window, QStringLiteral("snack-disk-full-ru-dark"));
    // Language and theme go back before the next part, and the bar is hidden so that a later
    // notice cannot be mistaken for this one.
    l10n::setUiRu(false);
    ui::applyTheme(buildTheme(Brightness::light));
    w.host().hideCurrent();

    // Fails about 10 ms after it starts, when `runAction` has long returned, so the error can only
    // arrive through the task. It captures nothing, and the timer lives in the coroutine's frame
    // across the wait.
    auto later = []() -> QCoro::Task<void> {
        QTimer t;
        t.start(10);
        co_await t;
        throw std::runtime_error("later failure");
    };
    ui::runAction(screen, later(), "later");
    ASSERT_TRUE(spinUntil([&] { return w.host().currentText() == "later failure"; }, 2000));
    w.host().hideCurrent();
    ui::runAction(screen, later(), "later");
    // No event loop runs between the start and this delete, so the timer cannot fire first: the
    // failure always finds its context gone.
    delete screen;
    // The condition is never true, so this spins for the full 100 ms, enough for the 10 ms timer
    // to fire and the exception to be thrown.
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(w.host().isShowing());
}

// Posters are the images of a set: the pictures are made in a set's folder.
class Posters : public ::testing::Test {
protected:
    QString inSet(const QString& name) const { return QDir(_set).filePath(name); }
    // Writes a single-colour JPEG and returns its path. It goes into the set's folder unless
    // `folder` names another place, which is how a picture outside the set is made.
    QString picture(const QString& name, QSize size = {320, 180}, const QString& folder = {})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        const QString path = folder.isEmpty() ? inSet(name) : QDir(folder).filePath(name);
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(image.save(path, "JPG"));
        return path;
    }
    // Declared before `_set`, whose initializer uses its path; members are initialized in
    // declaration order. The directory is removed together with the fixture.
    QTemporaryDir _tmp;
    QString _set = testing_support::setFolderIn(_tmp.path());
};

TEST_F(Posters, StampsFollowTheFile)
{
    const QString path = picture("a.jpg");
    const auto a = ui::StampedFileImage::of(path);
    // A file that exists has a non-zero stamp; zero is what a missing file gets further down.
    EXPECT_NE(a.stamp, 0);
    EXPECT_EQ(a, ui::StampedFileImage::of(path));
    // Equal keys must hash alike, or a hash lookup would miss a picture already stored.
    EXPECT_EQ(qHash(a), qHash(ui::StampedFileImage::of(path)));
    // Moves the modification time to a fixed moment in the past, so the change shows without
    // waiting for the clock to tick.
    ASSERT_EQ(QProcess::execute("touch", {"-d", "2020-01-02 03:04:05", path}), 0);
    const auto touched = ui::StampedFileImage::of(path);
    EXPECT_NE(touched, a);
    {
        // The inner scope closes the file before the next `touch`. Buffered data written after it
        // would move the modification time again and spoil the comparison of equal times.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("x");
    }
    ASSERT_EQ(QProcess::execute("touch", {"-d", "2020-01-02 03:04:05", path}), 0);
    EXPECT_NE(ui::StampedFileImage::of(path), touched); // same time, another size

    const QString missing = inSet("later.jpg");
    const auto before = ui::StampedFileImage::of(missing);
    EXPECT_EQ(before.stamp, 0);
    picture("later.jpg");
    // The path is the same before and after, so only the stamp can tell that the picture has
    // appeared.
    EXPECT_NE(ui::StampedFileImage::of(missing), before);
}

TEST_F(Posters, SourceKinds)
{
    EXPECT_TRUE(ui::posterImage("https://example.org/p.jpg").isNetwork());
    EXPECT_TRUE(ui::posterImage("http://127.0.0.1/p.jpg").isNetwork());
    // A drive letter followed by a colon looks like a URL scheme, yet this has to be taken as a
    // file, with its backslashes kept as they are.
    const auto windows = ui::posterImage("C:\\sets\\poster.jpg");
    EXPECT_FALSE(windows.isNetwork());
    ASSERT_TRUE(windows.file);
    EXPECT_EQ(windows.file->path, "C:\\sets\\poster.jpg");
    EXPECT_FALSE(ui::posterImage("").file);
}

TEST_F(Posters, DecodedNarrowAndSharedThroughTheCache)
{
    const QString path = picture("wide.jpg", {1920, 1080});
    const QImage image = await(ui::PosterCache::instance().load(ui::posterImage(path)));
    // Decoded at 240 pixels wide with the proportions kept: 1920 / 8 = 240 and 1080 / 8 = 135.
    EXPECT_EQ(image.size(), QSize(240, 135));
    // The key is built afresh from the path, so the hit shows that entries are found by value and
    // not by the object used for loading.
    EXPECT_FALSE(ui::PosterCache::instance().cached(ui::posterImage(path)).isNull());
}

// A stored poster path outside any set, or a link in the set to a picture elsewhere, is not read.
TEST_F(Posters, OnlyAnImageOfASetIsDecoded)
{
    EXPECT_FALSE(ui::PosterCache::decodeFile(picture("inside.jpg")).isNull());
    const QString outside = picture("outside.jpg", {320, 180}, _tmp.path());
    EXPECT_TRUE(ui::PosterCache::decodeFile(outside).isNull());
    // The link's own path lies inside the set and only its target does not, so comparing the path
    // as written would let it through.
    ASSERT_TRUE(QFile::link(outside, inSet("linked.jpg")));
    EXPECT_TRUE(ui::PosterCache::decodeFile(inSet("linked.jpg")).isNull());
    // In the right folder and with the right extension, but not decodable: the result is a null
    // image, as for a refused path.
    testing_support::writeFile(inSet("text.jpg"), "not a picture");
    EXPECT_TRUE(ui::PosterCache::decodeFile(inSet("text.jpg")).isNull());
}

// Held, as start-up holds it until the first frame: a file waits, then decodes on release.
TEST_F(Posters, AHeldCacheDecodesOnRelease)
{
    const QString path = picture("held.jpg", {640, 360});
    ui::PosterCache& cache = ui::PosterCache::instance();
    // The cache is one shared instance, so each hold needs its release; otherwise loads in later
    // tests would go on waiting.
    cache.hold();
    bool done = false;
    QImage image;
    const auto body = [&]() -> QCoro::Task<void> { // named: it outlives the wait
        image = co_await cache.load(ui::posterImage(path));
        done = true;
    };
    QCoro::Task<void> waiting = body();
    // Here the timeout is the expected outcome: 300 ms of running events must not complete the
    // load.
    EXPECT_FALSE(spinUntil([&] { return done; }, 300));
    cache.release();
    await(std::move(waiting));
    EXPECT_EQ(image.size(), QSize(240, 135));
}

TEST_F(Posters, BoxShowsThePictureOrTheFilmStrip)
{
    const QString good = picture("good.jpg");
    const QString broken = inSet("broken.jpg");
    testing_support::writeFile(broken, "not a picture");
    ui::PosterBox box;
    box.sync(good, false, 160);
    // The size follows from the width and the orientation at 16:9. Lying, 160 wide gives 160 * 9 /
    // 16 = 90 high; upright, 90 wide gives 90 * 16 / 9 = 160 high.
    EXPECT_EQ(box.size(), QSize(160, 90));
    // Loading is asynchronous, so `showsPicture` says nothing final until it has ended.
    ASSERT_TRUE(spinUntil([&] { return !box.loading(); }, 5000));
    EXPECT_TRUE(box.showsPicture());
    // The same box is reused, so the good picture shown before must not remain when the new file
    // fails to decode.
    box.sync(broken, true, 90);
    EXPECT_EQ(box.size(), QSize(90, 160));
    ASSERT_TRUE(spinUntil([&] { return !box.loading(); }, 5000));
    EXPECT_FALSE(box.showsPicture());
    box.sync("", false, 160);
    EXPECT_FALSE(box.showsPicture());
}

TEST(CopyBlock, BlankTakesNoSpace)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* block = new ui::CopyBlock(&window);
    layout->addWidget(block);
    block->sync("Description", "  \n \n ");
    // Shown before the check, because a child of a hidden window is never visible and the next
    // expectation would then prove nothing.
    window.show();
    EXPECT_FALSE(block->isVisible());
    // The empty size hint matters besides being hidden: the block asks its layout for no room at
    // all.
    EXPECT_EQ(block->sizeHint(), QSize(0, 0));
    block->sync("Description", "Some text");
    EXPECT_TRUE(block->isVisible());
    EXPECT_GT(block->sizeHint().height(), 0);
    // Without a tooltip of its own the button's text is built from the label; the last argument
    // below replaces it whole.
    EXPECT_EQ(block->copyButton()->toolTip(), "Copy: Description");
    block->sync("Description", "Some text", 6, "Copy the description");
    EXPECT_EQ(block->copyButton()->toolTip(), "Copy the description");
}

TEST(Widgets, SegmentsAndSwitchRowReportTheUsersChoice)
{
    ui::SegmentedButton segments;
    segments.sync({"System", "Light", "Dark"}, 1);
    // Not a valid index, so a signal that never came cannot pass for a choice.
    int picked = -1;
    QObject::connect(&segments, &ui::SegmentedButton::selected, [&](int i) { picked = i; });
    // Clicks a segment other than the selected one, index 1, so that the click is a real change to
    // report.
    segments.segment(2)->click();
    EXPECT_EQ(picked, 2);
    EXPECT_EQ(segments.current(), 2);
    ui::SwitchRow row;
    bool on = false;
    QObject::connect(&row, &ui::SwitchRow::toggled, [&](bool v) { on = v; });
    row.sync("Auto upload", "", false);
    row.control()->click();
    EXPECT_TRUE(on);
}

// The kit side by side, for looking at.
TEST(Shot, KitGallery)
{
    // Makes pictures for a person to look at and asserts nothing about the widgets, so it is
    // skipped unless shots are asked for.
    if (!testing_support::shotsWanted())
        GTEST_SKIP() << "CF_SHOT_DIR not set";
    // The page is filled from scratch on each call. Widgets made here without a parent are adopted
    // by the page once they are in its layouts.
    ui_testing::shootEachLook("kit", {760, 620}, [](QWidget& page, Brightness) {
        ui::SnackHost::install(&page);
        auto* column = new QVBoxLayout(&page);
        column->addWidget(new ui::SectionTitle(l10n::tr("Статусы", "Statuses"), new QLabel("trailing")));
        auto* chips = new QHBoxLayout;
        // Relies on the statuses being numbered without gaps from 0 to `limit`; one added after
        // `limit` would be missing from the gallery.
        for (int s = 0; s <= int(SetStatus::limit); ++s) {
            auto* chip = new ui::StatusChip;
            chip->sync(SetStatus(s));
            chips->addWidget(chip);
        }
        column->addLayout(chips);
        auto* posters = new QHBoxLayout;
        auto* empty = new ui::PosterBox;
        empty->sync("", false, 160);
        auto* vertical = new ui::PosterBox;
        vertical->sync("", true, 60);
        posters->addWidget(empty);
        posters->addWidget(vertical);
        auto* dot = new ui::ColorDot(QColor::fromRgba(0xFF1E88E5), 12);
        posters->addWidget(dot);
        auto* filter = new ui::FilterChip;
        filter->sync("English", true);
        posters->addWidget(filter);
        auto* segments = new ui::SegmentedButton;
        segments->sync({l10n::tr("Система", "System"), l10n::tr("Светлая", "Light"), l10n::tr("Тёмная", "Dark")}, 1);
        posters->addWidget(segments);
        posters->addStretch(1);
        column->addLayout(posters);
        auto* block = new ui::CopyBlock;
        block->sync(l10n::tr("Описание", "Description"), "A two line text\nto copy");
        column->addWidget(block);
        auto* row = new ui::SwitchRow;
        row->sync(l10n::tr("Автозагрузка", "Auto upload"), l10n::tr("После готовности", "When a set is ready"), true);
        column->addWidget(row);
        auto* tileBody = new QLabel("Body of the tile");
        auto* tile = new ui::ExpandableTile(tileBody);
        tile->sync(l10n::tr("Подробнее", "Details"), true);
        column->addWidget(tile);
        auto* emptyState = new ui::EmptyState;
        emptyState->sync("terminal", l10n::tr("Журнал пуст", "The log is empty"), l10n::tr("Пояснение", "An explanation"),
                         l10n::tr("Действие", "Action"));
        // The stretch gives this element the height left over by the rows above.
        column->addWidget(emptyState, 1);
        page.show();
        ui::snack(&page, l10n::tr("Скопировано", "Copied"));
        // Spins for the full 50 ms, so the layout and the notice have settled by the time the page
        // is handed back.
        spinUntil([] { return false; }, 50);
    });
}

} // namespace
