/*
 * Drives the composer through its buttons, chips and brief, and checks its labels, its state, the
 * sets table and the queue. A composer takes its languages and agent when it is built, so tests
 * prepare the project's meta and the application settings before calling make(); template changes
 * also reach one that is already open. Create turns the brief into one queued set per language and
 * hands the list to the callback, which fills _created. When nothing can be made, or saving fails,
 * the brief stays and the callback is not run.
 */
#include "app/ui/project/composer.h"
#include "testing/ui/set_view_fixture.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/app_style.h"

#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"
#include "testing/ui/activation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

using testing_support::await;
using testing_support::spinUntil;

namespace {

// Adds a composer factory and lookups by object name to the set view fixture, which supplies the
// project, the window, the sqlite query helper and the record of started sets.
class ComposerTest : public set_view_testing::SetViewFixture {
protected:
    void SetUp() override
    {
        SetViewFixture::SetUp();
        _window.resize(520, 640);
    }

    // The window is the composer's parent and owns it. A second call adds another composer beside
    // the first, so a test that wants only one at a time deletes the old one itself. The callback
    // replaces _created on each run instead of adding to it.
    ui::Composer* make()
    {
        auto* c = new ui::Composer(_project, [this](const QList<VideoSet>& sets) { _created = sets; }, &_window);
        _window.layout()->addWidget(c);
        return c;
    }
    // Finds a widget by both type and object name. EXPECT does not end the test, so a wrong name
    // is reported and null is returned; callers use the result at once and need a name that
    // exists.
    template <typename T>
    static T* part(ui::Composer* c, const char* name)
    {
        T* w = c->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    static void type(ui::Composer* c, const QString& text) { part<QPlainTextEdit>(c, "composerBrief")->setPlainText(text); }
    static void toggle(ui::Composer* c, const char* lang) { part<QPushButton>(c, lang)->click(); }

    QList<VideoSet> _created;
};

TEST_F(ComposerTest, StartsFromTheProjectsLanguagesElseTheDefaults)
{
    ProjectMeta meta = ProjectStore::of(_project).meta();
    meta.langs = QStringList{"ru", "en"};
    ProjectStore::of(_project).saveMeta(meta);
    ui::Composer* both = make();
    EXPECT_EQ(part<QPushButton>(both, "composerCreate")->text(), "Create (2)");
    EXPECT_TRUE(part<QPushButton>(both, "composerLang_ru")->isChecked());
    // With no languages in the project, the application's defaults decide. The first composer has
    // already read the old list, so a new one is made to see the change.
    meta.langs.clear();
    ProjectStore::of(_project).saveMeta(meta);
    AppSettings::instance().setDefaultLangs({"en"});
    ui::Composer* one = make();
    EXPECT_EQ(part<QPushButton>(one, "composerCreate")->text(), "Create");
    EXPECT_FALSE(part<QPushButton>(one, "composerLang_ru")->isChecked());
    // English was the only language chosen; with it off there is nothing to create a set for, and
    // the button is disabled.
    toggle(one, "composerLang_en");
    EXPECT_FALSE(part<QPushButton>(one, "composerCreate")->isEnabled());
}

TEST_F(ComposerTest, CreatesOneQueuedSetPerLanguageInLanguageOrder)
{
    AppSettings::instance().setDefaultLangs({});
    ui::Composer* c = make();
    // With the default list empty the composer still starts with one language, English.
    EXPECT_EQ(c->state().langs, QSet<QString>({"en"}));
    toggle(c, "composerLang_en"); // off, then en and ru again: the order chosen does not count
    toggle(c, "composerLang_en");
    toggle(c, "composerLang_ru");
    type(c, "  A tour of the app  ");
    part<QPushButton>(c, "composerCreate")->click();

    // Russian comes first although English was chosen first. Both rows carry an 8-character group,
    // which ties the two language versions together.
    EXPECT_EQ(sqlite("select lang,status,length(grp) from sets order by created"), "ru|queued|8\nen|queued|8");
    ASSERT_EQ(_created.size(), 2);
    EXPECT_EQ(_created[0].lang, "ru");
    EXPECT_EQ(_created[0].wishes, "A tour of the app");
    // The second language's job names the first set in its after field and the first job's is
    // empty, so the sets run one after the other.
    const auto enJob = SetQueue::instance().jobFor(_project, _created[1].id);
    ASSERT_TRUE(enJob);
    EXPECT_EQ(enJob->after, _created[0].id);
    EXPECT_EQ(enJob->mode, RunMode::full);
    EXPECT_EQ(SetQueue::instance().jobFor(_project, _created[0].id)->after, "");
    // The queue starts a set from the event loop, not inside the click, so the test spins until a
    // start is recorded.
    ASSERT_TRUE(spinUntil([&] { return !_started.isEmpty(); }, 2000));
    EXPECT_EQ(startedSets(), QStringList{_created[0].id}); // en waits for ru
    EXPECT_TRUE(c->brief().isEmpty());
}

TEST_F(ComposerTest, OneLanguageHasNoGroup)
{
    AppSettings::instance().setDefaultLangs({"ru"});
    ui::Composer* c = make();
    part<QPushButton>(c, "composerCreate")->click();
    // A single set gets an empty grp, which is why the row ends in a bare separator.
    EXPECT_EQ(sqlite("select lang,status,grp from sets"), "ru|queued|");
    EXPECT_EQ(_created.size(), 1);
}

TEST_F(ComposerTest, NothingToMakeChangesNothing)
{
    ui::Composer* c = make();
    part<QPushButton>(c, "composerMore")->click();
    part<QCheckBox>(c, "composerVideo")->click();
    part<QCheckBox>(c, "composerPlan")->click();
    // The count starts at 5 and drops by one a click, so five clicks reach zero, where the minus
    // button is disabled.
    for (int i = 0; i < 5; ++i)
        part<QToolButton>(c, "composerMinus")->click();
    EXPECT_EQ(part<QLabel>(c, "composerShorts")->text(), "No shorts");
    EXPECT_FALSE(part<QToolButton>(c, "composerMinus")->isEnabled());
    type(c, "keep me");
    // With video, plan and shorts all off, the click must leave the store, the brief and the
    // callback untouched.
    part<QPushButton>(c, "composerCreate")->click();
    EXPECT_TRUE(ProjectStore::of(_project).sets().isEmpty());
    EXPECT_EQ(c->brief(), "keep me");
    EXPECT_TRUE(_created.isEmpty());
}

TEST_F(ComposerTest, AFailureShowsANoticeAndKeepsTheBrief)
{
    ui::Composer* c = make();
    _window.show();
    // A plain file at this path keeps the sets folder from being created, so saving the new set
    // fails.
    testing_support::writeFile(ProjectStore::of(_project).setsDir(), "a file where the sets folder goes");
    type(c, "keep me");
    part<QPushButton>(c, "composerCreate")->click();
    ui::SnackHost* host = ui::SnackHost::of(c);
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isShowing());
    EXPECT_FALSE(host->currentText().isEmpty());
    EXPECT_EQ(c->brief(), "keep me");
    EXPECT_TRUE(_created.isEmpty());
}

TEST_F(ComposerTest, ShortsBoundsAndRussianForms)
{
    l10n::setUiRu(true);
    ui::Composer* c = make();
    auto* plus = part<QToolButton>(c, "composerPlus");
    auto* minus = part<QToolButton>(c, "composerMinus");
    auto* label = part<QLabel>(c, "composerShorts");
    for (int i = 0; i < 5; ++i)
        minus->click();
    EXPECT_EQ(label->text(), QString::fromUtf8("Без шортсов"));
    // Russian has three plural forms: one for 1, another for 2 to 4, a third for 5 and up. 11 and
    // 14 take the third form although they end in 1 and 4, so a rule that looked only at the last
    // digit would fail here.
    const std::map<int, const char*> forms = {
        {1, "1 шортс"}, {2, "2 шортса"}, {5, "5 шортсов"}, {11, "11 шортсов"}, {14, "14 шортсов"}};
    // The five minus clicks left the count at zero, so after the n-th plus click the label stands
    // for n.
    for (int n = 1; n <= 14; ++n) {
        plus->click();
        if (forms.count(n)) {
            EXPECT_EQ(label->text(), QString::fromUtf8(forms.at(n))) << n;
        }
    }
    EXPECT_FALSE(plus->isEnabled());
    // 14 is the upper bound: one more click on the disabled button must not make it 15.
    plus->click();
    EXPECT_EQ(c->state().shorts, 14);
}

// The brief shows 3 to 8 lines without scrolling, the style sheet's padding included.
TEST_F(ComposerTest, BriefGrowsFromThreeToEightLines)
{
    ui::applyTheme(buildTheme(Brightness::light));
    ui::Composer* c = make();
    _window.show();
    auto* brief = part<QPlainTextEdit>(c, "composerBrief");
    const int line = brief->fontMetrics().lineSpacing();
    // Pending layout and style events have to run before the height is measured.
    QApplication::processEvents();
    EXPECT_GE(brief->viewport()->height(), 3 * line); // as first shown, padding applied late
    for (const int lines : {1, 2, 3, 4, 5, 6, 7, 8}) {
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QString("line %1").arg(i);
        brief->setPlainText(text.join('\n'));
        QApplication::processEvents();
        SCOPED_TRACE(lines);
        EXPECT_EQ(brief->verticalScrollBar()->maximum(), 0);
        // One or two lines still get the height of three.
        EXPECT_GE(brief->viewport()->height(), std::max(3, lines) * line);
        // The slack stays below one line for usual fonts. With a 20 px line and 5 lines, the
        // height must be at least 100 and under 5 * 21 + 12 = 117, while a sixth line would need
        // 120.
        EXPECT_LT(brief->viewport()->height(), std::max(3, lines) * (line + 1) + 12); // no empty line below
    }
    brief->setPlainText(QString("x\n").repeated(12));
    QApplication::processEvents();
    EXPECT_GT(brief->verticalScrollBar()->maximum(), 0); // past 8 lines it scrolls
    // The style sheet belongs to the application and would change the measurements of later tests.
    qApp->setStyleSheet({});
}

TEST_F(ComposerTest, MoreButtonShowsTheAgentAndTheOptions)
{
    AppSettings::instance().setAgent("codex");
    ui::Composer* c = make();
    auto* more = part<QPushButton>(c, "composerMore");
    EXPECT_EQ(more->text(), "More · " + agentKindInfo(AgentKind::codex).label);
    // isVisibleTo tells whether the box would show if the composer did, so the window need not be
    // shown.
    EXPECT_FALSE(part<QCheckBox>(c, "composerIcon")->isVisibleTo(c));
    more->click();
    EXPECT_EQ(more->text(), "Less");
    EXPECT_TRUE(part<QCheckBox>(c, "composerIcon")->isVisibleTo(c));
    // A later change of the setting does not change an open composer's agent.
    AppSettings::instance().setAgent("koda");
    c->sync();
    EXPECT_EQ(c->state().agent, AgentKind::codex);
}

TEST_F(ComposerTest, TemplatesFromTheLoadedLibrary)
{
    ui::Composer* bare = make();
    // The library is shared by the whole process and another test may have loaded it, so the
    // general hint is checked only when there is none.
    if (!PromptLibrary::current()) {
        EXPECT_EQ(part<QPlainTextEdit>(bare, "composerBrief")->placeholderText(),
                  "Describe the video you need: what to show, for whom, which tone…");
    }
    await(PromptLibrary::load(QStringLiteral("en")));
    ui::Composer* c = make();
    auto* templates = part<QComboBox>(c, "composerTemplate");
    EXPECT_TRUE(templates->isVisibleTo(c));
    const auto library = PromptLibrary::current();
    ASSERT_TRUE(library);
    const QList<PromptTemplate> all = library->templates();
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(templates->count(), all.size());
    templates->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which stands for the user's choice, so it is
    // emitted by hand.
    Q_EMIT templates->activated(1);
    EXPECT_EQ(c->state().templateId, all[1].id);
    EXPECT_EQ(part<QPlainTextEdit>(c, "composerBrief")->placeholderText(), all[1].hint);
}

// Templates added or deleted in the settings reach an open composer; the brief and the
// other choices stay, and a deleted chosen template gives way to the first, with a notice.
TEST_F(ComposerTest, FollowsTheTemplatesInTheSettings)
{
    await(PromptLibrary::load(QStringLiteral("en")));
    ui::Composer* c = make();
    _window.show();
    auto* templates = part<QComboBox>(c, "composerTemplate");
    const int builtIns = templates->count();
    type(c, "keep me");
    part<QToolButton>(c, "composerMinus")->click();

    AppSettings& settings = AppSettings::instance();
    settings.setCustomTemplates({{{"id", "c_mine"}, {"name", "My own"}, {"reason", "r"}, {"hint", "Say it your way"}}});
    // Neither sync() nor a new composer is needed: the open one has the new row as soon as the
    // setter returns. Custom templates follow the built-in ones, so the first has the index
    // builtIns.
    ASSERT_EQ(templates->count(), builtIns + 1);
    EXPECT_EQ(templates->itemData(builtIns).toString(), "c_mine");
    EXPECT_EQ(templates->itemText(builtIns), "My own");
    Q_EMIT templates->activated(builtIns);
    EXPECT_EQ(part<QPlainTextEdit>(c, "composerBrief")->placeholderText(), "Say it your way");
    ui::SnackHost* host = ui::SnackHost::of(c);
    ASSERT_TRUE(host);
    EXPECT_FALSE(host->isShowing());

    // Deletes the template that is chosen now, which forces the composer to fall back to the first
    // one.
    settings.setCustomTemplates({});
    const PromptTemplate first = PromptLibrary::current()->templates().first();
    EXPECT_EQ(templates->count(), builtIns);
    EXPECT_EQ(c->state().templateId, first.id);
    EXPECT_EQ(templates->currentIndex(), 0);
    EXPECT_EQ(part<QPlainTextEdit>(c, "composerBrief")->placeholderText(), first.hint);
    EXPECT_TRUE(host->isShowing());
    EXPECT_EQ(host->currentText(), "The chosen template was deleted — \"" + first.name + "\" is chosen");
    EXPECT_EQ(c->brief(), "keep me");
    // The default 5 less the one minus click above: the rebuilt template list did not reset the
    // other choices.
    EXPECT_EQ(c->state().shorts, 4);

    // The notice is hidden first, so that one showing at the end could only come from the steps
    // below.
    host->hideCurrent();
    settings.setCustomTemplates({{{"id", "c_other"}, {"name", "Other"}}});
    EXPECT_EQ(c->state().templateId, first.id); // a template not chosen comes and goes quietly
    settings.setCustomTemplates({});
    EXPECT_FALSE(host->isShowing());
}

TEST_F(ComposerTest, ShotComposer)
{
    if (!testing_support::shotsWanted())
        GTEST_SKIP() << "CF_SHOT_DIR not set";
    AppSettings::instance().setDefaultLangs({"ru", "en"});
    await(PromptLibrary::load(QStringLiteral("en")));
    // Both languages are loaded up front, as the loop switches between them without loading again.
    await(PromptLibrary::load(QStringLiteral("ru")));
    for (const bool ru : {false, true})
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            l10n::setUiRu(ru);
            AppSettings::instance().setLang(ru ? "ru" : "en");
            ui::applyTheme(buildTheme(b));
            // Each combination gets its own page, destroyed with its composer at the end of the
            // round, so nothing built under the previous language or theme is left in the picture.
            QWidget page;
            page.setAttribute(Qt::WA_StyledBackground);
            page.resize(460, 560);
            auto* column = new QVBoxLayout(&page);
            auto* c = new ui::Composer(_project, {}, &page);
            column->addWidget(c);
            column->addStretch(1);
            // Only the dark pages open the options, so the pictures cover both the folded and the
            // unfolded composer.
            if (b == Brightness::dark)
                part<QPushButton>(c, "composerMore")->click();
            page.show();
            testing_support::saveShot(&page, QString("composer-%1-%2").arg(b == Brightness::dark ? "dark" : "light",
                                                                         ru ? "ru" : "en"));
        }
    ui::applyTheme(buildTheme(Brightness::light));
}

} // namespace

// A language chip acts on its state, however it changed: a click, the space key, the toggle
// a screen reader's action calls, the accessibility interface's own action, a program.
TEST_F(ComposerTest, EveryWayOfChangingALanguageChipChangesWhatIsCreated)
{
    // Each way of activating the chip goes through the same steps: off, on, off again, then
    // create.
    for (const testing_support::Activation way : testing_support::activations) {
        SCOPED_TRACE(testing_support::activationName(way));
        AppSettings::instance().setDefaultLangs({"ru", "en"});
        ui::Composer* c = make();
        _window.show();
        auto* en = part<QPushButton>(c, "composerLang_en");
        auto* create = part<QPushButton>(c, "composerCreate");
        ASSERT_EQ(create->text(), "Create (2)");
        testing_support::activate(en, way);
        EXPECT_FALSE(en->isChecked());
        EXPECT_EQ(c->state().langs, QSet<QString>({"ru"}));
        EXPECT_EQ(create->text(), "Create");
        testing_support::activate(en, way);
        EXPECT_TRUE(en->isChecked());
        EXPECT_EQ(create->text(), "Create (2)");
        // The third activation leaves English off, so Create must make a single Russian set.
        testing_support::activate(en, way);
        type(c, "A tour");
        // Sets from earlier rounds stay in the table, so the check is for one row more than
        // before, not for a fixed count.
        const int before = sqlite("select count(*) from sets").toInt();
        create->click();
        EXPECT_EQ(sqlite("select count(*) from sets").toInt(), before + 1);
        EXPECT_EQ(sqlite("select lang from sets order by created desc limit 1"), "ru");
        // The next round starts with a new composer that reads the default languages again, with
        // no old one left in the window.
        delete c;
    }
}

// A screen reader landing in the brief's text (its viewport) hears the field's name.
TEST_F(ComposerTest, TheBriefsTextReadsAsTheField)
{
    ui::installAccessibleNames(); // as the program's style does at its start
    ui::Composer* c = make();
    auto* brief = part<QPlainTextEdit>(c, "composerBrief");
    const QString name = ui::accessibleNameOf(brief);
    // Without this check, two empty names would compare equal and the test would pass for nothing.
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(ui::accessibleNameOf(brief->viewport()), name);
}
