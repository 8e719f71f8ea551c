// Screens that show stored rows while another copy of the program (a second store on the
// same project.db, reached through a link to the project folder) writes the same rows: each
// shows what the other copy wrote while nothing is edited, keeps the user's edits over it,
// and its save asks before it writes over the other copy's change ("load the new one"
// shows theirs and writes nothing, "keep mine" writes the user's); a field the user did
// not touch is never written back.
#include "app/core/detached.h"
#include "app/data/project_store.h"
#include "app/services/video_texts_save.h"
#include "app/ui/editing/video_texts.h"
#include "app/ui/project/plan_view.h"
#include "app/ui/project/project_properties.h"
#include "testing/ui/activation.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/looks.h"
#include "testing/ui/workspace_fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

using namespace data;
using namespace models;
using namespace workspace_testing;
using testing_support::spinUntil;

namespace {

class OutsideSaves : public DiskWorkspace {
public:
    void SetUp() override
    {
        DiskWorkspace::SetUp();
        folder = project("product");
        set = withVideo(folder);
        ProjectStore& store = ProjectStore::of(folder);
        ProjectMeta meta = store.meta();
        meta.name = "name 0";
        store.saveMeta(meta);
        store.saveChannel(Channel{"c1", "telegram", "News", "", "18:00", "19:00"});
        Placement p;
        p.id = "p1";
        p.setId = set.id;
        p.vid = "a";
        p.channelId = "c1";
        p.at = at(0);
        store.savePlacement(p);
        SetVideo v = *store.video(set.id, "a");
        v.title = "title 0";
        services::saveVideoTexts(folder, v);
        const QString link = tmp.filePath("second-copy");
        ASSERT_TRUE(QFile::link(folder, link));
        ASSERT_EQ(&ProjectStore::of(link), &store); // one folder, one store here
        apart = ProjectStore::apart(link);
        other = apart.get();
    }
    // 18:00 on the day `days` after the base day.
    QDateTime at(int days) const { return QDateTime(base.addDays(days), QTime(18, 0)); }
    int daysOf(const QDateTime& when) const { return int(base.daysTo(when.toLocalTime().date())); }
    // Waits until this copy's store has told its listeners of the other copy's last write.
    void seen()
    {
        ASSERT_TRUE(testing_support::emitted(&ProjectStore::of(folder), &ProjectStore::changed,
                                             3 * ProjectStore::outsideCheckMs + 1000));
    }
    static bool soon(const std::function<bool()>& done) { return spinUntil(done, 3 * ProjectStore::outsideCheckMs + 1000); }

    // Opens the project's properties over a shown host window.
    QDialog* properties()
    {
        host.resize(1200, 800);
        ui::SnackHost::install(&host);
        host.show();
        core::startDetached(ui::showProjectSettings(&host, folder), QStringLiteral("properties"));
        return dialog_testing::modal("projectPropertiesDialog");
    }
    template <typename S>
    S* shownIn(S* screen) { return inWindow(screen); }

    const QDate base = QDate::currentDate().addDays(10);
    QWidget host;
    QString folder;
    VideoSet set;
    std::unique_ptr<ProjectStore> apart; // the other copy's store
    ProjectStore* other = nullptr;
};

// One screen of the table: what it shows of the row, an edit of it and its save.
struct Screen {
    virtual ~Screen() = default;
    virtual bool open() const = 0;
    virtual int shown() = 0;
    virtual void edit(int value) = 0;
    virtual void save() = 0;
};

int numberIn(const QString& text)
{
    return text.section(u' ', -1).toInt();
}

struct PlanScreen final : Screen {
    PlanScreen(ui::PlanView* view, QDate base) : view(view), base(base) {}
    bool open() const override { return view; }
    int shown() override
    {
        const auto& state = view->state();
        return int(base.daysTo(state.rowDate(state.rows.first())));
    }
    void edit(int value) override
    {
        for (int now = shown(); now != value; now = shown())
            (now < value ? view->cards().first()->plus() : view->cards().first()->minus())->click();
    }
    void save() override { view->saveButton()->click(); }
    QPointer<ui::PlanView> view;
    QDate base;
};

struct PropertiesScreen final : Screen {
    explicit PropertiesScreen(QDialog* dialog) : dialog(dialog) {}
    bool open() const override { return dialog && dialog->isVisible(); }
    int shown() override { return numberIn(field()->text()); }
    void edit(int value) override { field()->setText(QStringLiteral("name %1").arg(value)); }
    void save() override { dialog_testing::press(dialog, "okButton"); }
    QLineEdit* field() const { return dialog->findChild<QLineEdit*>("projectName"); }
    QPointer<QDialog> dialog;
};

struct TextsScreen final : Screen {
    explicit TextsScreen(editing_detail::VideoTexts* texts) : texts(texts) {}
    bool open() const override { return texts; }
    int shown() override { return numberIn(texts->titleField()->text()); }
    void edit(int value) override
    {
        if (!texts->state().editing)
            texts->edit();
        texts->titleField()->setText(QStringLiteral("title %1").arg(value));
    }
    void save() override { dialog_testing::press(texts, "textsEditSave"); }
    QPointer<editing_detail::VideoTexts> texts;
};

struct Row {
    const char* name;
    std::function<std::unique_ptr<Screen>(OutsideSaves&)> open;
    std::function<void(OutsideSaves&, int)> writeElsewhere; // through the other copy's store
    std::function<int(OutsideSaves&)> stored;
};

const Row rows[] = {
    {"plan",
     [](OutsideSaves& f) -> std::unique_ptr<Screen> {
         return std::make_unique<PlanScreen>(f.shownIn(new ui::PlanView(f.folder, f.set.id)), f.base);
     },
     [](OutsideSaves& f, int value) {
         Placement p = f.other->placements({.setId = f.set.id}).first();
         p.at = f.at(value);
         f.other->savePlacement(p);
     },
     [](OutsideSaves& f) {
         const QList<Placement> stored = ProjectStore::of(f.folder).placements({.setId = f.set.id});
         EXPECT_EQ(stored.size(), 1);
         return stored.isEmpty() ? -1 : f.daysOf(stored.first().at);
     }},
    {"project properties",
     [](OutsideSaves& f) -> std::unique_ptr<Screen> { return std::make_unique<PropertiesScreen>(f.properties()); },
     [](OutsideSaves& f, int value) {
         ProjectMeta meta = f.other->meta();
         meta.name = QStringLiteral("name %1").arg(value);
         f.other->saveMeta(meta);
     },
     [](OutsideSaves& f) { return numberIn(ProjectStore::of(f.folder).meta().name); }},
    {"video texts",
     [](OutsideSaves& f) -> std::unique_ptr<Screen> {
         const SetVideo v = *ProjectStore::of(f.folder).video(f.set.id, "a");
         return std::make_unique<TextsScreen>(f.shownIn(new editing_detail::VideoTexts(f.folder, v, {})));
     },
     [](OutsideSaves& f, int value) {
         SetVideo v = *f.other->video(f.set.id, "a");
         v.title = QStringLiteral("title %1").arg(value);
         services::saveVideoTexts(*f.other, v); // the other copy's save: the texts file, then the row
     },
     [](OutsideSaves& f) { return numberIn(ProjectStore::of(f.folder).video(f.set.id, "a")->title); }},
};

} // namespace

TEST_F(OutsideSaves, EachScreenFollowsTheOtherCopyAndAsksBeforeWritingOverIt)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<Screen> screen = row.open(*this);
        ASSERT_TRUE(screen && screen->open());
        ASSERT_EQ(screen->shown(), 0);

        // Nothing edited: what the other copy writes is shown.
        row.writeElsewhere(*this, 1);
        ASSERT_TRUE(soon([&] { return screen->shown() == 1; }));

        // Edited: the edit stays over the other copy's next write, and the save asks;
        // "load the new one" shows theirs and writes nothing.
        screen->edit(2);
        row.writeElsewhere(*this, 3);
        seen();
        EXPECT_EQ(screen->shown(), 2);
        screen->save();
        QDialog* ask = dialog_testing::shown("outsideChangeDialog");
        ASSERT_TRUE(ask);
        dialog_testing::press(ask, "loadTheirs");
        EXPECT_TRUE(soon([&] { return screen->shown() == 3; }));
        EXPECT_EQ(row.stored(*this), 3);

        // "Keep mine" writes the edit; the screen shows what the store holds after its save.
        screen->edit(4);
        row.writeElsewhere(*this, 5);
        seen();
        screen->save();
        ask = dialog_testing::shown("outsideChangeDialog");
        ASSERT_TRUE(ask);
        dialog_testing::press(ask, "keepMine");
        EXPECT_TRUE(soon([&] { return row.stored(*this) == 4; }));
        if (screen->open())
            EXPECT_EQ(screen->shown(), 4);

        // A save of an edit nobody else touched asks nothing.
        if (screen->open()) {
            screen->edit(6);
            screen->save();
            EXPECT_TRUE(soon([&] { return row.stored(*this) == 6; }));
            EXPECT_FALSE(dialog_testing::shown("outsideChangeDialog", 0));
        }
        windows.clear();
        while (QWidget* top = QApplication::activeModalWidget())
            delete top;
    }
}

// The other copy renames the project while this copy's Properties are open; an edit of
// "About the product" saved before this copy has even seen the rename keeps the new name.
TEST_F(OutsideSaves, PropertiesWriteOnlyTheFieldsTheUserChanged)
{
    ProjectMeta meta = ProjectStore::of(folder).meta();
    meta.name = "widget app";
    ProjectStore::of(folder).saveMeta(meta);
    QPointer<QDialog> d = properties();
    ASSERT_TRUE(d);
    meta.name = "widget renamed";
    other->saveMeta(meta); // this copy's store has not told anyone yet
    dialog_testing::child<QPlainTextEdit>(d, "projectSummary")->setPlainText("A tool for widgets.");
    dialog_testing::press(d, "okButton");
    EXPECT_TRUE(spinUntil([&] { return !d || !d->isVisible(); }));
    EXPECT_FALSE(dialog_testing::shown("outsideChangeDialog", 0));
    const ProjectMeta stored = ProjectStore::of(folder).meta();
    EXPECT_EQ(stored.name, "widget renamed");
    EXPECT_EQ(stored.summary, "A tool for widgets.");
}

// A channel edited in the channel dialog while another copy changed another of its fields:
// the store gets both; the same field changed by both asks.
TEST_F(OutsideSaves, AChannelEditWritesOnlyTheFieldsTheUserChanged)
{
    QPointer<QDialog> d = properties();
    ASSERT_TRUE(d);
    const auto editName = [&](const QString& name) {
        QWidget* card = nullptr;
        for (QWidget* w : d->findChildren<QWidget*>("channel_c1"))
            if (w->isVisibleTo(d))
                card = w;
        ASSERT_TRUE(card);
        testing_support::clickAt(card, QPointF(5, 5));
        QDialog* edit = dialog_testing::modal("channelDialog");
        ASSERT_TRUE(edit);
        Channel elsewhere = other->channels().first();
        elsewhere.url = "https://t.me/news";
        elsewhere.name = name == "Mine" ? elsewhere.name : QStringLiteral("Theirs");
        other->saveChannel(elsewhere); // while the channel dialog is open
        dialog_testing::child<QLineEdit>(edit, "channelName")->setText(name);
        dialog_testing::press(edit, "okButton");
    };
    editName("Mine");
    ASSERT_TRUE(spinUntil([&] { return ProjectStore::of(folder).channels().first().name == "Mine"; }));
    EXPECT_EQ(ProjectStore::of(folder).channels().first().url, "https://t.me/news");

    editName("Mine again");
    QDialog* ask = dialog_testing::shown("outsideChangeDialog");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->windowTitle(), "The channel was changed in another window");
    dialog_testing::press(ask, "loadTheirs");
    EXPECT_EQ(ProjectStore::of(folder).channels().first().name, "Theirs");
}

// The texts' save writes only the texts: the poster and recipe another copy set stay.
TEST_F(OutsideSaves, TheTextsSaveKeepsTheOtherFieldsOfTheRow)
{
    const SetVideo read = *ProjectStore::of(folder).video(set.id, "a");
    auto* texts = inWindow(new editing_detail::VideoTexts(folder, read, {}));
    SetVideo elsewhere = *other->video(set.id, "a");
    elsewhere.poster = set.dir + "/posters/a.jpg";
    elsewhere.recipe = set.dir + "/work/a/recipe.json";
    other->saveVideo(elsewhere);
    texts->edit();
    texts->titleField()->setText("Mine");
    dialog_testing::press(texts, "textsEditSave");
    const SetVideo stored = *ProjectStore::of(folder).video(set.id, "a");
    EXPECT_EQ(stored.title, "Mine");
    EXPECT_EQ(stored.poster, elsewhere.poster);
    EXPECT_EQ(stored.recipe, elsewhere.recipe);
}

// Another copy plans a post of another set on the plan's channel and day, then moves it a
// day on: the chip's count of other sets follows each time, and the plan's unsaved edit
// stays.
TEST_F(OutsideSaves, ThePlanChipsCountOtherSetsPostsTheOtherCopyPlans)
{
    addSet(folder, "s0", SetStatus::done, 5);
    auto* view = inWindow(new ui::PlanView(folder, set.id));
    const auto chip = [&] { return view->cards().first()->chips().first()->text(); };
    ASSERT_FALSE(chip().contains("(+"));
    view->cards().first()->plus()->click(); // an unsaved edit: day 1
    ASSERT_TRUE(view->state().dirty);
    Placement theirs;
    theirs.id = "o1";
    theirs.setId = "s0";
    theirs.vid = "x";
    theirs.channelId = "c1";
    theirs.at = at(1).addSecs(-3 * 3600);
    other->savePlacement(theirs);
    EXPECT_TRUE(soon([&] { return chip().endsWith("(+1)"); })) << chip().toStdString();
    theirs.at = at(2);
    other->savePlacement(theirs);
    EXPECT_TRUE(soon([&] { return !chip().contains("(+"); })) << chip().toStdString();
    EXPECT_TRUE(view->state().dirty);
    EXPECT_EQ(view->state().rows.first().day, 1);
}

// How the question looks over the plan, in both languages and themes.
TEST_F(OutsideSaves, TheQuestionOverThePlanLooks)
{
    if (!testing_support::shotsWanted())
        GTEST_SKIP() << "pictures only";
    auto* view = inWindow(new ui::PlanView(folder, set.id));
    view->cards().first()->plus()->click();
    Placement p = other->placements({.setId = set.id}).first();
    p.at = at(3);
    other->savePlacement(p);
    seen();
    // The question is made in the language it is asked in.
    for (const bool ru : {false, true})
        for (const core::Brightness b : {core::Brightness::light, core::Brightness::dark}) {
            l10n::setUiRu(ru);
            ui::applyTheme(core::buildTheme(b));
            view->saveButton()->click();
            QDialog* ask = dialog_testing::shown("outsideChangeDialog");
            ASSERT_TRUE(ask);
            testing_support::saveShot(ask, QStringLiteral("plan-changed-elsewhere-%1-%2")
                                               .arg(b == core::Brightness::dark ? "dark" : "light", ru ? "ru" : "en"));
            dialog_testing::press(ask, "cancelButton");
        }
    l10n::setUiRu(false);
    ui::applyTheme(core::buildTheme(core::Brightness::light));
    ui_testing::shootLive(view->window(), "plan-kept-edits");
}
