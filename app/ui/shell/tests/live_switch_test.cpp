// A language or theme switch reaches every open screen at once, and the style sheet's
// fields keep their arrows and scroll bars in both themes.
#include "app/ui/shell/clipforge_app.h"
#include "app/ui/project/composer.h"
#include "app/ui/shell/desktop_shell.h"
#include "app/ui/shell/desktop_shell_tabs.h"
#include "app/ui/common/elided_label.h"
#include "app/ui/editing/export_dialog.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/set_view.h"
#include "app/ui/project/set_view_videos.h"
#include "app/ui/project/video_list.h"
#include "app/ui/publishing/calendar_screen.h"
#include "app/ui/project/channel_dialog.h"
#include "app/ui/cloud/cloud_screen.h"
#include "app/ui/project/new_project_dialog.h"
#include "app/ui/project/project_properties.h"
#include "app/ui/settings/settings_screen.h"
#include "app/ui/setup/setup_wizard.h"

#include "app/core/theme.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "testing/ui/named_controls.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/pickers.h"
#include "testing/ui/workspace_fixture.h"
#include "testing/contrast.h"
#include "testing/shots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStyleOptionButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTimeEdit>
#include <QToolButton>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

using namespace workspace_testing;
using testing_support::spinUntil;

namespace {

using testing_support::contrast;

// The lightness of the pixel of `rect` in the grab of `w` most unlike its top-left corner
// (the background): the glyph's own colour.
int glyphLightness(QWidget* w, QRect rect = {})
{
    // `rect` is in the widget's own coordinates but is read here as image pixels, so the two match
    // at a device pixel ratio of 1.
    const QImage image = w->grab().toImage();
    // Without a `rect` the whole widget is searched.
    if (rect.isNull())
        rect = image.rect();
    // The corner pixel has to be plain background: every other pixel is measured by its distance
    // from it.
    const int background = image.pixelColor(rect.topLeft()).lightness();
    // Starting from the background makes a blank area return the background's own lightness. With
    // a background of 240 and pixels of 200 and 30, the distances are 40 and 210, so 30 is
    // returned.
    int found = background;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const int l = image.pixelColor(x, y).lightness();
            if (std::abs(l - background) > std::abs(found - background))
                found = l;
        }
    return found;
}

// Whether the part `rect` of the grab of `w` holds a pixel at least 3:1 against the
// field's fill `fill` (the arrow's glyph).
bool marked(QWidget* w, QRect rect, const QColor& fill)
{
    // RGB32 drops the alpha channel, so the contrast is worked out between opaque colours.
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (contrast(image.pixelColor(x, y), fill) >= 3.0)
                return true;
    // Reached when no pixel stood out, and also when `rect` is empty. The checks for a clipped
    // arrow rely on this answer being a plain false.
    return false;
}

// The text of the label of `parent` that is not an icon glyph.
QString plainLabel(QWidget* parent)
{
    // The search covers nested children too. An icon label is told apart by its dynamic "icon"
    // property, so the first label without one supplies the text.
    for (QLabel* l : parent->findChildren<QLabel*>())
        if (!l->property("icon").isValid())
            return l->text();
    return {};
}

// The name the set view's list of videos gives the video's entry (none: "").
QString videoEntryName(ui::SetView* view, const QString& vid)
{
    // The entries are reachable only while the Videos tab is the view's current page; on another
    // tab the cast gives null and the name comes back empty. Tests therefore call showTab(videos)
    // first.
    auto* tab = view ? qobject_cast<project_detail::VideosTab*>(view->page()) : nullptr;
    if (!tab)
        return {};
    // A negative row means the list has no entry for this video, which must be caught before the
    // model is asked for an index.
    const int row = tab->list()->entries()->rowOf(vid);
    return row < 0 ? QString() : tab->list()->entries()->index(row).data(Qt::AccessibleTextRole).toString();
}

// Fixture that stores a project with one set and one video, opens the real application window on
// it in the light theme, and hands the tests the shell, the project's screen and its set view. The
// tests then change the language or theme through AppSettings, let the event loop run, and look at
// those same widgets.
class LiveSwitch : public Workspace {
protected:
    void SetUp() override
    {
        Workspace::SetUp();
        // The light theme is in place before any widget is made, so each test starts from a known
        // look.
        ui::applyTheme(buildTheme(Brightness::light));
        testing_support::await(PromptLibrary::preload()); // both languages, as at the start
        // The project, its set and the video are stored before the window exists, so the screens
        // find them when they are built.
        folder = project(QStringLiteral("Alpha"));
        addSet(folder, QStringLiteral("s1"));
        SetVideo video;
        video.setId = QStringLiteral("s1");
        video.vid = QStringLiteral("v1");
        video.title = QStringLiteral("Launch");
        ProjectStore::of(folder).saveVideo(video);
        // Also set before the window is made, so that it starts with the shell and not with the
        // setup wizard.
        AppSettings::instance().setWizardDone(true);
        app = std::make_unique<ui::ClipforgeApp>();
        app->applyWindowOptions();
        app->show();
        shell = app->root()->shell();
        // A fatal failure in SetUp keeps the test body from running, so the tests use `shell`,
        // `screen` and `view` without checking them again. TearDown still runs.
        ASSERT_TRUE(shell);
        screen = shell->screenOf(folder);
        ASSERT_TRUE(screen);
        view = qobject_cast<ui::SetView*>(screen->setView());
        ASSERT_TRUE(view);
    }
    void TearDown() override
    {
        // The window goes first, so no open screen is left to react while the theme, the style
        // sheet and the workspace are reset below.
        app.reset();
        // The settings, the theme and the application's style sheet belong to the whole process,
        // so a dark theme left here would carry over into the next test.
        AppSettings::instance().setThemeMode(ThemeMode::light);
        ui::applyTheme(buildTheme(Brightness::light));
        qApp->setStyleSheet({});
        Workspace::TearDown();
    }

    QString folder;
    // Owns the window. The three pointers below are borrowed from it and dangle once it is reset.
    std::unique_ptr<ui::ClipforgeApp> app;
    ui::DesktopShell* shell = nullptr;
    ui::ProjectScreen* screen = nullptr;
    ui::SetView* view = nullptr;
};

// Reads a table of texts from the shell, the project screen, the composer and the set view before
// and after each switch, and checks that typed text, the chosen tab and the screen object itself
// survive.
TEST_F(LiveSwitch, LanguageReachesEveryOpenScreenBothWaysAndKeepsInput)
{
    // `read` fetches the text from the live widget at every call, so one row serves for all the
    // switches; `what` names the row in a failure.
    struct Text {
        const char* what;
        std::function<QString()> read;
        QString ru, en;
    };
    ui::Composer* composer = screen->composer();
    const QList<Text> table = {
        {"shell: settings tooltip", [&] { return shell->settingsButton()->toolTip(); }, "Настройки", "Settings"},
        {"shell: add tooltip", [&] { return shell->addButton()->toolTip(); }, "Открыть папку проекта", "Open project folder"},
        {"shell: Disk tooltip", [&] { return shell->cloudButton()->toolTip(); }, "Яндекс Диск", "Yandex Disk"},
        {"shell: calendar tab", [&] { return plainLabel(shell->homeTab()); }, "Календарь", "Calendar"},
        {"shell: tab close", [&] { return shell->findChild<QToolButton*>("tabClose")->toolTip(); }, "Закрыть", "Close"},
        {"project: videos folder", [&] { return screen->findChild<QToolButton*>("videosFolderButton")->toolTip(); },
         "Папка с роликами", "Videos folder"},
        {"project: properties", [&] { return screen->findChild<QToolButton*>("propertiesButton")->toolTip(); },
         "Свойства проекта", "Project properties"},
        {"composer: title", [&] { return plainLabel(composer); }, "Новый ролик", "New video"},
        {"composer: create", [&] { return composer->findChild<QPushButton*>("composerCreate")->text(); }, "Создать", "Create"},
        {"set view: log tab", [&] { return view->tabBar()->tabText(1); }, "Журнал", "Log"},
        {"set view: files tab", [&] { return view->tabBar()->tabText(3); }, "Файлы", "Files"},
        {"set view: delete", [&] { return view->action("setDelete")->toolTip(); }, "Удалить", "Delete"},
    };
    // Typed text, the focus and a tab other than the first are state that a rebuilt screen would
    // lose, so the loop below can notice a rebuild.
    auto* brief = composer->findChild<QPlainTextEdit*>("composerBrief");
    brief->setPlainText(QStringLiteral("half a thou"));
    brief->setFocus();
    view->showTab(project_detail::SetTab::files);
    // The English start is asserted first; without it, a text that was Russian all along would
    // pass the first switch.
    for (const Text& t : table)
        ASSERT_EQ(t.read(), t.en) << t.what;

    // English to Russian, back, and to Russian again: the third step shows that a switch still
    // works after a return.
    for (const bool ru : {true, false, true}) {
        AppSettings::instance().setLang(ru ? QStringLiteral("ru") : QStringLiteral("en"));
        // Only the first row is waited for, up to 2 s. The other rows are read straight after it,
        // so they must have changed along with it.
        EXPECT_TRUE(spinUntil([&] { return table.first().read() == (ru ? table.first().ru : table.first().en); }, 2000));
        for (const Text& t : table)
            EXPECT_EQ(t.read(), ru ? t.ru : t.en) << t.what << (ru ? " in Russian" : " in English");
        EXPECT_EQ(brief->toPlainText(), "half a thou");
        // The enum's value doubles as the tab's index in the tab bar.
        EXPECT_EQ(view->tabBar()->currentIndex(), int(project_detail::SetTab::files));
        EXPECT_EQ(shell->screenOf(folder), screen); // nothing rebuilt
    }
    // Twice before the next turn of the event loop: the last choice holds.
    AppSettings::instance().setLang(QStringLiteral("en"));
    // The loop ended in Russian, so this pair goes away from the shown language and back to it
    // within one turn.
    AppSettings::instance().setLang(QStringLiteral("ru"));
    // The second pass handles events that were posted during the first.
    QApplication::processEvents();
    QApplication::processEvents();
    for (const Text& t : table)
        EXPECT_EQ(t.read(), t.ru) << t.what;
    testing_support::saveShot(app.get(), "live-switch-ru");
}

// The names of list entries come from the model's accessible text and not from a widget's label,
// so they are checked apart from the table above.
TEST_F(LiveSwitch, VideoEntriesFollowTheLanguage)
{
    view->showTab(project_detail::SetTab::videos);
    // Looks the entry up anew at each call, so a list refilled by the switch does no harm.
    const auto entryKind = [&] { return videoEntryName(view, QStringLiteral("v1")); };
    ASSERT_TRUE(entryKind().startsWith("Main video"));
    for (const bool ru : {true, false}) {
        AppSettings::instance().setLang(ru ? QStringLiteral("ru") : QStringLiteral("en"));
        QApplication::processEvents();
        // Only the start is compared, since the kind of video opens the name and more text may
        // follow it.
        EXPECT_TRUE(entryKind().startsWith(ru ? QString::fromUtf8("Большой ролик") : QStringLiteral("Main video")));
    }
}

// The share of the pixels of two pictures of one size whose lightness differs by more
// than a quarter of the scale.
double unlike(const QImage& a, const QImage& b)
{
    // Different sizes count as wholly unlike, which fails the comparison outright and keeps the
    // loops below within both pictures.
    if (a.size() != b.size())
        return 1;
    int differ = 0;
    // Lightness runs from 0 to 255, so 64 is about a quarter of it: small differences in edge
    // smoothing are passed over, and so is a change of hue at equal lightness.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += std::abs(a.pixelColor(x, y).lightness() - b.pixelColor(x, y).lightness()) > 64;
    return double(differ) / (a.width() * a.height());
}

// `d`, which the test deletes instead of its closing.
QDialog* kept(QDialog* d)
{
    // The tests hold these dialogs in a unique_ptr; a dialog that also deleted itself on closing
    // would be deleted twice.
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    return d;
}

// Each screen made in English and the light theme, then switched live to Russian and the
// dark theme (and back), looks as the same screen made in that language and theme.
TEST_F(LiveSwitch, EveryScreenLooksAsIfMadeInTheNewLook)
{
    // `make` runs three times for each row: once for the screen that is switched, and once in each
    // of the two looks for the screen it is compared with.
    struct Screen {
        const char* what;
        std::function<QWidget*()> make;
    };
    const QList<Screen> table = {
        {"calendar", [] { return new ui::CalendarScreen([](const QString&) {}, [] {}); }},
        {"settings: general", [] { return new ui::SettingsScreen; }},
        {"settings: Yandex Disk", [] {
             auto* s = new ui::SettingsScreen;
             s->select(4);
             return s;
         }},
        {"settings: about", [] {
             auto* s = new ui::SettingsScreen;
             s->select(6);
             return s;
         }},
        {"Yandex Disk screen", [] { return new ui::CloudScreen; }},
        {"setup wizard", [] {
             // The checks and the sign-in are replaced by stubs that finish at once with nothing
             // found and nobody signed in, so both copies of the wizard show the same state.
             ui::SetupWizard::Options o;
             o.services.checkAll = []() -> QCoro::Task<doctor::StatusMap> { co_return doctor::StatusMap(); };
             o.account.signedInName = [] { return std::optional<QString>(); };
             o.account.signIn = [](QWidget*) -> QCoro::Task<void> { co_return; };
             return new ui::SetupWizard([] {}, o);
         }},
        {"project properties open over the window", [this] {
             ProjectMeta meta = ProjectStore::of(folder).meta();
             meta.langs = {QStringLiteral("en")}; // not the default languages, which follow the interface's
             ProjectStore::of(folder).saveMeta(meta);
             // The application window is the parent, so the dialog lies over it; deleting the
             // dialog through its unique_ptr also takes it off the parent.
             return kept(new ui::ProjectPropertiesDialog(folder, {}, app.get()));
         }},
        {"new project open over the window", [this] { return kept(new ui::NewProjectDialog(folder, app.get())); }},
        {"channel open over the window", [this] {
             Channel c;
             c.platform = QStringLiteral("vkvideo");
             c.name = QStringLiteral("News");
             return kept(new ui::ChannelDialog(c, app.get()));
         }},
    };
    // Shows the widget at a fixed size and returns its picture. The same size for both copies is
    // what lets `unlike` compare them pixel by pixel.
    const auto picture = [](QWidget* w) {
        w->resize(1000, 700);
        w->show();
        QApplication::processEvents();
        if (QWidget* focused = w->focusWidget())
            focused->clearFocus(); // the ring of a first focus is not the look
        return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Applies the language and the theme in separate turns of the event loop. Both in one turn is
    // the subject of BothSwitchesInOneTurnWithEachDialogOpen.
    const auto look = [](bool ru, bool dark) {
        AppSettings::instance().setLang(ru ? QStringLiteral("ru") : QStringLiteral("en"));
        QApplication::processEvents(); // two choices, as the user makes them
        AppSettings::instance().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
        QApplication::processEvents();
    };
    // CF_ONLY limits the run to the row with exactly this `what`; a name that matches no row
    // leaves nothing compared.
    const QString only = qEnvironmentVariable("CF_ONLY");
    for (const Screen& s : table) {
        if (!only.isEmpty() && only != QLatin1String(s.what))
            continue;
        // Each row starts from English and light, whatever look the row before it ended in.
        look(false, false);
        std::unique_ptr<QWidget> switched(s.make());
        // The picture itself is not used: the call shows the screen and lays it out in the old
        // look, so that the switch meets a screen already in use.
        picture(switched.get());
        // One flag drives both settings: true is Russian and dark, false is English and light.
        for (const bool there : {true, false}) {
            look(there, there);
            const QImage live = picture(switched.get());
            // Made only after the switch, so it is built in the new look from the start.
            std::unique_ptr<QWidget> fresh(s.make());
            const QImage made = picture(fresh.get());
            // At 1000 by 700 there are 700,000 pixels, so fewer than 1,400 may differ. That leaves
            // room for stray pixels, while a line of text left in the old colours should exceed
            // it.
            EXPECT_LT(unlike(live, made), 0.002) << s.what << (there ? " switched" : " switched back");
            EXPECT_EQ(ui_testing::unnamedControls(switched.get()), QStringList())
                << s.what << (there ? " switched" : " switched back");
            // Both pictures are saved under the same row name, so that a failing pair can be laid
            // side by side.
            if (there) {
                testing_support::saveShot(switched.get(), QStringLiteral("switched-") + s.what);
                testing_support::saveShot(fresh.get(), QStringLiteral("made-") + s.what);
            }
        }
    }
}

// The language and the theme chosen in one turn of the event loop, with a dialog open over
// the window and the Videos tab's entries behind it: each switch reaches the dialog, and no
// screen deletes a widget while Qt walks all of them for the new palette or style sheet.
TEST_F(LiveSwitch, BothSwitchesInOneTurnWithEachDialogOpen)
{
    // A row may leave out `heading`, which then reads the window title; the export dialog gives
    // its own, taken from a label inside it.
    struct Dialog {
        const char* what;
        std::function<QDialog*()> make;
        std::function<QString(QDialog*)> heading = [](QDialog* d) { return d->windowTitle(); };
    };
    const QList<Dialog> table = {
        {"project properties", [this] { return kept(new ui::ProjectPropertiesDialog(folder, {}, app.get())); }},
        {"new project", [this] { return kept(new ui::NewProjectDialog(folder, app.get())); }},
        {"channel", [this] { return kept(new ui::ChannelDialog(std::nullopt, app.get())); }},
        {"export", [this] {
             SetVideo v;
             v.setId = QStringLiteral("s1");
             v.vid = QStringLiteral("v1");
             return kept(new editing_detail::ExportDialog(folder, v, app.get()));
         },
         [](QDialog* d) { return d->findChild<ui::ElidedLabel*>("exportTitle")->text(); }},
    };
    // The Videos tab has to be the current page for the whole test, as the entry's name is read
    // from it after every switch.
    view->showTab(project_detail::SetTab::videos);
    QApplication::processEvents();
    ASSERT_FALSE(videoEntryName(view, QStringLiteral("v1")).isEmpty());
    for (const Dialog& d : table) {
        std::unique_ptr<QDialog> dialog(d.make());
        dialog->show();
        QApplication::processEvents();
        const auto heading = [&] { return d.heading(dialog.get()); };
        // The English heading is the yardstick for the loop. Each row's loop ends on false, so the
        // next dialog is again made in English.
        const QString english = heading();
        // Two full rounds, so that a leftover from the first change and return can show in the
        // second.
        for (const bool there : {true, false, true, false}) {
            AppSettings::instance().setLang(there ? QStringLiteral("ru") : QStringLiteral("en"));
            // No events are handled between the two settings; a processEvents() here would split
            // them into two turns and the test would lose its point.
            AppSettings::instance().setThemeMode(there ? ThemeMode::dark : ThemeMode::light);
            QApplication::processEvents();
            QApplication::processEvents();
            // The Russian heading only has to differ, which spares a column of translations; the
            // return must give back the exact English text.
            if (there)
                EXPECT_NE(heading(), english) << d.what;
            else
                EXPECT_EQ(heading(), english) << d.what;
            // The list behind the dialog must have followed as well, in the same turns.
            EXPECT_TRUE(videoEntryName(view, QStringLiteral("v1"))
                            .startsWith(there ? QString::fromUtf8("Большой ролик") : QStringLiteral("Main video")))
                << d.what;
        }
    }
}

// Measures the glyph's lightness on buttons that stay the same objects throughout, so an icon
// painted once for the old theme shows up as too dark or too light.
TEST_F(LiveSwitch, IconsFollowTheThemeBothWays)
{
    QPushButton* remove = view->action("setDelete");
    ASSERT_TRUE(remove->isVisible());
    AppSettings::instance().setLang(QStringLiteral("ru")); // both switches, one after the other
    QApplication::processEvents();
    for (const bool dark : {true, false, true, false}) {
        AppSettings::instance().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
        QApplication::processEvents();
        // The casts give both buttons one type, which the braced list needs.
        for (QWidget* button : {static_cast<QWidget*>(shell->settingsButton()), static_cast<QWidget*>(remove)}) {
            // Lightness runs from 0 to 255. A glyph between 80 and 180 fails in either theme, so a
            // mid grey cannot pass for both.
            const int l = glyphLightness(button);
            if (dark)
                EXPECT_GT(l, 180) << button->objectName().toStdString() << " is not light on dark";
            else
                EXPECT_LT(l, 80) << button->objectName().toStdString() << " is not dark on light";
        }
        // The wait serves only the saved picture, so its result is not checked; the lightness was
        // measured above.
        spinUntil([&] { return !app->findChild<QLabel*>("themeFade"); }, 2000); // the fade is over
        testing_support::saveShot(app.get(), dark ? "live-switch-dark-ru" : "live-switch-light-ru");
    }
}

// Checks pixels and not properties: an arrow or handle that the style sheet fails to draw leaves
// only the fill, and no pixel then reaches 3:1.
TEST_F(LiveSwitch, FieldsShowTheirArrowsAndScrollBarsTheirHandles)
{
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        AppSettings::instance().setThemeMode(b == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
        QApplication::processEvents();
        // Read after the switch has been handled, so the fills compared below are those of the
        // theme now shown.
        const Theme& theme = currentTheme();
        const char* look = b == Brightness::dark ? " (dark)" : " (light)";

        // The composer's template field: the drop-down arrow in the right 30 px.
        auto* field = screen->composer()->findChild<QComboBox*>("composerTemplate");
        ASSERT_TRUE(field && field->isVisible());
        const QRect arrow(field->width() - 30, 0, 30, field->height());
        EXPECT_TRUE(marked(field, arrow, theme.inputFill)) << "combo box arrow" << look;
        // The last 4 px must hold no contrasting pixel, so an arrow pushed against the edge fails
        // even though the check above would accept it.
        EXPECT_FALSE(marked(field, QRect(field->width() - 4, 0, 4, field->height()), theme.inputFill))
            << "combo box arrow clipped at the rounded edge" << look;

        // The time picker the channel dialog opens: both arrows.
        bool looked = false;
        // Queued before the picker opens, because the await below returns only when the picker is
        // done; the timer fires inside that wait.
        QTimer::singleShot(0, [&] {
            QDialog* d = dialogNamed("timeDialog");
            // A failed assertion leaves just this lambda, so `looked` stays false.
            ASSERT_TRUE(d);
            auto* edit = d->findChild<QTimeEdit*>("timeEdit");
            const int w = edit->width(), h = edit->height();
            EXPECT_TRUE(marked(edit, QRect(w - 30, 0, 30, h / 2), theme.inputFill)) << "up arrow" << look;
            // The lower half takes h - h / 2, so an odd height loses no row: 31 splits into 15 and
            // 16.
            EXPECT_TRUE(marked(edit, QRect(w - 30, h / 2, 30, h - h / 2), theme.inputFill)) << "down arrow" << look;
            testing_support::saveShot(d, QStringLiteral("time-picker") + (b == Brightness::dark ? "-dark" : "-light"));
            looked = true;
            // Closing the dialog ends the await below, so it comes last, after the checks and the
            // picture.
            d->reject();
        });
        testing_support::await(ui::pickTime(app.get(), QTime(9, 30)));
        // Guards against the lambda's checks being skipped without notice.
        EXPECT_TRUE(looked);

        // A check box, checked and not: its box stands out from the card it lies on.
        auto* video = screen->composer()->findChild<QCheckBox*>("composerVideo");
        ASSERT_TRUE(video && video->isVisible());
        for (const bool on : {true, false}) {
            video->setChecked(on);
            QStyleOptionButton option;
            option.initFrom(video);
            // The style is asked where it puts the box, so the check follows the style sheet's own
            // geometry. The option serves for this position only; the pixels come from the real
            // check box.
            const QRect box = video->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, video);
            EXPECT_TRUE(marked(video, box, theme.cs.surface)) << "check box" << (on ? " checked" : " unchecked") << look;
        }

        // A scroll bar: the handle at its start, the track at its end.
        QScrollBar bar(Qt::Vertical);
        // With 10 of some 10,000 steps visible, a handle in proportion would be under 1 px of the
        // 300, so its length rests on the style's minimum. The value stays 0, which puts the
        // handle at the top.
        bar.setRange(0, 10000);
        bar.setPageStep(10);
        bar.resize(10, 300);
        const QImage image = bar.grab().toImage();
        // x = 5 is the middle of the 10 px width; y = 16 must fall on the handle at the top and y
        // = 290 on bare track near the bottom.
        const QColor handle = image.pixelColor(5, 16), track = image.pixelColor(5, 290);
        EXPECT_GE(contrast(handle, track), 3.0) << handle.name().toStdString() << " on " << track.name().toStdString() << look;
    }
}

} // namespace
