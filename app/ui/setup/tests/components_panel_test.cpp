/*
 * Runs the components panel against a fake checker and installer and reads its rows back through
 * the object names of their parts. A test fills in the fake's answer, holds or releases its gates,
 * acts on the panel, then spins the event loop until the call counter has moved and `checking` is
 * false again. The counter rises when a check starts and `checking` falls when its answer is in,
 * so a wait for a repeated check needs both. The fake belongs to the fixture and so outlives the
 * panels made in the test bodies, which hold a pointer to it.
 */
#include "app/ui/setup/components_panel.h"
#include "testing/ui/looks.h"
#include "app/ui/common/app_style.h"

#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace core;
using namespace doctor;

using testing_support::readFile;
using testing_support::spinUntil;

namespace {

using namespace std::chrono_literals;

// A checker that answers with `answer` once `open` is set, counting its calls.
struct FakeDoctor {
    StatusMap answer;
    // While false, a check stays in a 5 ms polling loop, so a test can look at the panel before
    // the answer is in.
    bool open = true;
    int checks = 0;
    bool installOpen = true;
    // The install reports the numbers 1 to this as its log lines; 0 reports none.
    int installLines = 0;
    int installCode = 0;
    QStringList installed;

    ui::ComponentsPanel::Services services();
};

// The fake's answers are free coroutines: the panel may drop its services while one waits.
QCoro::Task<StatusMap> fakeCheck(FakeDoctor* doctor)
{
    ++doctor->checks;
    while (!doctor->open)
        co_await QCoro::sleepFor(5ms);
    // Read after the gate, so an answer changed while the check waits is the one delivered.
    const StatusMap copy = doctor->answer;
    co_return copy;
}

// The command and the callback come by value: the coroutine's own frame then keeps them alive
// across the wait, where a reference could dangle.
QCoro::Task<int> fakeInstall(FakeDoctor* doctor, QString command, std::function<void(const QString&)> onLine)
{
    // Noted before the gate, so a test can tell that an install has begun while it is still held.
    doctor->installed << command;
    while (!doctor->installOpen)
        co_await QCoro::sleepFor(5ms);
    for (int i = 1; i <= doctor->installLines; ++i)
        onLine(QString::number(i));
    co_return doctor->installCode;
}

ui::ComponentsPanel::Services FakeDoctor::services()
{
    ui::ComponentsPanel::Services s;
    // The capture lives in the lambda object, not in the coroutine frame, so the lambda only hands
    // the pointer on as an argument. If the lambda itself waited, it would read `this` from a
    // closure that may be gone by then.
    s.checkAll = [this] { return fakeCheck(this); };
    s.runInstall = [this](QString command, std::function<void(const QString&)> onLine) {
        return fakeInstall(this, std::move(command), std::move(onLine));
    };
    s.act = [](QString) -> QCoro::Task<bool> { co_return true; };
    return s;
}

// Gives each component a default status, which a row shows as "missing" or "optional". Tests then
// overwrite single entries, as inserting an existing key replaces its value.
StatusMap allMissing()
{
    StatusMap map;
    for (const Component& c : Doctor::components())
        map.insert(c.id, {});
    return map;
}

const QList<ComponentGroup> everyGroup = {ComponentGroup::base, ComponentGroup::capture, ComponentGroup::agent};

class Panel : public ui_testing::EnglishLightTest {
protected:
    // Runs even when an ASSERT ends a test early, so the fake terminal does not leak into the next
    // test.
    void TearDown() override { qunsetenv("CF_TERMINAL"); }

    // `isVisibleTo` asks whether the part would show if the panel did, so the panel's own
    // visibility does not matter. A part the row does not have counts as not shown.
    static bool shown(ui::ComponentsPanel* p, const QString& id, const char* part)
    {
        QWidget* w = p->row(id)->findChild<QWidget*>(part);
        return w && w->isVisibleTo(p);
    }
    // A hidden mark means that the row has no result yet and reads as "pending"; a visible one
    // carries its state in a property.
    static QString mark(ui::ComponentsPanel* p, const QString& id)
    {
        auto* m = p->row(id)->findChild<QLabel*>("mark");
        return m->isVisibleTo(p) ? m->property("state").toString() : QStringLiteral("pending");
    }
    static QString detail(ui::ComponentsPanel* p, const QString& id)
    {
        return p->row(id)->findChild<QLabel*>("detail")->toolTip();
    }
    // Finds push buttons only; the copy button is a QToolButton and has to be looked up by that
    // type.
    static QPushButton* button(ui::ComponentsPanel* p, const QString& id, const char* part)
    {
        return p->row(id)->findChild<QPushButton*>(part);
    }

    QTemporaryDir _tmp;
    FakeDoctor _doctor;
};

TEST_F(Panel, RowsShowTheirStateAndTheirAction)
{
    StatusMap map = allMissing();
    map.insert("ffmpeg", {true, "7.1-full"});
    map.insert("claude", {true, "2.0.1 (Claude Code)"});
    map.insert("lmstudio", {true, "qwen2.5-7b"});
    _doctor.answer = map;
    // Closed before the panel is made, because the panel starts its first check unasked.
    _doctor.open = false;
    StatusMap reported;
    ui::ComponentsPanel panel(everyGroup, [&](const StatusMap& m) { reported = m; }, _doctor.services());
    panel.resize(640, 900);
    panel.show();
    ASSERT_TRUE(spinUntil([&] { return _doctor.checks == 1; }));
    // Until the first check answers: spinners, no actions, "Check again" disabled.
    for (const Component& c : Doctor::components()) {
        EXPECT_EQ(mark(&panel, c.id), "pending") << c.id.toStdString();
        EXPECT_FALSE(shown(&panel, c.id, "install") || shown(&panel, c.id, "signIn") || shown(&panel, c.id, "copy"));
    }
    EXPECT_FALSE(panel.findChild<QPushButton*>("checkAgain")->isEnabled());
    _doctor.open = true;
    ASSERT_TRUE(spinUntil([&] { return !panel.state().checking; }));
    EXPECT_EQ(reported, map);
    EXPECT_TRUE(panel.findChild<QPushButton*>("checkAgain")->isEnabled());

    struct Case {
        const char* id;
        const char* mark;
        QString detail;
        bool copy, install, signIn;
    };
    // Feeds the install column of node and git: with false, these two rows must offer their
    // command for copying but no button that runs it.
    const bool win = false;
    const Case cases[] = {
        {"node", "missing", ui::componentWhy("node"), true, win, false},  // Debian's command: copy only
        {"ffmpeg", "ok", "7.1-full", false, false, false},
        {"git", "optional", ui::componentWhy("git"), true, win, false},
        {"browser", "missing", ui::componentWhy("browser"), false, true, false},
        {"tts", "optional", ui::componentWhy("tts"), false, false, false},
        {"claude", "ok", "2.0.1 (Claude Code)", false, false, true},
        {"codex", "optional", ui::componentWhy("codex"), true, true, false},
        {"lmstudio", "ok", "qwen2.5-7b", false, false, false}, // never "Sign in"
    };
    // A component that was found shows its version in place of the reason it is needed: ffmpeg has
    // "7.1-full", while git, not found, still has its reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(mark(&panel, c.id), c.mark);
        EXPECT_EQ(detail(&panel, c.id), c.detail);
        EXPECT_EQ(shown(&panel, c.id, "copy"), c.copy);
        EXPECT_EQ(shown(&panel, c.id, "install"), c.install);
        EXPECT_EQ(shown(&panel, c.id, "signIn"), c.signIn);
    }
    // The marks are pictures that say the state in words; the buttons name their component.
    const auto markName = [&](const QString& id) { return panel.row(id)->findChild<QLabel*>("mark")->accessibleName(); };
    EXPECT_EQ(markName("ffmpeg"), ui::componentTitle("ffmpeg") + ": installed");
    EXPECT_EQ(markName("node"), ui::componentTitle("node") + ": not found, required");
    EXPECT_EQ(markName("git"), ui::componentTitle("git") + ": not found");
    EXPECT_EQ(button(&panel, "codex", "install")->accessibleName(), "Install " + ui::componentTitle("codex"));
    EXPECT_EQ(panel.row("node")->findChild<QToolButton*>("copy")->toolTip(),
              "Copy the install command: " + ui::componentTitle("node"));
    EXPECT_EQ(button(&panel, "browser", "install")->text(), "Prepare");
    EXPECT_EQ(button(&panel, "codex", "install")->text(), "Install");
    EXPECT_TRUE(shown(&panel, "node", "required"));
    EXPECT_FALSE(shown(&panel, "git", "required"));

    map.insert("lmstudio", {});
    _doctor.answer = map;
    panel.findChild<QPushButton*>("checkAgain")->click();
    ASSERT_TRUE(spinUntil([&] { return _doctor.checks == 2 && !panel.state().checking; }));
    EXPECT_EQ(button(&panel, "lmstudio", "install")->text(), "Download");
    EXPECT_TRUE(shown(&panel, "lmstudio", "install"));
}

TEST_F(Panel, ABusyRowShowsOnlyItsSpinnerAndTheLogKeepsTheNewestLines)
{
    _doctor.answer = allMissing();
    ui::ComponentsPanel panel(everyGroup, {}, _doctor.services());
    panel.show();
    ASSERT_TRUE(spinUntil([&] { return _doctor.checks == 1 && !panel.state().checking; }));
    _doctor.installOpen = false;
    // More lines than the log holds: of 450 the first 50 are dropped, which leaves 51 to 450, so
    // `maxLines` is 400.
    _doctor.installLines = 450;
    button(&panel, "codex", "install")->click();
    // The command is recorded but the gate is still closed, so the row is caught in the middle of
    // its install.
    ASSERT_TRUE(spinUntil([&] { return !_doctor.installed.isEmpty(); }));
    EXPECT_EQ(_doctor.installed, QStringList({Doctor::installCmd(*Doctor::component("codex"))}));
    EXPECT_TRUE(shown(&panel, "codex", "busy"));
    EXPECT_FALSE(shown(&panel, "codex", "install") || shown(&panel, "codex", "copy"));
    EXPECT_TRUE(shown(&panel, "koda", "install")); // the other rows keep their actions
    ui::InstallDialog* dialog = panel.installDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_FALSE(dialog->closeButton()->isVisibleTo(dialog));

    _doctor.installOpen = true;
    // No one asks for this second check: the end of the install starts it.
    ASSERT_TRUE(spinUntil([&] { return _doctor.checks == 2 && !panel.state().checking; }));
    EXPECT_FALSE(panel.state().busy.contains("codex"));
    EXPECT_EQ(dialog->log()->blockCount(), ui::InstallDialog::maxLines);
    EXPECT_EQ(dialog->log()->document()->firstBlock().text(), "51");
    EXPECT_EQ(dialog->log()->document()->lastBlock().text(), "450");
    EXPECT_EQ(dialog->closeButton()->text(), "Done");
    testing_support::saveShot(dialog, "install-dialog-en");
    dialog->closeButton()->click();
    EXPECT_FALSE(dialog->isVisible());

    // A failed install must also be followed by a check, but the dialog's button then says "Close"
    // instead of "Done".
    _doctor.installCode = 3;
    _doctor.installLines = 1;
    button(&panel, "codex", "install")->click();
    ASSERT_TRUE(spinUntil([&] { return _doctor.checks == 3 && !panel.state().checking; }));
    EXPECT_EQ(panel.installDialog()->closeButton()->text(), "Close");
    panel.installDialog()->close();
}

TEST_F(Panel, ReconfiguredPanelKeepsItsResultsAndAGonePanelIgnoresAnswers)
{
    _doctor.answer = allMissing();
    int first = 0;
    int second = 0;
    // On the heap, because the test deletes the panel itself while a check is waiting.
    auto* panel = new ui::ComponentsPanel({ComponentGroup::base, ComponentGroup::capture}, [&](const StatusMap&) { ++first; },
                                          _doctor.services());
    panel->show();
    ASSERT_TRUE(spinUntil([&] { return first == 1; }));
    EXPECT_FALSE(panel->row("claude")->isVisibleTo(panel));
    panel->configure({ComponentGroup::agent}, [&](const StatusMap&) { ++second; });
    // Gives a check that `configure` might have queued the chance to start before the count is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(_doctor.checks, 1); // no check of its own
    EXPECT_TRUE(panel->row("claude")->isVisibleTo(panel));
    EXPECT_FALSE(panel->row("node")->isVisibleTo(panel));
    // The first check answered for all components although only the base and capture rows were on
    // show, so the agent row has its result at once.
    EXPECT_EQ(mark(panel, "claude"), "optional"); // results of the earlier check
    panel->recheck();
    ASSERT_TRUE(spinUntil([&] { return second == 1; }));
    // Reports go to the callback given last; the one it replaced hears nothing more.
    EXPECT_EQ(first, 1);

    _doctor.open = false;
    panel->recheck();
    ASSERT_TRUE(spinUntil([&] { return _doctor.checks == 3; }));
    delete panel;
    _doctor.open = true;
    // 50 ms is about ten polls, time enough for the held check to see the open gate and finish. A
    // report from the deleted panel would raise `second` to 2.
    QCoro::waitFor(QCoro::sleepFor(50ms));
    EXPECT_EQ(second, 1);
}

TEST_F(Panel, SignInOpensTheAgentsCommandInATerminal)
{
    const QString record = _tmp.filePath("terminal.txt");
    // The fake terminal writes each argument on a line of its own, since printf repeats its format
    // until the arguments are used up.
    testing_support::writeFile(_tmp.filePath("term.sh"),
                               "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n", true);
    qputenv("CF_TERMINAL", _tmp.filePath("term.sh").toUtf8());
    StatusMap map = allMissing();
    map.insert("codex", {true, "codex 0.5"});
    _doctor.answer = map;
    ui::ComponentsPanel panel({ComponentGroup::agent}, {}, _doctor.services());
    panel.show();
    ASSERT_TRUE(spinUntil([&] { return !panel.state().checking && _doctor.checks == 1; }));
    button(&panel, "codex", "signIn")->click();
    // The shell creates the file before printf fills it, so its existence alone is not enough.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(record) && !readFile(record).isEmpty(); }));
    // `exec sh` leaves a shell running once the login command has ended, so the terminal does not
    // close with it.
    EXPECT_EQ(QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts),
              QStringList({"-e", "sh", "-c", "codex login; exec sh"}));
}

TEST_F(Panel, ShotPanel)
{
    StatusMap map = allMissing();
    map.insert("node", {true, "v20.19.2"});
    map.insert("ffmpeg", {true, "5.1.6-0+deb12u1"});
    map.insert("git", {true, "git version 2.39.5"});
    map.insert("claude", {true, "2.0.1 (Claude Code)"});
    _doctor.answer = map;
    ui_testing::shootEachLook("components", {640, 820}, [this](QWidget& page, Brightness) {
        auto* panel = new ui::ComponentsPanel(everyGroup, {}, _doctor.services(), &page);
        panel->setGeometry(16, 16, 608, 790);
        page.show();
        // The status map is empty until the first check answers; a picture taken earlier would
        // show only pending rows.
        ASSERT_TRUE(spinUntil([&] { return !panel->state().statuses.isEmpty(); }));
        panel->sync();
    });
}

} // namespace
