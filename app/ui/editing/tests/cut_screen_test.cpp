// The cut screen on a project in a temporary folder: opening, the edit pipeline with undo
// and saving, the inspector's cards read back from the saved recipe.json, the fields and
// the preview pane's pieces.
#include "app/core/app_settings.h"
#include "app/core/shell_env.h"
#include "app/services/promo/render/recipe_preview.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/render/video_edit.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/action.h"
#include "testing/ui/named_controls.h"
#include "testing/ui/tab_order.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/core/theme.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/file_watch.h"
#include "app/services/promo/recipe/recipe.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"
#include "app/ui/editing/cut_inspector.h"
#include "app/ui/editing/cut_inspector_fields.h"
#include "app/ui/editing/cut_preview.h"
#include "app/ui/editing/cut_screen.h"
#include "app/ui/editing/cut_timeline.h"
#include "testing/ui/dialog_driver.h"
#include "support/json.h"
#include "testing/keys.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

using support::Json;
using testing_support::await;
using testing_support::readFile;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace cut_screen_test {

// Drives the cut screen with key events, clicks and dialog answers, and checks the outcome in the
// screen's history, its widgets and the recipe.json read back from disk. CutScreenTest makes a
// project, a set and a video record in a temporary folder; open() writes the recipe before the
// screen is made, so that its first reading finds it. CutOutside adds writes to the same file from
// elsewhere and looks at the versions kept beside it. The tests without a fixture cover the
// number, clock, line and stamp helpers. Settings, language, stores and render queue are shared by
// the whole process.
void typeInto(QWidget* field, const QString& text)
{
    for (const QChar c : text) {
        // Qt's key codes for Latin letters and digits equal their upper-case character codes, so
        // 'a' gives 0x41, Qt::Key_A. The event's text carries the character as typed.
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }
}

// Sends a press without a release or a text straight to the target, whether it has the focus or
// not. That is enough for keys handled on press, such as Ctrl+Z or Enter.
void pressKey(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(target, &press);
}

// Types `text` over the field's text and presses Enter.
void enterNumber(editing_detail::NumField* field, const QString& text)
{
    // setText puts the new text in place at once; the Return that follows ends the edit, and the
    // field then applies or refuses it.
    field->edit()->setText(text);
    pressKey(field->edit(), Qt::Key_Return);
}

template <typename T = QDialog>
T* shownDialog(const char* name)
{
    return dialog_testing::shown<T>(name);
}

class CutScreenTest : public ::testing::Test {
protected:
    // Writes no recipe: a test does that through open(), or puts an unreadable one there and calls
    // openAsIs().
    void SetUp() override
    {
        // Settings are loaded from the temporary folder, so the tests do not depend on those of
        // the user running them.
        AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        l10n::setUiRu(false);
        ui::installAccessibleNames(); // as the program's theme does at start
        project = dir.filePath("product");
        QDir().mkpath(project);
        VideoSet set;
        set.id = "s1";
        set.created = QDateTime::currentDateTime();
        set.lang = "en";
        set.dir = QDir(ProjectStore::of(project).setsDir()).filePath(set.id);
        ProjectStore::of(project).saveSet(set);
        QDir().mkpath(set.dir + "/work/main");
        video.setId = "s1";
        video.vid = "main";
        video.title = "Launch teaser";
        video.recipe = set.dir + "/work/main/recipe.json";
        ProjectStore::of(project).saveVideo(video);
        // The stack starts with a plain root page, so a depth of 1 means that the screen has
        // closed.
        window = std::make_unique<ui::PageStack>(new QWidget);
        window->resize(1200, 820);
        // Needed by the tests, which read the snack text through SnackHost::of without asking for
        // null.
        ui::SnackHost::install(window.get());
    }
    // The window and its screens go before the stores they use are closed. The language is put
    // back, as some tests end in Russian.
    void TearDown() override
    {
        window.reset();
        QApplication::processEvents();
        ProjectStore::closeAll();
        l10n::setUiRu(false);
    }

    // Writes the recipe and opens the screen on it.
    ui::CutScreen* open(const Json& recipe)
    {
        // The file must be there before the screen reads it; written after, it would count as an
        // outside change.
        writeFile(video.recipe, QByteArray::fromStdString(recipe.dump()));
        return openAsIs();
    }
    ui::CutScreen* openAsIs()
    {
        auto* screen = new ui::CutScreen(project, video);
        window->push(screen);
        window->show();
        QApplication::processEvents();
        return screen;
    }
    // Reads the file anew at each call, so it shows what was written and not what the screen
    // holds. The file must be valid JSON here.
    Json saved() const { return *support::parseJson(readFile(video.recipe)); }
    // A ten-second recipe with no texts, transitions or cuts, to which the tests add the lists
    // they need. SetUp does not make the source it names, so a test cannot count on a preview
    // frame.
    static Json base()
    {
        return {{"duration", 10}, {"fps", 10}, {"size", "320x180"}, {"source", "work/main/source.mp4"}};
    }
    // Null when the inspector has no such card at the moment: cards far out of view are not built,
    // so a test may have to reveal or select one first. Without a name the first child of the type
    // is taken.
    template <typename T>
    static T* in(ui::CutScreen* s, const QString& cardKey, const char* name = nullptr)
    {
        QWidget* card = s->inspector()->card(cardKey);
        if (!card)
            return nullptr;
        return name ? card->findChild<T*>(QString::fromLatin1(name)) : card->findChild<T*>();
    }
    // The fields come in the order they were added, so a transition card gives "At, s" at 0 and
    // "Lasts, s" at 1. The card must be built.
    static QList<editing_detail::NumField*> numFields(ui::CutScreen* s, const QString& cardKey)
    {
        return s->inspector()->card(cardKey)->findChildren<editing_detail::NumField*>();
    }

    // Declared first and so destroyed last: the folder outlives the window and its screens.
    QTemporaryDir dir;
    QString project;
    SetVideo video;
    std::unique_ptr<ui::PageStack> window;
};

TEST_F(CutScreenTest, OpensAtTheFirstTimedTextOrNearTheStart)
{
    // The untimed text "a" is passed over; "b" runs from 2 to 2.3 and the playhead opens at its
    // end. With no timed text, 1.2 s opens at 0.6, half the length, and 10 s at 1.
    struct Case {
        Json recipe;
        double playhead;
    } cases[] = {
        {{{"duration", 10}, {"texts", {{{"id", "a"}, {"text", "x"}}, {{"id", "b"}, {"start", 2}, {"end", 2.3}}}}}, 2.3},
        {{{"duration", 1.2}}, 0.6},
        {{{"duration", 10}}, 1},
    };
    for (const Case& c : cases) {
        ui::CutScreen* s = open(c.recipe);
        ASSERT_TRUE(s->readable());
        EXPECT_DOUBLE_EQ(s->playhead(), c.playhead) << c.recipe.dump();
        EXPECT_FALSE(s->saveButton()->isEnabled());
        EXPECT_EQ(s->bar()->title(), "Edit: Launch teaser");
        // Closes the screen before the next recipe is written, or the old screen would meet it as
        // an outside change.
        window->pop();
        QApplication::processEvents();
    }
}

TEST_F(CutScreenTest, AnUnreadableRecipeShowsTheErrorPageAndClosesWithoutAsking)
{
    // Valid JSON, but a list where a recipe is an object: parsing alone does not make it readable.
    writeFile(video.recipe, "[1, 2]");
    ui::CutScreen* s = openAsIs();
    EXPECT_FALSE(s->readable());
    EXPECT_FALSE(s->preview());
    ASSERT_TRUE(s->errorPage());
    EXPECT_EQ(s->errorPage()->title(), "The recipe cannot be read: " + video.recipe);
    EXPECT_EQ(s->bar()->title(), "Edit video");
    testing_support::saveShot(window.get(), "cut-screen-unreadable");
    s->bar()->backButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(window->depth(), 1);

    // A record without a recipe path ends on the same page; the title then has nothing after the
    // colon.
    video.recipe.clear();
    ProjectStore::of(project).saveVideo(video);
    ui::CutScreen* empty = openAsIs();
    EXPECT_FALSE(empty->readable());
    EXPECT_EQ(empty->errorPage()->title(), "The recipe cannot be read: ");
}

TEST_F(CutScreenTest, TypingIntoOneCardIsOneUndoStep)
{
    Json r = base();
    r["texts"] = {{{"id", "a"}, {"text", "Hi"}}, {{"id", "b"}, {"text", "Yo"}}};
    ui::CutScreen* s = open(r);
    QPlainTextEdit* a = s->textEditor("a");
    // The cursor of a fresh editor stands at the start, so without this the digits would land
    // before "Hi".
    a->moveCursor(QTextCursor::End);
    // Ten key presses in one card. Moving on to "b" begins a second step, so the first undo takes
    // back only the "!" and the second all ten digits.
    typeInto(a, "0123456789");
    EXPECT_EQ(*s->history()->recipe().text("a")->object().find("text"), "Hi0123456789");
    QPlainTextEdit* b = s->textEditor("b");
    b->moveCursor(QTextCursor::End);
    typeInto(b, "!");
    s->undo();
    EXPECT_EQ(b->toPlainText(), "Yo");
    EXPECT_EQ(a->toPlainText(), "Hi0123456789");
    s->undo();
    EXPECT_EQ(a->toPlainText(), "Hi"); // the editor follows the recipe after undo
    EXPECT_FALSE(s->undoButton()->isEnabled());
    EXPECT_FALSE(s->saveButton()->isEnabled()); // back at the saved state
    s->redo();
    EXPECT_EQ(a->toPlainText(), "Hi0123456789");
    // Sent to the screen itself and not to an editor, so this goes through the screen's own
    // shortcuts.
    pressKey(s, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(a->toPlainText(), "Hi");
    pressKey(s, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(a->toPlainText(), "Hi0123456789");
}

// Tab and Shift+Tab move through the inspector's fields and never type into a text; Enter
// still breaks a text's line. Every control of the screen has a name in both languages.
TEST_F(CutScreenTest, TabLeavesTheTextsAsTheyWereAndEveryControlIsNamed)
{
    Json r = base();
    r["texts"] = {{{"id", "a"}, {"label", "Title"}, {"text", "Meet Widget XYZ"}, {"start", 1}, {"end", 3}},
                  {{"text", "untimed, unnamed"}}};
    r["transitions"] = {{{"id", "t1"}, {"type", "push"}, {"types", {"push", "zoom"}}, {"at", 4}, {"dur", 1}}};
    // A parameter for each kind of field, one of them without an id and one without a type, so
    // that the names of controls with little to be named after are checked too.
    r["params"] = {{{"id", "accent"}, {"type", "color"}, {"value", "#ef4444"}},
                   {{"id", "speed"}, {"type", "number"}, {"value", 3}},
                   {{"type", "bool"}, {"value", true}},
                   {{"id", "mood"}, {"type", "choice"}, {"options", {"calm", "bold"}}, {"value", "calm"}},
                   {{"id", "slogan"}, {"value", "Go"}}};
    r["audio"] = {{{"id", "music"}, {"volume", 0.5}}};
    r["cuts"] = {{{"from", 6}, {"to", 7}}};
    ui::CutScreen* s = open(r);
    // Only an active window has a focus widget, and the Tab keys below need one.
    ASSERT_TRUE(testing_support::activate(window.get()));
    QPlainTextEdit* a = s->textEditor("a");
    // The event carries the "\t" that a keyboard would send; an editor that took Tab as text would
    // insert it.
    const auto tab = [] { testing_support::pressKey(nullptr, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")); };
    const auto backTab = [] { testing_support::pressKey(nullptr, Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("\t")); };
    // Through every field of the inspector and back (the second text's among them).
    a->setFocus(Qt::TabFocusReason);
    // The same number of steps back follows, so a Tab typed into the first text, or a value
    // changed just by passing through, shows in the two checks after.
    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(QApplication::focusWidget());
        tab();
    }
    for (int i = 0; i < 24; ++i)
        backTab();
    EXPECT_EQ(a->toPlainText(), "Meet Widget XYZ");
    EXPECT_FALSE(s->history()->dirty());
    a->setFocus(Qt::TabFocusReason);
    tab();
    EXPECT_NE(QApplication::focusWidget(), a);
    backTab();
    ASSERT_EQ(QApplication::focusWidget(), a);
    a->moveCursor(QTextCursor::End);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(a, &enter);
    EXPECT_EQ(*s->history()->recipe().text("a")->object().find("text"), "Meet Widget XYZ\n");

    EXPECT_EQ(ui_testing::unnamedInBothLanguages(s), QStringList());
    EXPECT_EQ(ui::accessibleNameOf(a), "Title");
    EXPECT_EQ(ui::accessibleNameOf(numFields(s, "length:")[0]->edit()), "Composition length, s");
}

// The buttons of the bar and of the preview are Tab stops (a click leaves the keyboard to
// the screen's shortcuts), Tab goes through those that work and stops at nothing unnamed,
// and Save names its key.
TEST_F(CutScreenTest, TheBarAndThePreviewAreReachedByTabAndSaveHasItsKey)
{
    Json r = base();
    r["texts"] = {{{"id", "a"}, {"label", "Title"}, {"text", "Hi"}, {"start", 1}, {"end", 3}}};
    ui::CutScreen* s = open(r);
    ASSERT_TRUE(testing_support::activate(window.get()));
    typeInto(s->textEditor("a"), "!"); // Undo and Save come alive
    const QStringList buttons{"undo", "redo", "versions", "save", "render", "play", "frameBack", "frameForward",
                              "cutPiece", "zoomOut", "zoomIn"};
    for (const QString& name : buttons) {
        auto* b = s->findChild<QAbstractButton*>(name);
        ASSERT_TRUE(b) << name.toStdString();
        EXPECT_EQ(b->focusPolicy(), Qt::TabFocus) << name.toStdString();
    }
    s->findChild<QWidget*>("undo")->setFocus(Qt::TabFocusReason);
    QStringList met, unnamed;
    // Eighty steps may go round the screen more than once, which is why the unnamed stops lose
    // their duplicates below.
    for (int i = 0; i < 80 && QApplication::focusWidget(); ++i) {
        QWidget* stop = QApplication::focusWidget();
        met << stop->objectName();
        if (ui::accessibleNameOf(stop).trimmed().isEmpty()) // a stop a screen reader reads as nothing
            unnamed << QString::fromLatin1(stop->metaObject()->className()) + u'#' + stop->objectName();
        testing_support::pressKey(nullptr, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    }
    unnamed.removeDuplicates();
    EXPECT_EQ(unnamed, QStringList());
    EXPECT_FALSE(met.contains("cutScreen"));
    // The timeline is the stop for the playhead: the arrows move it there, Space plays.
    s->timeline()->setFocus(Qt::TabFocusReason);
    const double before = s->playhead();
    testing_support::pressKey(s->timeline(), Qt::Key_Right);
    EXPECT_GT(s->playhead(), before);
    testing_support::pressKey(s->timeline(), Qt::Key_Left);
    EXPECT_EQ(s->playhead(), before);
    // A disabled button takes no focus, so only the enabled ones have to be among the stops met;
    // Redo, with nothing to redo, is not asked for.
    for (const QString& name : buttons) {
        if (s->findChild<QAbstractButton*>(name)->isEnabled()) {
            EXPECT_TRUE(met.contains(name)) << name.toStdString() << " not reached: " << met.join(' ').toStdString();
        }
    }

    auto* save = s->findChild<QPushButton*>("save");
    for (const bool ru : {false, true}) {
        l10n::setUiRu(ru);
        ui::announceLanguageChange();
        QApplication::processEvents();
        // QAbstractButton::setText replaces the button's shortcut, so a new label on a language
        // change drops Ctrl+S unless it is set again after the text.
        EXPECT_EQ(save->shortcut(), QKeySequence(QKeySequence::Save)); // a new text keeps the key
        EXPECT_EQ(save->toolTip(), ru ? "Сохранить (Ctrl+S)" : "Save (Ctrl+S)");
    }
}

TEST_F(CutScreenTest, VersionEntriesAreAListRowHigh)
{
    ui::CutScreen* s = open(base());
    QMenu* menu = s->findChild<QToolButton*>("versions")->menu();
    ASSERT_TRUE(menu && !menu->actions().isEmpty());
    // An entry's geometry is known only after the menu has been laid out, which takes its style
    // and a size request, as the menu is never shown here.
    menu->ensurePolished();
    menu->sizeHint(); // lays the entries out
    EXPECT_GE(menu->actionGeometry(menu->actions().front()).height(), 48);
}

// Items whose id is a number, null or missing (or repeats an earlier one) are edited
// through their place in their list: each card changes its own item, also after undo, and
// the saved file keeps every id as it was.
TEST_F(CutScreenTest, ItemsWithoutATextIdAreEditedThroughTheirPlace)
{
    Json r = base();
    r["texts"] = {{{"id", 7}, {"text", "seven"}},
                  {{"id", nullptr}, {"text", "null"}},
                  {{"text", "none"}, {"start", 1}, {"end", 2}},
                  {{"id", "x"}, {"text", "first x"}},
                  {{"id", "x"}, {"text", "second x"}}};
    r["transitions"] = {{{"id", 3}, {"at", 1}, {"dur", 1}}, {{"at", 4}, {"dur", 1}}};
    r["audio"] = {{{"id", false}, {"label", "A"}}, {{"label", "B"}}};
    ui::CutScreen* s = open(r);
    // The first item with a given text id has it in its key, as "text:x". A number, null, missing
    // or repeated id gives the place instead, so the second "x" is "text#4".
    const QStringList texts{"text#0", "text#1", "text#2", "text:x", "text#4"};
    for (int i = 0; i < texts.size(); ++i) {
        QWidget* card = s->inspector()->card(texts[i]);
        ASSERT_TRUE(card) << texts[i].toStdString();
        auto* editor = card->findChild<QPlainTextEdit*>();
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->toPlainText(), QString::fromStdString(r["texts"][size_t(i)]["text"].get<std::string>()));
        editor->moveCursor(QTextCursor::End);
        typeInto(editor, "!");
    }
    enterNumber(numFields(s, "tr#0")[0], "2");
    enterNumber(numFields(s, "tr#1")[0], "6");
    s->inspector()->reveal(QStringLiteral("audio#1")); // cards are built where they are in view
    QApplication::processEvents();
    QToolButton* mute = in<QToolButton>(s, "audio#1", "mute");
    ASSERT_TRUE(mute);
    mute->click();
    s->save();
    Json file = saved();
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(file["texts"][i]["text"], r["texts"][i]["text"].get<std::string>() + "!") << i;
    EXPECT_EQ(file["texts"][0]["id"], 7);
    EXPECT_TRUE(file["texts"][1]["id"].is_null());
    EXPECT_FALSE(file["texts"][2].contains("id"));
    EXPECT_EQ(file["transitions"][0]["at"], 2);
    EXPECT_EQ(file["transitions"][1]["at"], 6);
    EXPECT_FALSE(file["audio"][0].contains("mute"));
    EXPECT_EQ(file["audio"][1]["mute"], true);

    // Undo parses the recipe anew: the cards still find their own items.
    s->undo();
    s->undo();
    s->undo();
    EXPECT_EQ(s->history()->recipe().json()["transitions"][0]["at"], 1);
    auto* third = s->inspector()->card("text#2")->findChild<QPlainTextEdit*>();
    third->moveCursor(QTextCursor::End);
    typeInto(third, "?");
    // Place 2 still gets the typing and its neighbour keeps "null!", so the card did not slip to
    // another item when the recipe was parsed again.
    EXPECT_EQ(s->history()->recipe().json()["texts"][2]["text"], "none!?");
    EXPECT_EQ(s->history()->recipe().json()["texts"][1]["text"], "null!");
    s->select(ui::CutSelection{"", "text", 2});
    EXPECT_EQ(s->selection()->place, 2);
}

// Thousands of texts: only the cards near the view are built, a selection far down builds
// its card, typing there edits its own text, and the timeline stops at 40 % of the screen
// with its lanes scrolling inside.
TEST_F(CutScreenTest, AThousandsOfTextsRecipeBuildsOnlyTheCardsInView)
{
    Json r = base();
    r["duration"] = 600;
    Json texts = Json::array();
    // A text lasts 20 s and starts 0.1 s after the one before, so about 200 overlap at a time and
    // need more lanes than the timeline has room for.
    for (int i = 0; i < 3000; ++i)
        texts.push_back({{"id", "t" + std::to_string(i)}, {"start", i * 0.1}, {"end", i * 0.1 + 20},
                         {"text", "Caption " + std::to_string(i)}});
    r["texts"] = texts;
    ui::CutScreen* s = open(r);
    EXPECT_LT(s->inspector()->builtCards(), 40);
    EXPECT_TRUE(s->inspector()->card("text:t0"));
    EXPECT_FALSE(s->inspector()->card("text:t2500"));
    EXPECT_EQ(s->timeline()->height(), int(s->height() * ui::CutScreen::timelineShare));
    EXPECT_TRUE(s->timeline()->verticalScrollBar()->isVisible());
    EXPECT_GE(s->previewPane()->height(), 200);

    // Selecting scrolls the card into view and builds it; its top is then measured in the
    // viewport's own coordinates.
    s->select(ui::CutSelection{"t2500", "text"});
    QWidget* card = s->inspector()->card("text:t2500");
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisibleTo(s->inspector()));
    const int top = card->mapTo(s->inspector()->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LT(top, s->inspector()->viewport()->height());
    EXPECT_FALSE(s->inspector()->card("text:t0")); // far out of view: dropped
    EXPECT_LT(s->inspector()->builtCards(), 40);
    auto* editor = card->findChild<QPlainTextEdit*>();
    EXPECT_EQ(editor->toPlainText(), "Caption 2500");
    editor->moveCursor(QTextCursor::End);
    typeInto(editor, "!");
    EXPECT_EQ(s->history()->recipe().json()["texts"][2500]["text"], "Caption 2500!");
    testing_support::saveShot(window.get(), "cut-screen-many-texts");
    // The same editor is read after the undo, so the card has to follow the recipe without being
    // built again.
    s->undo();
    EXPECT_EQ(editor->toPlainText(), "Caption 2500");

    // A live switch reaches the built cards and section titles.
    l10n::setUiRu(true);
    ui::applyTheme(buildTheme(Brightness::dark));
    ui::announceLanguageChange();
    QApplication::processEvents();
    QStringList labels;
    for (QLabel* l : s->inspector()->card("text:t2500")->findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("С, с")) << labels.join(" | ").toStdString();
    testing_support::saveShot(window.get(), "cut-screen-many-texts-dark-ru");
    // TearDown puts back the language but not the theme, so that is done here.
    ui::applyTheme(buildTheme(Brightness::light));
}

TEST_F(CutScreenTest, AVolumeDragLeavesTwoUndoStepsAndHistoryIsCapped)
{
    Json r = base();
    r["audio"] = {{{"id", "music"}, {"label", "Music"}}};
    ui::CutScreen* s = open(r);
    auto* slider = in<QSlider>(s, "audio:music");
    ASSERT_TRUE(slider);
    // Marks the start of a drag, as a mouse press would, so the ten values that follow count as
    // one movement.
    slider->setSliderDown(true);
    for (int v = 21; v <= 30; ++v)
        slider->setValue(v);
    slider->setSliderDown(false); // let go
    // A track without a volume counts as 1; slider value 30 stands for 1.5.
    EXPECT_DOUBLE_EQ(s->history()->recipe().audio()[0].volume(), 1.5);
    // The drag makes one step and letting go another with the same value, so the first undo still
    // reads 1.5 and the second goes back to 1.
    s->undo();
    EXPECT_DOUBLE_EQ(s->history()->recipe().audio()[0].volume(), 1.5);
    s->undo();
    EXPECT_DOUBLE_EQ(s->history()->recipe().audio()[0].volume(), 1);

    // 201 separate edits make the history drop its oldest steps; the undos that are left must come
    // to exactly maxUndo.
    for (int i = 0; i < 201; ++i)
        s->edit(std::nullopt, [i](Recipe& recipe) { recipe.setDuration(1 + i); });
    int undos = 0;
    while (s->undoButton()->isEnabled()) {
        s->undo();
        ++undos;
    }
    EXPECT_EQ(undos, RecipeHistory::maxUndo);
}

// The mute button is a toggle that says whether the track is muted and which track it
// mutes; Tab goes through the length card as drawn: the length, each cut's row, then
// "Cut a piece" (also for a cut added after the card was made).
TEST_F(CutScreenTest, MuteIsAToggleAndTabFollowsTheLengthCardAsDrawn)
{
    Json r = base();
    r["audio"] = {{{"id", "music"}, {"label", "Music"}}};
    r["cuts"] = {{{"from", 6}, {"to", 7}}};
    ui::CutScreen* s = open(r);
    auto* mute = in<QToolButton>(s, "audio:music", "mute");
    ASSERT_TRUE(mute);
    EXPECT_TRUE(mute->isCheckable());
    EXPECT_FALSE(mute->isChecked());
    EXPECT_EQ(ui::accessibleNameOf(mute), "Mute: Music");
    mute->click();
    EXPECT_TRUE(s->history()->recipe().audio()[0].mute());
    EXPECT_TRUE(mute->isChecked());
    mute->click();
    EXPECT_FALSE(mute->isChecked());

    QWidget* length = numFields(s, "length:")[0]->edit();
    EXPECT_EQ(ui_testing::tabStops(length, 3), (QStringList{"cutText", "removeCut", "cutPiece"}));
    s->seek(2);
    // The new cut starts at the playhead and lasts 1 s, so it is 2 to 3 s and goes before the one
    // at 6: its row has to come first for Tab as well.
    s->addCut();
    QApplication::processEvents(); // the new row shows
    EXPECT_EQ(ui_testing::tabStops(length, 5), (QStringList{"cutText", "removeCut", "cutText", "removeCut", "cutPiece"}));
    EXPECT_EQ(ui::accessibleNameOf(s->inspector()->card("length:")->findChild<QWidget*>("removeCut")),
              "Remove the cut 2 – 3 s");
}

TEST_F(CutScreenTest, LeavingAsksOnlyWhileDirtyAndDontSaveKeepsTheFile)
{
    ui::CutScreen* s = open(base());
    // Held as bytes, so that a save that only laid out the JSON anew would show too.
    const QByteArray before = readFile(video.recipe);
    s->edit(std::nullopt, [](Recipe& recipe) { recipe.setDuration(4); });
    EXPECT_TRUE(s->saveButton()->isEnabled());
    s->bar()->backButton()->click();
    QDialog* ask = shownDialog("leaveDialog");
    ASSERT_TRUE(ask);
    EXPECT_GE(ask->width(), 420); // the title bar shows the whole title
    testing_support::saveShot(ask, "cut-leave-dialog");
    ask->findChild<QPushButton*>("drop")->click();
    ASSERT_TRUE(spinUntil([&] { return window->depth() == 1; }, 3000));
    EXPECT_EQ(readFile(video.recipe), before);

    ui::CutScreen* again = openAsIs();
    again->edit(std::nullopt, [](Recipe& recipe) { recipe.setDuration(4); });
    again->undo();
    again->bar()->backButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(window->depth(), 1); // undone back to the saved state: no question
}

TEST_F(CutScreenTest, InspectorFieldsClampWhatIsTyped)
{
    Json r = base();
    r["duration"] = 3;
    r["transitions"] = {{{"id", "t1"}, {"type", "push"}, {"types", {"push", "spin"}}, {"at", 0.5}, {"dur", 1}}};
    // The four bytes at the end are one emoji, counted as one character: with the 20 digits that
    // makes 21. Counting UTF-16 units would give 22.
    r["texts"] = {{{"id", "long"}, {"text", "12345678901234567890\xF0\x9F\x98\x80"}, {"max", 20}},
                  {{"id", "plain"}, {"text", "x"}}};
    r["cuts"] = {{{"from", 1}, {"to", 1.5}}};
    ui::CutScreen* s = open(r);
    const QList<editing_detail::NumField*> tr = numFields(s, "tr:t1");
    ASSERT_EQ(tr.size(), 2);
    // 12 is held to 5 s. With that, the latest start is the length less 5, which is below zero, so
    // the typed 4 ends as 0.
    enterNumber(tr[1], "12"); // Lasts, s
    enterNumber(tr[0], "4");  // At, s
    const QList<editing_detail::NumField*> length = numFields(s, "length:");
    // The length is held between 0.5 and 3600 s: 0.1 becomes 0.5 here and 5000 becomes 3600 below.
    enterNumber(length[0], "0.1");
    s->save();
    EXPECT_EQ(saved()["transitions"][0]["dur"], 5);
    EXPECT_EQ(saved()["transitions"][0]["at"], 0); // 0.5 s long now: at most 0
    EXPECT_EQ(saved()["duration"], 0.5);
    enterNumber(length[0], "5000");
    s->save();
    EXPECT_EQ(saved()["duration"], 3600);
    // The order matters: with 1 s to last and a length of 3, the typed start of 4 comes down to 3
    // − 1 = 2. The half-second cut is not taken off the length.
    enterNumber(tr[1], "1");
    enterNumber(length[0], "3");
    enterNumber(tr[0], "4");
    s->save();
    EXPECT_EQ(saved()["transitions"][0]["at"], 2);

    QComboBox* types = in<QComboBox>(s, "tr:t1");
    ASSERT_TRUE(types);
    // A known type shows a name of its own, an unknown one the text from the recipe.
    EXPECT_EQ(types->itemText(0), "Slide");
    EXPECT_EQ(types->itemText(1), "spin");

    QWidget* longCard = s->inspector()->card("text:long");
    QStringList labels;
    for (QLabel* l : longCard->findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("21 of 20"));
    EXPECT_TRUE(labels.contains("Will not fit: 21 of 20 characters"));
    QStringList plain;
    for (QLabel* l : s->inspector()->card("text:plain")->findChildren<QLabel*>())
        plain << l->text();
    EXPECT_TRUE(plain.contains("no timing"));

    s->inspector()->card("length:")->findChild<QToolButton*>("removeCut")->click();
    s->save();
    // With the last cut gone the key itself goes, and no empty list stays behind.
    EXPECT_FALSE(saved().contains("cuts"));
    EXPECT_FALSE(s->selection());
}

TEST_F(CutScreenTest, CutAPieceNearTheEndAndNumberSliders)
{
    Json r = base();
    r["params"] = {{{"id", "speed"}, {"type", "number"}, {"value", 3}},
                   {{"id", "fine"}, {"type", "number"}, {"value", 0.5}, {"min", 0}, {"max", 1}, {"step", 0.0001}},
                   {{"id", "steps"}, {"type", "number"}, {"value", 0.5}, {"min", 0}, {"max", 1}, {"step", 0.1}}};
    ui::CutScreen* s = open(r);
    auto* speed = in<QSlider>(s, "param:speed");
    ASSERT_TRUE(speed);
    // With no min or max the range is worked out from the value: 3 gives 0 to 6.
    EXPECT_EQ(speed->property("lo").toDouble(), 0);
    EXPECT_EQ(speed->property("hi").toDouble(), 6);
    // A step of 0.1 over 0 to 1 makes ten divisions; 0.0001 would make ten thousand, and the
    // slider then goes without them, shown as 0.
    EXPECT_EQ(in<QSlider>(s, "param:fine")->property("divisions").toInt(), 0);
    EXPECT_EQ(in<QSlider>(s, "param:steps")->property("divisions").toInt(), 10);

    // Only 0.05 s is left after 9.95, so the cut's start is moved back to 9.8: a cut near the end
    // still lasts 0.2 s.
    s->seek(9.95);
    s->addCut();
    s->save();
    ASSERT_EQ(saved()["cuts"].size(), 1u);
    EXPECT_EQ(saved()["cuts"][0]["from"], 9.8);
    EXPECT_EQ(saved()["cuts"][0]["to"], 10);
    EXPECT_EQ(s->selection(), (ui::CutSelection{"0", "cut"}));
}

// A choice's options are shown as texts and chosen as they stand: a number among numbers
// is selected by its value and written back as a number, a text as a text.
TEST_F(CutScreenTest, AChoiceOfNumbersShowsItsValueAndWritesANumber)
{
    Json r = base();
    r["params"] = {{{"id", "columns"}, {"type", "choice"}, {"options", {2, 3, 4.5}}, {"value", 2}},
                   {{"id", "mood"}, {"type", "choice"}, {"options", {"calm", "3"}}, {"value", "calm"}},
                   {{"id", "none"}, {"type", "choice"}, {"options", {1, 2}}, {"value", nullptr}}};
    ui::CutScreen* s = open(r);
    auto* columns = in<QComboBox>(s, "param:columns");
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->currentText(), "2");
    // A null value matches none of the options, so no entry is chosen, not even the first.
    EXPECT_EQ(in<QComboBox>(s, "param:none")->currentIndex(), -1);
    // activated is the signal of a user's choice. Emitting it does not move the box itself, so the
    // "3" read below comes from the screen following its recipe.
    Q_EMIT columns->activated(1);
    Q_EMIT in<QComboBox>(s, "param:mood")->activated(1);
    s->save();
    EXPECT_EQ(saved()["params"][0]["value"], Json(3));
    EXPECT_TRUE(saved()["params"][0]["value"].is_number());
    EXPECT_EQ(columns->currentText(), "3");
    EXPECT_EQ(saved()["params"][1]["value"], Json("3"));
}

// A search path without node: the preview says so, Play stays off, Render saves and asks for Node.js.
TEST_F(CutScreenTest, WithoutNodeThePreviewSaysSoAndRenderAsksForIt)
{
    // Both variables hold for the whole process, so they are saved and put back before the first
    // ASSERT; until then the results are held in plain bools.
    const QByteArray savedPath = qgetenv("PATH");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("PATH", dir.filePath("empty-bin").toUtf8());
    qputenv("HOME", dir.path().toUtf8()); // no nvm or volta node either
    ShellEnv::resetPath();
    ui::CutScreen* s = open(base());
    s->edit(std::nullopt, [](Recipe& recipe) { recipe.setDuration(6); });
    const bool failed = spinUntil([&] { return !s->preview()->error().isEmpty(); }, 10000);
    ui::runAction(s, s->render(), "render");
    const bool snacked = spinUntil(
        [&] { return ui::SnackHost::of(window.get())->currentText() == "Node.js is needed — install it in Components"; }, 10000);
    qputenv("PATH", savedPath);
    qputenv("HOME", savedHome);
    ShellEnv::resetPath();
    ASSERT_TRUE(failed);
    EXPECT_EQ(s->preview()->error(), "Node.js is not found");
    EXPECT_EQ(s->previewPane()->statusText(), "The preview did not start: Node.js is not found");
    EXPECT_FALSE(s->previewPane()->playButton()->isEnabled());
    EXPECT_TRUE(snacked) << ui::SnackHost::of(window.get())->currentText().toStdString();
    EXPECT_EQ(saved()["duration"], 6); // saved before asking for the render
    EXPECT_FALSE(s->activeJob());
}

// A save that fails keeps the edits on the screen and queues no render of the old file.
TEST_F(CutScreenTest, ARenderWhoseSaveFailsDoesNotStart)
{
    ui::CutScreen* s = open(base());
    const QByteArray before = readFile(video.recipe);
    s->edit(std::nullopt, [](Recipe& recipe) { recipe.setDuration(6); });
    QDir().mkpath(video.recipe + ".tmp"); // the atomic write cannot make its temporary file
    // The queue is one for the process and may hold jobs of earlier tests, so the count is
    // compared and not expected to be 0.
    const qsizetype jobs = RenderQueue::instance().jobs().size();
    ui::runAction(s, s->render(), "render");
    QApplication::processEvents();
    EXPECT_EQ(RenderQueue::instance().jobs().size(), jobs);
    EXPECT_FALSE(s->activeJob());
    EXPECT_TRUE(s->history()->dirty());
    EXPECT_FALSE(ui::SnackHost::of(window.get())->currentText().isEmpty());
    EXPECT_EQ(readFile(video.recipe), before);
}

// The recipe written behind the screen's back: a clean screen loads it, a write asks.
class CutOutside : public CutScreenTest {
protected:
    // The title is item 0 and the call item 1, the places textOf reads. writeOutside changes the
    // title and leaves the call, so a file tells whose edits it holds.
    static Json withTexts()
    {
        Json r = base();
        r["texts"] = Json::parse(R"([{"id":"title","text":"Old title"},{"id":"cta","text":"Old call"}])");
        return r;
    }
    static void setText(ui::CutScreen* s, const char* id, const char* text)
    {
        s->edit(std::nullopt, [=](Recipe& r) { r.text(QString::fromLatin1(id))->setText(QString::fromUtf8(text)); });
    }
    static QString textOf(const Json& recipe, int i) { return QString::fromStdString(recipe["texts"][i]["text"]); }
    // Writes the recipe as the agent would, with a key the screen does not know.
    void writeOutside(const char* title)
    {
        Json r = withTexts();
        r["texts"][0]["text"] = title;
        // Still there after the screen has loaded this recipe and saved it again, but gone once
        // the screen's own older recipe is written over it.
        r["agentKey"] = 7;
        writeFile(video.recipe, QByteArray::fromStdString(r.dump(2)));
    }
    QStringList kept() const
    {
        const QDir folder(QFileInfo(video.recipe).dir().filePath(".versions/recipe"));
        QStringList files;
        for (const QString& name : folder.entryList({"*.json"}, QDir::Files, QDir::Name))
            files << folder.filePath(name);
        return files;
    }
    QString snackText() const { return ui::SnackHost::of(window.get())->currentText(); }
};

TEST_F(CutOutside, ACleanScreenLoadsTheNewRecipe)
{
    ui::CutScreen* s = open(withTexts());
    writeOutside("Agent title");
    ASSERT_TRUE(spinUntil([&] { return s->history()->recipe().text("title")->text() == "Agent title"; }, 5000));
    EXPECT_FALSE(s->history()->dirty());
    EXPECT_FALSE(s->history()->canUndo());
    EXPECT_EQ(s->textEditor("title")->toPlainText(), "Agent title");
    EXPECT_EQ(snackText(), "The recipe was changed outside this screen: the new one is loaded");
    // Its own save is no outside change: the next edit saves without a question.
    setText(s, "cta", "Mine");
    ASSERT_TRUE(s->save());
    EXPECT_EQ(saved()["agentKey"], 7);
    EXPECT_EQ(textOf(saved(), 1), "Mine");
    QApplication::processEvents();
    // A condition that is never true turns the wait into a fixed stretch of event loop, here twice
    // the watch's quiet time, so a notice of the screen's own save would have come by then.
    spinUntil([] { return false; }, 2 * ui::FileWatch::quietMs);
    EXPECT_FALSE(s->history()->dirty());
    EXPECT_TRUE(kept().isEmpty());
}

// With edits, Save and Render write nothing and ask; each answer loses nothing, and the
// render goes on once it is settled.
TEST_F(CutOutside, WithEditsSaveAndRenderAskAndEachAnswerKeepsBoth)
{
    struct Row {
        const char* press;
        bool keepEdits;
        QString title; // in the file after the answer
        QString call;
        // One file where something would be lost: the outside recipe under Keep mine, or the edits
        // when the box is ticked. Loading theirs with the box off drops the edits, so 0.
        int keptFiles;
    } rows[] = {
        {"keepMine", false, "Old title", "My call", 1},
        {"loadTheirs", true, "Agent title", "Old call", 1},
        {"loadTheirs", false, "Agent title", "Old call", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.press + std::string(row.keepEdits ? " keeping edits" : ""));
        // Clears the versions of the row before, so that keptFiles counts this row's alone.
        QDir(QFileInfo(video.recipe).dir().filePath(".versions")).removeRecursively();
        ui::CutScreen* s = open(withTexts());
        setText(s, "cta", "My call");
        writeOutside("Agent title");
        const QByteArray theirs = readFile(video.recipe);
        const qsizetype jobs = RenderQueue::instance().jobs().size();
        ui::runAction(s, s->render(), "render");
        QDialog* ask = shownDialog("outsideChangeDialog");
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->windowTitle(), "The recipe was changed outside this screen");
        testing_support::saveShot(ask, "cut-outside-change");
        EXPECT_EQ(RenderQueue::instance().jobs().size(), jobs);
        EXPECT_EQ(readFile(video.recipe), theirs); // nothing written yet
        ask->findChild<QCheckBox*>("keepMyEdits")->setChecked(row.keepEdits);
        ask->findChild<QPushButton*>(row.press)->click();
        const bool mine = QString(row.press) == "keepMine";
        EXPECT_TRUE(spinUntil([&] { return !s->history()->dirty(); }));
        EXPECT_EQ(textOf(saved(), 0), row.title);
        EXPECT_EQ(textOf(saved(), 1), row.call);
        EXPECT_EQ(saved().contains("agentKey"), !mine);
        EXPECT_EQ(textOf(s->history()->recipe().json(), 1), row.call);
        const QStringList versions = kept();
        ASSERT_EQ(versions.size(), row.keptFiles);
        if (row.keptFiles) {
            // The kept file is the side that was not chosen: item 1 reads "Old call" in the
            // outside recipe and "My call" in the screen's.
            EXPECT_EQ(textOf(*support::parseJson(readFile(versions[0])), 1), mine ? "Old call" : "My call");
        }
        // Settled, the render that asked goes on with the recipe now on disk.
        ASSERT_TRUE(spinUntil([&] { return RenderQueue::instance().jobs().size() == jobs + 1; }));
        const RenderJobPtr job = RenderQueue::instance().jobs().last();
        EXPECT_EQ(job->tag, VideoEdit::tagOf(video));
        // Cancelled and then waited for, so that the job is over before its screen is popped and
        // the next row writes the same recipe.
        await(RenderQueue::instance().cancel(job));
        await(VideoEdit::settled(job));
        window->pop();
        QApplication::processEvents();
    }
}

// A deleted, garbled or linked recipe cannot be loaded: only Keep mine (or Cancel) is
// offered, and a link is never written through.
TEST_F(CutOutside, DeletedGarbledOrLinkedRecipes)
{
    const QString elsewhere = dir.filePath("elsewhere.json");
    writeFile(elsewhere, "{\"x\":1}");
    const struct {
        const char* name;
        std::function<void(const QString&)> spoil;
        bool written; // Keep mine writes the screen's recipe
        int keptFiles;
    } rows[] = {
        {"deleted", [](const QString& p) { QFile::remove(p); }, true, 0},
        {"garbage", [](const QString& p) { writeFile(p, "not json {"); }, true, 1},
        {"link", [&](const QString& p) { QFile::remove(p); QFile::link(elsewhere, p); }, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(QFileInfo(video.recipe).dir().filePath(".versions")).removeRecursively();
        QFile::remove(video.recipe);
        ui::CutScreen* s = open(withTexts());
        row.spoil(video.recipe);
        // Three quiet times let the file watch notice the change; the old title must still be
        // there, as none of the three leaves a recipe that may be loaded.
        spinUntil([] { return false; }, 3 * ui::FileWatch::quietMs);
        EXPECT_EQ(s->history()->recipe().text("title")->text(), "Old title"); // nothing to load
        setText(s, "cta", "My call");
        // False because the screen asks instead of writing; the question is the dialog that
        // follows.
        EXPECT_FALSE(s->save());
        QDialog* ask = shownDialog("outsideChangeDialog");
        ASSERT_TRUE(ask);
        EXPECT_FALSE(ask->findChild<QPushButton*>("loadTheirs")->isEnabled());
        ask->findChild<QPushButton*>("keepMine")->click();
        QApplication::processEvents();
        EXPECT_EQ(QFileInfo(video.recipe).isSymLink(), !row.written);
        if (row.written) {
            EXPECT_EQ(textOf(saved(), 1), "My call");
        } else {
            EXPECT_EQ(readFile(elsewhere), "{\"x\":1}");
        }
        // In the link row nothing was written, so the edits are still unsaved.
        EXPECT_EQ(s->history()->dirty(), !row.written);
        // A deleted recipe leaves nothing to keep; the garbled one is kept byte for byte, though
        // it is not JSON.
        EXPECT_EQ(kept().size(), row.keptFiles);
        if (row.keptFiles) {
            EXPECT_EQ(readFile(kept()[0]), "not json {");
        }
        window->pop();
        QApplication::processEvents();
        QFile::remove(video.recipe);
    }
}

// Two windows on one recipe: the second one's save asks instead of dropping the first's.
TEST_F(CutOutside, TwoScreensOnOneRecipe)
{
    writeFile(video.recipe, QByteArray::fromStdString(withTexts().dump()));
    // The second window. As a local it is destroyed at the end of the test body, before TearDown
    // closes the stores.
    ui::PageStack other(new QWidget);
    ui::SnackHost::install(&other);
    ui::CutScreen* one = openAsIs();
    auto* two = new ui::CutScreen(project, video);
    other.push(two);
    other.show();
    QApplication::processEvents();

    // Both screens are edited before either saves, so neither is clean when the other writes: a
    // clean one would just load the change.
    setText(one, "title", "Title from one");
    setText(two, "cta", "Call from two");
    ASSERT_TRUE(one->save());
    EXPECT_FALSE(two->save());
    QDialog* ask = shownDialog("outsideChangeDialog");
    ASSERT_TRUE(ask);
    EXPECT_EQ(textOf(saved(), 0), "Title from one");
    ask->findChild<QPushButton*>("loadTheirs")->click(); // two's edits kept as a version
    QApplication::processEvents();
    EXPECT_EQ(two->history()->recipe().text("title")->text(), "Title from one");
    ASSERT_EQ(kept().size(), 1);
    EXPECT_EQ(textOf(*support::parseJson(readFile(kept()[0])), 1), "Call from two");

    // A clean screen follows the other's saves.
    setText(one, "cta", "Call from one");
    ASSERT_TRUE(one->save());
    ASSERT_TRUE(spinUntil([&] { return two->history()->recipe().text("cta")->text() == "Call from one"; }, 5000));
    setText(two, "title", "Title from two");
    ASSERT_TRUE(two->save()); // it saw the last write: no question
    EXPECT_EQ(textOf(saved(), 0), "Title from two");
    EXPECT_EQ(textOf(saved(), 1), "Call from one");
}

TEST(CutFields, NumberFieldAppliesCompleteNumbersOnly)
{
    QWidget host;
    auto* field = new editing_detail::NumField(&host);
    field->sync("Lasts, s", 1);
    std::optional<double> got;
    QObject::connect(field, &editing_detail::NumField::changed, [&](double v) { got = v; });
    // A decimal comma is taken as well as a point, so this gives 1.25.
    cut_screen_test::enterNumber(field, "1,25");
    EXPECT_EQ(got, 1.25);
    got.reset();
    field->sync("Lasts, s", 2);
    // 2.0000001 differs from 2 by far less than the field shows, so no change is reported.
    cut_screen_test::enterNumber(field, "2.0000001");
    EXPECT_FALSE(got);
    // Text that is no number is thrown away, and the last synced value is shown again.
    cut_screen_test::enterNumber(field, "abc");
    EXPECT_FALSE(got);
    EXPECT_EQ(field->edit()->text(), "2");

    host.show();
    host.activateWindow();
    field->edit()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return field->edit()->hasFocus(); }, 2000));
    field->edit()->setText("7");
    // While the field has the focus a sync leaves its text alone, or the 5 would replace what the
    // user is typing. Once the focus has gone, the next sync shows it.
    field->sync("Lasts, s", 5); // clamped by the card
    EXPECT_EQ(field->edit()->text(), "7");
    field->edit()->clearFocus();
    field->sync("Lasts, s", 5);
    EXPECT_EQ(field->edit()->text(), "5");
}

TEST(CutFields, NumberFormat)
{
    // At most two decimals are shown and zeros at their end go: 0.25 stays and 2.00 shows as 2,
    // while 100 keeps its own zeros. 1.005 is stored a little below its decimal value, so it
    // rounds to 1.00 and shows as 1.
    const std::pair<double, const char*> cases[] = {{1.5, "1.5"}, {2, "2"},   {0.25, "0.25"}, {10, "10"},
                                                    {0, "0"},     {-1.2, "-1.2"}, {100, "100"}, {1.005, "1"}};
    for (const auto& [x, text] : cases)
        EXPECT_EQ(editing_detail::cutNum(x), text) << x;
}

// A half-typed colour survives syncs while focused; a finished one shows as stored.
TEST_F(CutScreenTest, ColourFieldKeepsUnfinishedTypingAndShowsTheStoredColour)
{
    Json r = base();
    r["params"] = {{{"id", "accent"}, {"type", "color"}, {"value", "#FFFFFF"}}};
    ui::CutScreen* s = open(r);
    auto* colour = in<editing_detail::ColorField>(s, "param:accent");
    ASSERT_TRUE(colour);
    // The stored colour is in capitals, yet the preset is ringed: letter case plays no part in the
    // match.
    EXPECT_TRUE(colour->preset(8)->property("ringed").toBool()); // #ffffff
    window->activateWindow();
    colour->field()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return colour->field()->hasFocus(); }, 2000));
    colour->field()->clear();
    cut_screen_test::typeInto(colour->field(), "#ab");
    for (int i = 0; i < 5; ++i)
        s->sync(); // as every preview frame does
    EXPECT_EQ(colour->field()->text(), "#ab");
    EXPECT_EQ(saved()["params"][0]["value"], "#FFFFFF");

    colour->field()->clear();
    // Six digits without "#" are complete: the field writes them back as "#abcdef" even while it
    // has the focus.
    cut_screen_test::typeInto(colour->field(), "AbCdEf");
    EXPECT_EQ(colour->field()->text(), "#abcdef");
    s->save();
    EXPECT_EQ(saved()["params"][0]["value"], "#abcdef");
    // Undo changes the recipe, but a focused field keeps its text until a sync comes after the
    // focus has gone.
    s->undo();
    EXPECT_EQ(colour->field()->text(), "#abcdef"); // still focused: kept
    colour->field()->clearFocus();
    s->sync();
    EXPECT_EQ(colour->field()->text(), "#FFFFFF"); // without the focus it follows undo
    // Blanks around the text and either letter case are taken: 0a, 0B and 0c are 10, 11 and 12.
    // The three-digit short form is refused.
    EXPECT_EQ(editing_detail::ColorField::parse(" #0a0B0c "), QColor(10, 11, 12));
    EXPECT_FALSE(editing_detail::ColorField::parse("#abc"));
}

TEST(CutPreviewPane, ClockZoomAndTheNoNodeText)
{
    // The time is rounded to tenths before it is split into minutes and seconds, so 59.96 gives
    // 1:00.0 and not 0:60.0.
    const std::pair<double, const char*> clocks[] = {{0, "0:00.0"}, {59.96, "1:00.0"}, {75.36, "1:15.4"}, {9.96, "0:10.0"}};
    for (const auto& [x, text] : clocks)
        EXPECT_EQ(editing_detail::clockText(x), text) << x;

    // The pane is given its state through sync, so it can be tested without a screen around it.
    editing_detail::CutPreview pane;
    editing_detail::CutPreviewState state;
    state.error = "node not found";
    pane.sync(state);
    EXPECT_EQ(pane.statusText(), "The preview did not start: node not found");
    EXPECT_FALSE(pane.playButton()->isEnabled());
}

// The error box keeps to three lines; a longer error ends its third line with an ellipsis.
TEST(CutPreviewPane, TheErrorKeepsToThreeLinesCutWithAnEllipsis)
{
    QFont font;
    font.setPixelSize(12);
    // The width is measured in the font at hand, six words' worth, so the test does not depend on
    // which font a machine has.
    const double width = QFontMetricsF(font).horizontalAdvance(QStringLiteral("word ")) * 6;
    EXPECT_EQ(editing_detail::linesWithEllipsis("short", font, width, 3), "short");
    const QString two = editing_detail::linesWithEllipsis("one two three four five six seven eight", font, width, 3);
    EXPECT_EQ(two.count(u'\n'), 1) << two.toStdString();
    EXPECT_FALSE(two.contains(u'…'));

    // Sixty words at about six to a line would need some ten lines, so most of them are cut.
    const QString longText = QString("word ").repeated(60).trimmed();
    const QString cut = editing_detail::linesWithEllipsis(longText, font, width, 3);
    const QStringList lines = cut.split(u'\n');
    ASSERT_EQ(lines.size(), 3) << cut.toStdString();
    EXPECT_TRUE(lines.last().endsWith(u'…')) << cut.toStdString();
    // The ellipsis counts towards the width too; the 0.5 allows for rounding in the measuring.
    for (const QString& line : lines)
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), width + 0.5) << line.toStdString();
    // Lines of its own are kept as lines.
    EXPECT_EQ(editing_detail::linesWithEllipsis("a\nb", font, width, 3), "a\nb");
}

TEST_F(CutScreenTest, ZoomStepsAndFrameSteps)
{
    Json r = base();
    // A frame rate of 0 gives no step, so the screen falls back to 30, as the step of 1/30 s below
    // shows.
    r["fps"] = 0;
    ui::CutScreen* s = open(r);
    // A zoom step multiplies by 1.5: five give 1.5 to the fifth, 7.59375. The sixth gives
    // 11.390625, and the seventh would pass 12 and stops there.
    for (int i = 0; i < 5; ++i)
        s->zoomIn();
    EXPECT_DOUBLE_EQ(s->zoom(), 7.59375);
    s->zoomIn();
    s->zoomIn();
    EXPECT_DOUBLE_EQ(s->zoom(), 12);
    s->seek(1);
    pressKey(s, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(s->playhead(), 1 + 1.0 / 30);
    // Shift makes the step a whole second: 1 + 1/30 goes back to 1/30.
    pressKey(s, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(s->playhead(), 1.0 / 30, 1e-9);
}

TEST(CutVersions, StampsAndFailureLines)
{
    // The expected text is worked out in the machine's own time zone, so the check holds wherever
    // it runs; the Moscow test below has fixed texts.
    EXPECT_EQ(ui::CutScreen::versionStamp(QDateTime(QDate(2026, 12, 15), QTime(10, 5), Qt::UTC)),
              QDateTime(QDate(2026, 12, 15), QTime(10, 5), Qt::UTC).toLocalTime().toString("dd.MM.yyyy HH:mm"));
    QStringList output;
    for (int i = 1; i <= 20; ++i)
        output << (i % 4 == 0 ? QString("  ") : QString("line %1").arg(i));
    const QStringList last = ui::CutScreen::failureLines(output);
    ASSERT_EQ(last.size(), 14);
    EXPECT_EQ(last.front(), "line 2");
    EXPECT_EQ(last.back(), "line 19");
}

// Moscow keeps no daylight saving: a UTC stamp reads three hours later.
TEST(CutVersions, MoscowStampIsLocalTime)
{
    if (qEnvironmentVariable("TZ") != "Europe/Moscow")
        GTEST_SKIP() << "run by the ctest entry with TZ=Europe/Moscow";
    EXPECT_EQ(ui::CutScreen::versionStamp(QDateTime(QDate(2026, 12, 15), QTime(10, 5), Qt::UTC)), "15.12.2026 13:05");
    // 22:30 plus three hours passes midnight, and with it the year: 31 December 2026 becomes 1
    // January 2027.
    EXPECT_EQ(ui::CutScreen::versionStamp(QDateTime(QDate(2026, 12, 31), QTime(22, 30), Qt::UTC)), "01.01.2027 01:30");
}

} // namespace cut_screen_test
