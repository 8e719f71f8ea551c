// The export dialog: its number fields, the clamped range and the shorts cap, the size
// notes, a run that throws, and (in the ctest entry app_ui_editing_export_run) real ffmpeg
// exports of lavfi clips through the render queue.
#include "app/core/shell_env.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/render/render_queue.h"
#include "app/ui/common/accessible_names.h"
#include "testing/ui/looks.h"
#include "testing/ui/named_controls.h"
#include "app/ui/common/widgets.h"
#include "app/ui/editing/export_dialog.h"
#include "testing/ui/dialog_driver.h"
#include "testing/keys.h"
#include "testing/shots.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

using namespace core;
using namespace models;
using namespace promo;

using testing_support::spinUntil;
using testing_support::writeFile;

namespace export_dialog_test {

// A lavfi clip; with `noise` the encoder has to spend its rate.
bool makeExportClip(const QString& path, int seconds, const QString& size, bool noise = false, int rate = 25)
{
    // ffmpeg does not create missing folders, so the clip's folder is made before the command
    // runs.
    QDir().mkpath(QFileInfo(path).path());
    // With `noise`, random grain that changes from frame to frame is laid over the test picture. A
    // plain testsrc2 picture compresses so well that a size limit would hardly be tested by it.
    const QString source = QStringLiteral("testsrc2=duration=%1:size=%2:rate=%3").arg(seconds).arg(size).arg(rate) +
                           (noise ? QStringLiteral(",noise=alls=40:allf=t") : QString());
    // The call blocks until ffmpeg ends. A crash or a missing program gives a negative value, so
    // comparing with 0 turns every kind of failure into false, and callers must assert the result.
    return QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-f", "lavfi", "-i",
                                        QStringLiteral("sine=duration=%1").arg(seconds), "-shortest", "-pix_fmt",
                                        "yuv420p", path}) == 0;
}

// Returns a copy, so the caller can keep it after the list is gone. An unknown key gives a
// default-constructed spec instead of a failure, so a mistyped key shows up only in the later
// checks.
ExportSpec preset(const QString& key)
{
    for (const ExportSpec& s : exportPresets(false))
        if (s.key == key)
            return s;
    return {};
}

// The dialog as it looks in each language and theme, switched live: <name>-<theme>-<lang>.
void shootDialog(QWidget* dialog, const QString& name)
{
    // Four pictures are saved for each name. Language and theme are set first, then the change is
    // announced and the events are processed, so that the dialog has redrawn itself before the
    // shot is taken.
    for (const bool ru : {false, true})
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            l10n::setUiRu(ru);
            ui::applyTheme(buildTheme(b));
            ui::announceLanguageChange();
            QApplication::processEvents();
            testing_support::saveShot(dialog, QStringLiteral("%1-%2-%3").arg(name, b == Brightness::dark ? "dark" : "light",
                                                                             ru ? "ru" : "en"));
        }
    // English and light are set at the end whatever the caller had before. Tests that switch to
    // Russian and then call this need no reset of their own, and checks placed after it must
    // expect English texts.
    l10n::setUiRu(false);
    ui::applyTheme(buildTheme(Brightness::light));
    ui::announceLanguageChange();
}

// Asks for fields of the first video stream. `csv=p=0` leaves out the section name, so width and
// height come back as bare text such as "1280,720". If ffprobe fails or prints nothing the result
// is empty, which matches none of the expected values.
QString probe(const QString& path, const QString& entries)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of", "csv=p=0", path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Reads the length of the whole container rather than of one stream. Unreadable output becomes 0,
// which is far outside the tolerance of the callers' checks.
double probedDuration(const QString& path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble();
}

// Holds one project with one set in a temporary folder, and at most one dialog at a time. Tests
// build a record, open a dialog on it, work its controls by object name, and read the outcome from
// the labels and from `state()`.
class ExportDialogTest : public ui_testing::EnglishLightTest {
protected:
    void SetUp() override
    {
        EnglishLightTest::SetUp();
        project = _tmp.filePath("product");
        QDir().mkpath(project);
        setDir = testing_support::saveNewSet(project, "s1").dir;
        QDir().mkpath(setDir);
    }
    void TearDown() override
    {
        // The dialog goes before the project stores are closed, so no dialog is alive over a
        // closed store. Deleting null is harmless, which covers tests that never opened one.
        delete dialog;
        QApplication::processEvents();
        data::ProjectStore::closeAll();
    }
    // Only fills in the structure; nothing is written to the store or to disk. The duration is
    // what the record claims, so a test can have a 3000 s video without a real file. The vid
    // "main" is the first part of the export names, as in main-telegram.mp4.
    SetVideo record(double duration, VideoKind kind = VideoKind::main, const QString& file = QStringLiteral("video/main.mp4"))
    {
        SetVideo v;
        v.setId = "s1";
        v.vid = "main";
        v.kind = kind;
        v.file = file;
        v.duration = duration;
        v.title = "The whole tour";
        return v;
    }
    // Replaces the dialog of an earlier call, so pointers to its controls must not be kept across
    // calls. It returns only after the probe is over, or after 20 s, so tests that need a probe
    // still under way must build the dialog themselves.
    editing_detail::ExportDialog* open(const SetVideo& v)
    {
        delete dialog;
        dialog = new editing_detail::ExportDialog(project, v);
        // The fixture owns the dialog and deletes it. If closing also deleted it, the pointer
        // would dangle and the next `delete dialog` would free it twice.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->show();
        QApplication::processEvents();
        // The probe answers (or fails) first.
        spinUntil([&] { return !dialog->state().probing; }, 20000);
        return dialog;
    }
    // The name is the preset's key after "exportPreset_". The lookup is not checked, so a key
    // without a chip crashes the test here.
    void choose(const char* preset)
    {
        dialog->findChild<QPushButton*>(QStringLiteral("exportPreset_") + preset)->click();
        QApplication::processEvents();
    }
    // `setText` does not emit `textEdited`, which Qt sends only for edits by the user. The signal
    // is therefore emitted by hand, so that whatever listens for typing reacts as it would to a
    // keyboard.
    void type(const char* field, const QString& text)
    {
        auto* e = dialog->findChild<QLineEdit*>(QString::fromLatin1(field));
        e->setText(text);
        Q_EMIT e->textEdited(text);
        QApplication::processEvents();
    }
    QString text(const char* name) const { return dialog->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    // Asks whether the control would show if the dialog were shown. The answer depends on the
    // control and its parents inside the dialog, not on whether the dialog window itself is on
    // screen.
    bool shown(const char* name) const { return dialog->findChild<QWidget*>(QString::fromLatin1(name))->isVisibleTo(dialog); }
    QPushButton* exportButton() const { return dialog->findChild<QPushButton*>("exportStart"); }
    // Ends on success and on failure alike, so the caller has to check which one it got. The
    // ASSERT returns only from this helper, and a test goes on after a timeout. An outcome left
    // standing from an earlier run would end the wait at once.
    void runAndWait(int ms = 180000)
    {
        exportButton()->click();
        ASSERT_TRUE(spinUntil([&] { return dialog->state().done || dialog->state().error; }, ms));
    }

    QString project;
    QString setDir;
    editing_detail::ExportDialog* dialog = nullptr;
};

TEST(ExportNumbers, CommaIsTheDecimalPointAndUnreadableIsZero)
{
    EXPECT_EQ(editing_detail::exportNumber("12,5"), 12.5);
    EXPECT_EQ(editing_detail::exportNumber(" 7 "), 7);
    EXPECT_EQ(editing_detail::exportNumber(""), 0);
    EXPECT_EQ(editing_detail::exportNumber("ten"), 0);
    EXPECT_EQ(editing_detail::exportNumberText(0), "0");
    EXPECT_EQ(editing_detail::exportNumberText(60), "60");
    EXPECT_EQ(editing_detail::exportNumberText(12.5), "12.5");
    EXPECT_EQ(targetVideoKbps(160, 1, 10), 634);
    // These two calls use the lengths of the Telegram check further down: 50 MB over 600 s leaves
    // 534 kbit/s for the picture, while over 3000 s the result is 0, the answer for a size that
    // cannot be met.
    EXPECT_EQ(targetVideoKbps(128, 50, 600), 534);
    EXPECT_EQ(targetVideoKbps(128, 50, 3000), 0);
}

TEST(ExportRange, TheRangeIsClampedAndShortsEndSixtySecondsAfterTheirStart)
{
    // The specs are kept in locals because the table below holds pointers to them.
    const ExportSpec shorts = preset("shorts");
    const ExportSpec youtube = preset("youtube");
    const struct {
        const ExportSpec* spec;
        const char *from, *to;
        double duration;
        double wantFrom, wantTo, length;
    } cases[] = {
        {&youtube, "-5", "0", 10, 0, 0, 10},    // from below 0 exports the whole clip
        {&youtube, "15", "0", 10, 10, 0, 0},    // past the end: nothing left
        {&youtube, "2", "40", 10, 2, 10, 8},    // to past the end
        {&shorts, "0", "0", 90, 0, 60, 60},     // to 0: the first 60 s
        {&shorts, "10", "0", 90, 10, 70, 60},   // 60 s from the start
        {&shorts, "0", "0", 45, 0, 45, 45},     // a short source runs to its end
        {&shorts, "0", "30", 90, 0, 30, 30},    // a shorter range stays
    };
    for (const auto& c : cases) {
        // The field texts go in unparsed, as a user would type them. For example, shorts with "10"
        // and "0" on a 90 s source end at 10 + 60 = 70, while on a 45 s source the end stops at
        // 45.
        const ExportSpec f = editing_detail::finalExportSpec(*c.spec, c.from, c.to, "0", c.duration);
        EXPECT_EQ(f.from, c.wantFrom) << c.from << " " << c.to;
        EXPECT_EQ(f.to, c.wantTo) << c.from << " " << c.to;
        // The duration is passed again because a `to` of 0 stands for the end of the source. From
        // 0 to 0 of 10 s is therefore 10 s long, while from 10 to 0 has nothing left and gives 0.
        EXPECT_EQ(f.lengthOf(c.duration), c.length) << c.from << " " << c.to;
    }
}

TEST_F(ExportDialogTest, ShortsWritesZeroPastTheEndAndTheLimitNoteStopsExport)
{
    // The file exists, so export is possible, but it is no video and the probe finds nothing in
    // it. The length then comes from the record and the frame size from the preset.
    writeFile(setDir + "/video/main.mp4", "not probed");
    open(record(45));
    EXPECT_EQ(dialog->state().spec.key, "youtube");
    EXPECT_EQ(text("exportLength"), "Length 0:45, frame 1920×1080");
    choose("shorts");
    // 45 s is below the 60 s cap, so the field may stay 0, "up to the end", and no note is needed.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("exportTo")->text(), "0");
    EXPECT_FALSE(shown("exportShortsNote"));
    open(record(90));
    choose("shorts");
    // 90 s is over the cap, so picking the preset writes the real end, 60, into the field.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("exportTo")->text(), "60");
    // Putting 0 back no longer reaches the end of the source: the length stays 1:00 and the note
    // tells the user about the cut.
    type("exportTo", "0");
    EXPECT_TRUE(shown("exportShortsNote"));
    EXPECT_EQ(text("exportLength"), "Length 1:00, frame 1080×1920");

    open(record(3000));
    choose("telegram");
    EXPECT_TRUE(shown("exportTooBig"));
    EXPECT_EQ(text("exportTooBig"), "A 50:00 video does not fit into 50 MB — raise the limit or shorten it");
    EXPECT_FALSE(exportButton()->isEnabled());
    // Starting at 2400 leaves 3000 - 2400 = 600 s, which fits into 50 MB again, so the note goes
    // and the button comes back without touching the limit.
    type("exportFrom", "2400");
    EXPECT_FALSE(shown("exportTooBig"));
    EXPECT_TRUE(exportButton()->isEnabled());
    // The dialog stays open while the language changes, and the note is then brought back by
    // typing. This shows that a newly written note follows the current language.
    l10n::setUiRu(true);
    ui::announceLanguageChange();
    type("exportFrom", "0");
    EXPECT_EQ(text("exportTooBig"), "В 50 МБ ролик длиной 50:00 не уместить — поднимите предел или укоротите");
    shootDialog(dialog, "export-dialog-idle");
}

TEST_F(ExportDialogTest, ARunThatCannotMakeTheExportFolderFailsAndExportComesBack)
{
    writeFile(setDir + "/video/main.mp4", "not probed");
    // A plain file already has the name of the export folder, so the folder cannot be created.
    // This gives a quick and repeatable failure that does not depend on ffmpeg.
    writeFile(setDir + "/export", "a file where the folder goes");
    open(record(10));
    ASSERT_TRUE(exportButton()->isEnabled());
    runAndWait(10000);
    ASSERT_TRUE(dialog->state().error);
    EXPECT_TRUE(shown("exportFailed"));
    EXPECT_TRUE(text("exportFailed").startsWith("Export failed: ") && text("exportFailed").endsWith("export is not a folder"))
        << text("exportFailed").toStdString();
    // After a failure the dialog is back in its idle state: export can be tried again, and the
    // closing button reads "Cancel", not the "Close" it shows during a run and after a finished
    // one.
    EXPECT_TRUE(exportButton()->isEnabled());
    EXPECT_EQ(dialog->findChild<QPushButton*>("exportClose")->text(), "Cancel");
    l10n::setUiRu(true);
    ui::announceLanguageChange();
    QApplication::processEvents();
    // Only the start of the line is checked, because the run failed while the interface was
    // English. The cause in Russian is checked by the next test, where the run itself happens in
    // Russian.
    EXPECT_TRUE(text("exportFailed").startsWith("Экспорт не удался: "));
    shootDialog(dialog, "export-dialog-failed");
}

TEST_F(ExportDialogTest, AFailureInARussianInterfaceSaysItsCauseInRussian)
{
    writeFile(setDir + "/video/main.mp4", "not probed");
    writeFile(setDir + "/export", "a file where the folder goes");
    // The language is set before the dialog is opened and the run starts, so the cause is put into
    // words in Russian from the beginning.
    l10n::setUiRu(true);
    open(record(10));
    runAndWait(10000);
    EXPECT_TRUE(text("exportFailed").startsWith("Экспорт не удался: ") && text("exportFailed").endsWith("export — не папка"))
        << text("exportFailed").toStdString();
    l10n::setUiRu(false);
}

TEST_F(ExportDialogTest, WithoutAVideoFileExportStaysOff)
{
    // No such file is written. The length still shows, taken from the record, and a short starts
    // with a vertical frame where a main video starts with 1920×1080.
    open(record(10, VideoKind::short_, "video/none.mp4"));
    EXPECT_EQ(text("exportLength"), "Length 0:10, frame 1080×1920");
    EXPECT_FALSE(exportButton()->isEnabled());
}

// Enter in a field or on the scrolling body starts the export; the dialog and each of its
// controls have a name in both languages.
TEST_F(ExportDialogTest, EnterExportsAndEveryControlIsNamed)
{
    writeFile(setDir + "/video/main.mp4", "not probed");
    writeFile(setDir + "/export", "a file where the folder goes: a run fails at once");
    for (const char* focus : {"exportFrom", "exportMb", "scroll"}) {
        // A new dialog for each pass starts without an error, so the wait below cannot be
        // satisfied by the run of the pass before.
        open(record(10));
        // A widget gets the keyboard focus only in an active window; without this step `hasFocus`
        // would fail for a reason that has nothing to do with the dialog.
        ASSERT_TRUE(testing_support::activate(dialog));
        // The scroll area is found by its type, the fields by their names. `string_view` makes
        // this a comparison of the characters, since `==` on two `const char*` would compare
        // addresses.
        QWidget* target = std::string_view(focus) == "scroll" ? static_cast<QWidget*>(dialog->findChild<QScrollArea*>())
                                                             : dialog->findChild<QLineEdit*>(focus);
        target->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(target->hasFocus()) << focus;
        testing_support::pressKey(target, Qt::Key_Return);
        // The failure is used as the sign that Enter started a run: the blocked export folder
        // makes any run end in an error quickly.
        EXPECT_TRUE(spinUntil([&] { return dialog->state().error.has_value(); }, 10000)) << focus;
    }

    open(record(10));
    choose("custom");
    EXPECT_EQ(ui_testing::unnamedInBothLanguages(dialog), QStringList());
    EXPECT_EQ(ui::accessibleNameOf(dialog), "Export: The whole tour");
    EXPECT_EQ(ui::accessibleNameOf(dialog->findChild<QLineEdit*>("exportMb")), "At most, MB (0 — no limit)");
}

// The fit row appears once the probe found a landscape frame and a vertical preset is
// picked: the dialog grows to show all of it, and picking chips never moves them.
TEST_F(ExportDialogTest, TheDialogGrowsWithTheFitRowAndTheChipsStayInPlace)
{
    // This test needs a real clip, since the fit row depends on the probed shape of the frame.
    // 320x180 is 16:9, the shape of the preset the dialog starts with.
    ASSERT_TRUE(makeExportClip(setDir + "/video/main.mp4", 1, "320x180"));
    open(record(1));
    ASSERT_TRUE(dialog->state().probed);
    // Takes the position and size of every chip as a list, so that one comparison catches a chip
    // that moved, changed size or disappeared.
    const auto places = [&] {
        QList<QRect> list;
        for (QPushButton* chip : dialog->findChildren<QPushButton*>(QRegularExpression("^exportPreset_")))
            list << chip->geometry();
        return list;
    };
    const QList<QRect> before = places();
    const auto fitsWhole = [&] {
        // A maximum of 0 means that the scroll area has nothing to scroll, that is, the whole
        // content is visible.
        return dialog->findChild<QScrollArea*>()->verticalScrollBar()->maximum() == 0;
    };
    EXPECT_FALSE(shown("exportFit"));
    // The round goes through youtube again before the last shorts, so the row has to cope with a
    // return to a landscape preset. It ends on a vertical preset because the checks after the loop
    // expect the row to be shown.
    for (const char* key : {"shorts", "square", "feed", "telegram", "custom", "youtube", "shorts"}) {
        choose(key);
        QApplication::processEvents();
        EXPECT_EQ(places(), before) << key;
        EXPECT_TRUE(fitsWhole()) << key;
    }
    EXPECT_TRUE(shown("exportFit"));
    // 0.01 MB for one second is about 84 kbit/s for picture and sound together, which is too
    // little, so the note appears.
    type("exportMb", "0.01"); // the red note wraps onto two lines
    QApplication::processEvents();
    EXPECT_TRUE(shown("exportTooBig"));
    EXPECT_TRUE(fitsWhole());
    shootDialog(dialog, "export-dialog-fit");
}

// The tests on this class encode real clips and take long, so they run only where the environment
// variable is set to 1.
class ExportRun : public ExportDialogTest {
protected:
    void SetUp() override
    {
        // The skip returns before the fixture prepares anything. googletest then leaves out the
        // test body but still calls `TearDown`, which copes with the dialog being null.
        if (qEnvironmentVariable("CF_EXPORT_RUN_TESTS") != "1")
            GTEST_SKIP() << "run by the ctest entry app_ui_editing_export_run";
        ExportDialogTest::SetUp();
    }
};

TEST_F(ExportRun, TelegramRunsTwoPassesToA720pCopy)
{
    const QString source = setDir + "/video/main.mp4";
    ASSERT_TRUE(makeExportClip(source, 10, "1920x1080"));
    open(record(10));
    ASSERT_TRUE(dialog->state().probed);
    choose("telegram");
    QStringList names;
    // The queue keeps the ended jobs of the tests before, of a set of the same id.
    const QList<RenderJobPtr> earlier = RenderQueue::instance().jobs();
    // The signal can come many times for one job, so a name is added only once. The list then
    // holds the jobs in the order they first appeared, which is what the check on the two passes
    // compares.
    QObject::connect(&RenderQueue::instance(), &RenderQueue::changed, dialog, [&] {
        for (const RenderJobPtr& job : RenderQueue::instance().jobs())
            if (job->tag == u"export:s1" && !earlier.contains(job) && !names.contains(job->name))
                names << job->name;
    });
    exportButton()->click();
    // The pictures of the running state have to be taken while the job works, so the test waits
    // for the progress display and not for the result.
    ASSERT_TRUE(spinUntil([&] { return shown("exportProgress"); }, 5000));
    testing_support::saveShot(dialog, "export-dialog-running-light-en");
    l10n::setUiRu(true);
    ui::applyTheme(buildTheme(Brightness::dark));
    ui::announceLanguageChange();
    testing_support::saveShot(dialog, "export-dialog-running-dark-ru");
    l10n::setUiRu(false);
    ui::applyTheme(buildTheme(Brightness::light));
    ui::announceLanguageChange();
    ASSERT_TRUE(spinUntil([&] { return dialog->state().done || dialog->state().error; }, 180000));
    ASSERT_TRUE(dialog->state().done) << dialog->state().error.value_or("").toStdString();
    // The size limit of this preset makes the queue run two jobs for one file, pass 1 before pass
    // 2.
    EXPECT_EQ(names, QStringList({"export main-telegram.mp4 (1/2)", "export main-telegram.mp4 (2/2)"}));
    EXPECT_EQ(probe(setDir + "/export/main-telegram.mp4", "stream=width,height"), "1280,720");
    EXPECT_TRUE(text("exportDone").startsWith("Done: main-telegram.mp4, "));
    EXPECT_TRUE(shown("exportShow"));
    // After a finished run the button that shows the file is offered and the export button is
    // hidden.
    EXPECT_FALSE(shown("exportStart"));
    shootDialog(dialog, "export-dialog-done");
}

TEST_F(ExportRun, ASizeLimitOfOneMegabyteHoldsOnANoisyClip)
{
    const QString source = setDir + "/video/main.mp4";
    ASSERT_TRUE(makeExportClip(source, 10, "640x360", true));
    open(record(10));
    choose("size");
    type("exportMb", "1");
    runAndWait();
    ASSERT_TRUE(dialog->state().done) << dialog->state().error.value_or("").toStdString();
    const qint64 size = QFileInfo(setDir + "/export/main-size.mp4").size();
    std::printf("1 MB export of a 10 s noisy clip: %lld bytes\n", static_cast<long long>(size));
    // The limit counts 1 MB as 1024 × 1024 = 1048576 bytes. Over 10 s that is about 839 kbit/s for
    // everything in the file.
    EXPECT_LE(size, 1048576);
    // The lower bound guards against passing with a needlessly poor copy: the noisy picture needs
    // its bits, so the file should use a good part of the limit.
    EXPECT_GT(size, 500000);
}

TEST_F(ExportRun, AStartBelowZeroExportsTheWholeClipAndShortsStopAtSixtySeconds)
{
    const QString source = setDir + "/video/main.mp4";
    // Five small frames a second keep the long clip cheap: 90 × 5 = 450 frames instead of the 2250
    // that the default rate would give.
    ASSERT_TRUE(makeExportClip(source, 90, "320x180", false, 5));
    open(record(90));
    choose("square");
    type("exportFrom", "-5");
    // The start of -5 is taken as 0, so the length is 1:30 and not 1:35.
    EXPECT_EQ(text("exportLength"), "Length 1:30, frame 1080×1080");
    runAndWait();
    ASSERT_TRUE(dialog->state().done) << dialog->state().error.value_or("").toStdString();
    EXPECT_NEAR(probedDuration(setDir + "/export/main-square.mp4"), 90, 0.5);

    // The second export uses the same dialog, so this also covers starting again after a finished
    // run.
    choose("shorts");
    type("exportTo", "0");
    runAndWait();
    ASSERT_TRUE(dialog->state().done) << dialog->state().error.value_or("").toStdString();
    EXPECT_NEAR(probedDuration(setDir + "/export/main-shorts.mp4"), 60, 0.5);
}

// ffmpeg and ffprobe stand-ins first on the search path: each waits for its go file (at
// most 60 s), then runs the real program. The found paths are forgotten on both ends.
class HeldTools {
public:
    explicit HeldTools(const QString& dir) : _dir(dir), _savedPath(qgetenv("PATH"))
    {
        for (const char* name : {"ffmpeg", "ffprobe"}) {
            const std::optional<QString> real = ShellEnv::whichNow(QString::fromLatin1(name));
            EXPECT_TRUE(real) << name;
            writeFile(dir + "/" + name,
                      QStringLiteral("#!/bin/sh\ni=0\nwhile [ ! -e '%1' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                                     "exec '%2' \"$@\"\n")
                          .arg(goFile(name), real.value_or("false"))
                          .toUtf8(),
                      true);
        }
        // The new folder goes in front of the old path, so its two scripts win while all other
        // programs are still found.
        qputenv("PATH", dir.toUtf8() + ":" + _savedPath);
        forget();
    }
    // Both tools are released first, so a script still waiting goes on at once and does not sleep
    // out its minute. PATH is restored before the caches are dropped, so the next lookup sees the
    // old path.
    ~HeldTools()
    {
        for (const char* name : {"ffmpeg", "ffprobe"})
            release(name);
        qputenv("PATH", _savedPath);
        forget();
    }
    // The go file stays in place, so later starts of the same tool are not held either. Releasing
    // twice only writes the file again.
    void release(const char* name) const { writeFile(goFile(name), "go"); }

private:
    QString goFile(const char* name) const { return _dir + "/" + name + ".go"; }
    static void forget()
    {
        MediaTools::resetCache();
        ShellEnv::resetPath();
    }
    QString _dir;
    QByteArray _savedPath;
};

// A probe answering while an export runs leaves the run, its progress and its controls
// alone; Export cannot start a second run; the run ends with its Done line.
TEST_F(ExportRun, ALateProbeLeavesTheRunningExportAlone)
{
    const QString source = setDir + "/video/main.mp4";
    ASSERT_TRUE(makeExportClip(source, 4, "640x360"));
    HeldTools tools(_tmp.filePath("held"));
    // `open` is not used here, since it waits for the probe, which is held until the test releases
    // it.
    delete dialog;
    dialog = new editing_detail::ExportDialog(project, record(4));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    QApplication::processEvents();
    ASSERT_TRUE(dialog->state().probing);
    choose("square");
    const QList<RenderJobPtr> earlier = RenderQueue::instance().jobs(); // of the tests before
    QList<RenderJobPtr> jobs;
    QObject::connect(&RenderQueue::instance(), &RenderQueue::changed, dialog, [&] {
        for (const RenderJobPtr& job : RenderQueue::instance().jobs())
            if (job->tag == u"export:s1" && !earlier.contains(job) && !jobs.contains(job))
                jobs << job;
    });
    auto* close = dialog->findChild<QPushButton*>("exportClose");
    exportButton()->click();
    // Holding the shared pointer keeps this run alive, so the later comparisons cannot mistake a
    // new run at a reused address for it.
    const std::shared_ptr<VideoExport> run = dialog->state().run;
    ASSERT_TRUE(run);
    ASSERT_TRUE(spinUntil([&] { return !jobs.isEmpty(); }, 5000)); // held at the ffmpeg stand-in

    // Only the probe may go on now; the encoder stays held, so the answer is certain to arrive in
    // the middle of the run.
    tools.release("ffprobe");
    ASSERT_TRUE(spinUntil([&] { return !dialog->state().probing; }, 20000));
    EXPECT_TRUE(dialog->state().probed);
    EXPECT_EQ(dialog->state().run, run);
    EXPECT_TRUE(dialog->busy());
    EXPECT_EQ(dialog->state().spec.key, "square");
    EXPECT_TRUE(shown("exportProgress"));
    EXPECT_FALSE(exportButton()->isEnabled());
    EXPECT_EQ(close->text(), "Close");
    // A click on a disabled button does nothing, so it cannot show that the action itself refuses.
    // The direct call to `start` on the next line covers that.
    exportButton()->click();
    testing_support::await(dialog->start()); // the action itself, past the disabled button
    EXPECT_EQ(dialog->state().run, run);
    EXPECT_EQ(jobs.size(), 1);

    tools.release("ffmpeg");
    ASSERT_TRUE(spinUntil([&] { return dialog->state().done || dialog->state().error; }, 120000));
    ASSERT_TRUE(dialog->state().done) << dialog->state().error.value_or("").toStdString();
    EXPECT_EQ(dialog->state().run, run);
    EXPECT_EQ(jobs.size(), 1);
    EXPECT_TRUE(text("exportDone").startsWith("Done: main-square.mp4, ")) << text("exportDone").toStdString();
    EXPECT_TRUE(shown("exportDone"));
    EXPECT_FALSE(shown("exportProgress"));
    EXPECT_EQ(close->text(), "Close");
}

TEST_F(ExportRun, ClosingDuringARunLeavesItsJobsToWriteTheCopy)
{
    const QString source = setDir + "/video/main.mp4";
    ASSERT_TRUE(makeExportClip(source, 4, "640x360"));
    open(record(4));
    choose("square");
    exportButton()->click();
    ASSERT_TRUE(dialog->state().run);
    // Closing only hides the dialog here, because `open` turned off deletion on close. The
    // explicit `delete` then makes sure that the run has to finish without its dialog.
    dialog->findChild<QPushButton*>("exportClose")->click();
    delete dialog;
    // Cleared so that `TearDown` does not delete the same dialog again.
    dialog = nullptr;
    EXPECT_TRUE(spinUntil([&] { return QFileInfo(setDir + "/export/main-square.mp4").size() > 0; }, 120000));
    // A file with some bytes in it may not be complete yet. The probe below waits until no job of
    // this set is active.
    EXPECT_TRUE(spinUntil([&] {
        for (const RenderJobPtr& job : RenderQueue::instance().jobs())
            if (job->tag == u"export:s1" && job->isActive())
                return false;
        return true;
    }, 60000));
    EXPECT_EQ(probe(setDir + "/export/main-square.mp4", "stream=width,height"), "1080,1080");
}

} // namespace export_dialog_test
