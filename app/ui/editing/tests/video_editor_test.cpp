// The video editor pane: the preview's box, the facts line, which actions a record offers,
// the safe opening of its file, and the publish area over a posting queue of fake publishers.
#include "testing/ui/looks.h"
#include "app/ui/common/video_preview.h"
#include "testing/ui/calendar_fixture.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/opener_on_path.h"
#include "testing/ui/set_view_fixture.h"
#include "app/ui/editing/video_editor.h"
#include "app/ui/common/pager.h"
#include "app/ui/editing/video_texts.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace core;
using namespace data;
using namespace models;

using testing_support::spinUntil;
using testing_support::writeFile;

namespace video_editor_test {

using opener_testing::OpenerOnPath;

// Each test gets a finished set "s1" and at most one pane. A record is saved, adjusted in the
// local copy where needed, and shown by `open`, which builds a new pane each time.
class VideoEditorTest : public set_view_testing::SetViewFixture {
protected:
    void SetUp() override
    {
        SetViewFixture::SetUp();
        saveSet("s1", SetStatus::done);
        setDir = store().setDir("s1");
    }
    void TearDown() override
    {
        // The pane was built on the fixture's window, so it is deleted while that window still
        // exists.
        delete pane;
        SetViewFixture::TearDown();
    }
    // Replaces the pane, so a pointer to a control found before this call is no longer valid after
    // it. Tests look their buttons up again after each `open`.
    ui::VideoEditor* open(const SetVideo& v)
    {
        delete pane;
        ui::VideoEditorOptions o;
        pane = show(new ui::VideoEditor(_project, v, &_window, o));
        return pane;
    }
    SetVideo record(const QString& vid, VideoKind kind, const QString& file = {}, double duration = 0)
    {
        SetVideo v = saveVideo("s1", vid, kind, 1, file, duration);
        // A day of -1 stands for "no suggested day" and keeps the slot out of the facts line. It
        // is changed only in the returned copy, after the video was saved.
        v.day = -1;
        return v;
    }
    // A control that does not exist counts as not shown, so a false result does not tell a hidden
    // control from a missing one.
    bool shown(const char* name) const
    {
        auto* w = pane->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(pane);
    }

    QString setDir;
    ui::VideoEditor* pane = nullptr;
};

TEST(VideoPreviewBox, KeepsTheShapeWithinTheHeightAndTheWidth)
{
    // Upright boxes are 9:16 and the others 16:9. A height of 400 gives a width of 400 × 9 / 16 =
    // 225. A width of 320 is tighter than the 533.3 that a height of 300 asks for, so the box
    // shrinks to 320 × 180. A width of 0 sets no limit.
    const struct {
        bool vertical;
        double maxHeight, width;
        double w, h;
    } cases[] = {
        {true, 400, 1000, 225, 400},
        {false, 300, 1000, 1600.0 / 3, 300},
        {false, 300, 320, 320, 180},
        {true, 400, 0, 225, 400},
    };
    for (const auto& c : cases) {
        const QSizeF box = ui::VideoPreview::boxFor(c.vertical, c.maxHeight, c.width);
        EXPECT_NEAR(box.width(), c.w, 1e-9);
        EXPECT_NEAR(box.height(), c.h, 1e-9);
    }
}

TEST_F(VideoEditorTest, FactsJoinDurationSizeAndTheSuggestedSlotInTheInterfaceLanguage)
{
    // 1536 bytes are 1.5 × 1024, so the expected "1.5 KB" also fixes the unit at 1024 bytes. The
    // 90.4 s of the record show as 1:30, without the fraction.
    writeFile(setDir + "/video/main.mp4", QByteArray(1536, 'v'));
    SetVideo v = record("main", VideoKind::main, setDir + "/video/main.mp4", 90.4);
    // Day 0 is a real day and must be shown; only a negative day means that there is none.
    v.day = 0;
    v.time = "18:00";
    open(v);
    EXPECT_EQ(pane->factsLine()->text(), "1:30 · 1.5 KB · suggested: day 0, 18:00");
    l10n::setUiRu(true);
    ui::announceLanguageChange();
    // The facts line and the buttons are checked on the same pane, so the texts must change in
    // place, without opening the video again.
    QApplication::processEvents();
    EXPECT_EQ(pane->factsLine()->text(), "1:30 · 1.5 КБ · предложено: день 0, 18:00");
    EXPECT_EQ(pane->findChild<QPushButton*>("videoEditorCopyAll")->text(), "Копировать всё");

    v.day = -1;
    open(v);
    EXPECT_EQ(pane->factsLine()->text(), "1:30 · 1.5 КБ");
    // A day without a time is not enough for a suggestion: the whole part is left out, not only
    // the time.
    v.day = 3;
    v.time.clear();
    open(v);
    EXPECT_FALSE(pane->factsLine()->text().contains("день"));
}

TEST_F(VideoEditorTest, WithoutAFileOnlyCopyAllShowsAndThePreviewCannotOpen)
{
    // The record names a file that was never written, and the poster is missing as well. The pane
    // has to go by what is on disk, not by the fields of the record.
    SetVideo v = record("main", VideoKind::main, setDir + "/video/missing.mp4");
    v.title = " Hi ";
    v.poster = setDir + "/missing.png";
    open(v);
    EXPECT_TRUE(pane->factsLine()->text().isEmpty());
    EXPECT_TRUE(shown("videoEditorCopyAll"));
    for (const char* name : {"videoEditorEdit", "videoEditorExport", "videoEditorPlayer", "videoEditorReveal"})
        EXPECT_FALSE(shown(name)) << name;
    // The preview gets an empty path and not the missing one, so there is nothing that its open
    // button could act on.
    EXPECT_TRUE(pane->preview()->inputs().path.isEmpty());
    EXPECT_FALSE(pane->preview()->openButton()->isEnabled());
    // Without a picture the box still has the shape of a main video: 300 × 16 / 9 = 533.3, cut to
    // 533.
    EXPECT_EQ(pane->preview()->sizeHint(), QSize(533, 300));

    pane->findChild<QPushButton*>("videoEditorCopyAll")->click();
    // The result of the wait is not checked; it only gives the copy time to happen. The clipboard
    // is what counts, and it holds the title without the spaces around it.
    spinUntil([&] { return snackText() == "Copied"; }, 3000);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hi");
}

TEST_F(VideoEditorTest, OpeningAVideoRemovesWhatUnfinishedRendersAndExportsLeft)
{
    writeFile(setDir + "/video/main.mp4", "v");
    // Unfinished files start with a dot and carry ".tmp" before the extension. Those in the export
    // folder also name the preset after the video, as in ".main-youtube.tmp.mp4".
    const QStringList left{setDir + "/video/.main.tmp.mp4", setDir + "/video/.main.tmp.jpg",
                           setDir + "/export/.main-youtube.tmp.mp4", setDir + "/export/.main-custom.tmp.mp4"};
    for (const QString& file : left)
        writeFile(file, "partial");
    // The export folder is shared by all videos of the set. A partial file of another video may
    // belong to a run still going on, so opening "main" must leave it alone.
    writeFile(setDir + "/export/.other-youtube.tmp.mp4", "another video's");
    SetVideo v = record("main", VideoKind::main, setDir + "/video/main.mp4");
    // The poster is given as a path next to the video although no such picture exists; its
    // unfinished version, ".main.tmp.jpg", is one of the files to be removed.
    v.poster = setDir + "/video/main.jpg";
    open(v);
    for (const QString& file : left)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(setDir + "/video/main.mp4"));
    EXPECT_TRUE(QFileInfo::exists(setDir + "/export/.other-youtube.tmp.mp4"));
}

TEST_F(VideoEditorTest, EditVideoNeedsAnExistingRecipeAndSaysWhyWhenThereIsNone)
{
    writeFile(setDir + "/video/short.mp4", "v");
    SetVideo v = record("short1", VideoKind::short_, setDir + "/video/short.mp4");
    open(v);
    auto* edit = pane->findChild<QPushButton*>("videoEditorEdit");
    // Three cases follow. Without a recipe path the button is off and says why; with a path to a
    // missing file it is off without that explanation; with an existing file it is on.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(edit->toolTip().startsWith("The agent left no recipe"));
    EXPECT_EQ(pane->preview()->sizeHint(), QSize(225, 400));
    // The record now names a recipe, so the hint that the agent left none would be untrue and has
    // to go, even though the file is not there yet.
    v.recipe = setDir + "/edit/recipe.json";
    open(v);
    EXPECT_FALSE(pane->findChild<QPushButton*>("videoEditorEdit")->isEnabled());
    EXPECT_TRUE(pane->findChild<QPushButton*>("videoEditorEdit")->toolTip().isEmpty());
    writeFile(v.recipe, "{}");
    open(v);
    EXPECT_TRUE(pane->findChild<QPushButton*>("videoEditorEdit")->isEnabled());
}

TEST_F(VideoEditorTest, OpenInPlayerOpensOnlyAVideoOfTheSetAndRevealsAScript)
{
    OpenerOnPath opener;
    // The literal is split after `\x18` because the "f" of "ftyp" is a hex digit too and would be
    // read as part of the escape. The length of 16 is given because the bytes contain zeros, at
    // which a plain string would end.
    writeFile(setDir + "/video/main.mp4", QByteArray("\0\0\0\x18" "ftypmp42\0\0\0\0", 16)); // an MP4's first box
    writeFile(setDir + "/video/run.sh", "#!/bin/sh\ntouch ran\n", true);
    // The record has a path relative to the set's folder, and the opener must receive the full
    // path. The button and the preview are both checked, since each can open the file.
    open(record("main", VideoKind::main, "video/main.mp4"));
    const QString video = QDir::toNativeSeparators(setDir + "/video/main.mp4");
    EXPECT_EQ(opener.after(pane->findChild<QPushButton*>("videoEditorPlayer")), video);
    EXPECT_EQ(opener.after(pane->preview()->openButton()), video);

    open(record("script", VideoKind::main, "video/run.sh"));
    // The record claims that the script is a video. Passing it to the system's opener could run
    // it, so the folder that holds it is opened instead.
    EXPECT_EQ(opener.after(pane->findChild<QPushButton*>("videoEditorPlayer")), setDir + "/video");
    EXPECT_EQ(opener.after(pane->preview()->openButton()), setDir + "/video");
    EXPECT_FALSE(QFile::exists(setDir + "/video/ran"));
}

// The publish area over the calendar fixture's queue: project A, set s1 with the main
// video v1 and the short v2, YouTube channel "ya" and Telegram channel "ta".
class PublishAreaTest : public calendar_testing::CalendarFixture {
protected:
    void TearDown() override
    {
        // The panes were given the queue as a raw pointer, so they go first. Then the fake
        // publishers are released, because a step that waits for release would keep the queue
        // busy, and the fixture is taken down once nothing is being posted.
        qDeleteAll(panes);
        telegram->released = true;
        youtube->released = true;
        spinUntil([&] { return !queue->current(); }, 3000);
        CalendarFixture::TearDown();
    }
    ui::VideoEditor* open(const QString& vid)
    {
        writeFile(ProjectStore::of(a).setDir("s1") + "/video/" + vid + ".mp4", "v");
        // The video must already be in the store, since the result is used without a check; the
        // fixture has v1 and v2. The file is set only in this copy, and the stored record stays as
        // it was.
        SetVideo v = *ProjectStore::of(a).video("s1", vid);
        v.file = "video/" + vid + ".mp4";
        ui::VideoEditorOptions o;
        // Unlike the panes of the tests above, these get a queue, on which the publish area
        // depends. The queue still belongs to the fixture.
        o.queue = queue.get();
        auto* pane = new ui::VideoEditor(a, v, &host, o);
        pane->resize(900, 600);
        panes << pane;
        host.show();
        pane->show();
        QApplication::processEvents();
        return pane;
    }
    static QPushButton* button(ui::VideoEditor* pane, const char* name)
    {
        return pane->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    QList<ui::VideoEditor*> panes;
};

TEST_F(PublishAreaTest, QueuedWaitsUploadingShowsTheWholePercent)
{
    connect(a, "ya");
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 20), QTime(18, 0)), PlacementStatus::planned, "v1");
    placement(a, "p2", "ya", QDateTime(QDate(2026, 12, 21), QTime(18, 0)), PlacementStatus::planned, "v2");
    // The fake upload reports 0.417 and then waits until it is released. The first placement
    // therefore stays in the middle of its upload while the second has to wait its turn.
    publish_testing::FakeStep hold;
    hold.progress = {0.417};
    hold.waitUntilReleased = true;
    youtube->publishSteps = {hold};
    ui::VideoEditor* main = open("v1");
    ui::VideoEditor* teaser = open("v2");
    // The number counts the placements of this video only: p2 belongs to v2 and is not included.
    EXPECT_EQ(button(main, "videoEditorPublish")->text(), "Publish to channels (1)");
    ASSERT_TRUE(queue->publishNow(a, "p1"));
    ASSERT_TRUE(queue->publishNow(a, "p2"));
    // 41.7 percent shows as 41, because the fraction is cut off and not rounded.
    ASSERT_TRUE(spinUntil([&] { return button(main, "videoEditorPosting")->text() == "Posting 41%"; }, 3000))
        << button(main, "videoEditorPosting")->text().toStdString();
    EXPECT_FALSE(button(main, "videoEditorPosting")->isEnabled());
    // While a posting is under way the publish button gives way to the posting button, which is
    // disabled and only shows the state.
    EXPECT_FALSE(button(main, "videoEditorPublish")->isVisible());
    EXPECT_EQ(button(teaser, "videoEditorPosting")->text(), "Waiting to post…");
    EXPECT_TRUE(button(teaser, "videoEditorPosting")->isVisible());
    // The fraction of a percent is dropped, never a whole one: 0.29 × 100 is 28.999… in binary.
    for (const auto& [fraction, text] : {std::pair{0.999, "Posting 99%"}, {0.29, "Posting 29%"}, {0.57, "Posting 57%"},
                                         {0.01, "Posting 1%"}, {1.0, "Posting 100%"}})
        EXPECT_EQ(ui::VideoEditor::postingText(fraction), text) << fraction;
}

TEST_F(PublishAreaTest, PublishToChannelsAsksThenQueuesTheReadyPlacements)
{
    connect(a, "ya");
    connect(a, "ta");
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 20), QTime(18, 0)));
    placement(a, "p2", "ta", QDateTime(QDate(2026, 12, 21), QTime(18, 0)));
    // Belongs to v2, so neither the count on the button nor the question nor the queue may include
    // it.
    placement(a, "p3", "ta", QDateTime(QDate(2026, 12, 22), QTime(18, 0)), PlacementStatus::planned, "v2");
    publish_testing::FakeStep hold;
    hold.waitUntilReleased = true;
    // Holding the upload keeps the first placement current, so the count of the queue below does
    // not depend on how fast the fakes are.
    youtube->publishSteps = {hold};
    ui::VideoEditor* pane = open("v1");
    QPushButton* publish = button(pane, "videoEditorPublish");
    EXPECT_EQ(publish->text(), "Publish to channels (2)");
    publish->click();
    QDialog* question = dialog_testing::modal("confirmDialog");
    ASSERT_TRUE(question);
    bool named = false;
    // The labels of the dialog are searched for the exact sentence, so the check does not depend
    // on where in the dialog it stands.
    for (QLabel* l : question->findChildren<QLabel*>())
        named |= l->text() == "The video goes now to all connected channels planned for it: 2.";
    EXPECT_TRUE(named);
    dialog_testing::press(question, "confirmButton");
    ASSERT_TRUE(spinUntil([&] { return queue->current().has_value(); }, 3000));
    // The placement being posted is no longer in the waiting list: one current and one waiting
    // make the two that were asked for.
    EXPECT_EQ(queue->queued().size() + 1, 2);
    spinUntil([&] { return ui::SnackHost::of(&host)->isShowing(); }, 3000);
    EXPECT_EQ(ui::SnackHost::of(&host)->currentText(),
              "Posting started — progress is shown at the top and in the calendar.");
}

TEST_F(PublishAreaTest, PostedLinksShowTheirChannelAndOpenOnlyWebAddresses)
{
    OpenerOnPath opener;
    // The four placements cover the cases: a scheduled one shows a link with its time, a published
    // one a link without it, an address that is not a web address stays plain text, and one on the
    // unknown channel "gone" gets no link.
    Placement p = placement(a, "p1", "ya", QDateTime(QDate(2027, 3, 5), QTime(18, 0)), PlacementStatus::scheduled);
    // The address is set on the returned copy, so the placement has to be saved again before the
    // pane is opened.
    p.url = "https://youtu.test/v1";
    ProjectStore::of(a).savePlacement(p);
    p = placement(a, "p2", "ta", QDateTime(QDate(2026, 12, 10), QTime(9, 0)), PlacementStatus::published);
    p.url = "javascript:alert(1)";
    ProjectStore::of(a).savePlacement(p);
    p = placement(a, "p3", "gone", QDateTime(QDate(2026, 12, 11), QTime(9, 0)), PlacementStatus::published);
    p.url = "https://t.test/gone";
    ProjectStore::of(a).savePlacement(p);
    p = placement(a, "p4", "ta", QDateTime(QDate(2026, 12, 12), QTime(9, 0)), PlacementStatus::published);
    p.url = "https://t.test/4";
    ProjectStore::of(a).savePlacement(p);

    ui::VideoEditor* pane = open("v1");
    QPushButton* youtubeLink = button(pane, "postedLink_p1");
    ASSERT_TRUE(youtubeLink);
    EXPECT_EQ(youtubeLink->text(), "YouTube · 05.03 18:00 ↗");
    ASSERT_TRUE(button(pane, "postedLink_p4"));
    EXPECT_EQ(button(pane, "postedLink_p4")->text(), "Telegram ↗");
    EXPECT_FALSE(button(pane, "postedLink_p2"));
    EXPECT_FALSE(button(pane, "postedLink_p3"));
    auto* plain = pane->findChild<QLabel*>("postedText_p2");
    ASSERT_TRUE(plain);
    // The address is still shown to the user, but as a label, which cannot be clicked like the
    // link buttons.
    EXPECT_EQ(plain->text(), "Telegram · javascript:alert(1)");
    EXPECT_EQ(opener.after(youtubeLink), "https://youtu.test/v1");
    // The log is emptied after the expected opening, so anything found in it later would be a
    // second opening caused by the same click.
    QFile::remove(opener.log());
    QApplication::processEvents();
    EXPECT_TRUE(opener.opened().isEmpty());
}

// More posted links than a page holds show a page at a time; the pager reaches the rest.
TEST_F(PublishAreaTest, ManyPostedLinksShowAPageAtATime)
{
    constexpr int count = 30;
    for (int i = 0; i < count; ++i) {
        // The number is padded to two digits, p00 to p29, so that sorting the names as text gives
        // the same order as the numbers. Without it "p3" would sort after "p29".
        Placement p = placement(a, QString("p%1").arg(i, 2, 10, QChar('0')), "ta",
                                QDateTime(QDate(2026, 11, 1), QTime(9, 0)).addSecs(i * 60), PlacementStatus::published);
        p.url = QString("https://t.test/%1").arg(i);
        ProjectStore::of(a).savePlacement(p);
    }
    ui::VideoEditor* pane = open("v1");
    // Only visible buttons are counted, so links that exist but are hidden on another page do not
    // distort the result.
    const auto links = [&] {
        QStringList out;
        for (QPushButton* b : pane->findChildren<QPushButton*>())
            if (b->objectName().startsWith("postedLink_") && b->isVisibleTo(pane))
                out << b->objectName();
        out.sort();
        return out;
    };
    // This has to stop the test on failure: the page size is what the labels and counts below are
    // built on.
    ASSERT_EQ(links().size(), ui::VideoEditor::linksPerPage);
    auto* pager = pane->findChild<ui::Pager*>("videoEditorLinkPages");
    ASSERT_TRUE(pager && pager->isVisibleTo(pane));
    EXPECT_EQ(pager->label()->text(), "Links 1–12 of 30");
    // With 12 links a page, 30 links make pages of 12, 12 and 6. Two steps lead to the last one,
    // links 25 to 30, which ends with p29.
    pager->next()->click();
    pager->next()->click();
    QApplication::processEvents();
    EXPECT_EQ(pager->label()->text(), "Links 25–30 of 30");
    EXPECT_EQ(links().size(), 6);
    EXPECT_EQ(links().last(), "postedLink_p29");
    // The check runs inside the live switching, so it also shows that a change of language or
    // theme keeps the pager on its page.
    ui_testing::shootLive(pane, "video-link-pages", [&] {
        EXPECT_EQ(pager->label()->text(), l10n::uiRu() ? QString::fromUtf8("Ссылки 25–30 из 30") : "Links 25–30 of 30");
    });
}

TEST_F(PublishAreaTest, NothingPlannedAndNothingPostedShowsNothing)
{
    // v2 has no placements in this test. The three controls still exist in the pane and are only
    // hidden, which is why they can be used here without a null check.
    ui::VideoEditor* pane = open("v2");
    EXPECT_FALSE(button(pane, "videoEditorPosting")->isVisible());
    EXPECT_FALSE(button(pane, "videoEditorPublish")->isVisible());
    EXPECT_FALSE(pane->findChild<QWidget*>("videoEditorLinks")->isVisible());
}

} // namespace video_editor_test

namespace video_editor_test {

// Pictures of the pane, for looking at (saved when CF_SHOT_DIR is set).
TEST_F(VideoEditorTest, ShotsOfAMainVideoAShortAndTheEditingMode)
{
    QImage poster(640, 360, QImage::Format_RGB32);
    poster.fill(QColor(0x33, 0x66, 0x99));
    QDir().mkpath(setDir + "/video");
    ASSERT_TRUE(poster.save(setDir + "/video/main.png"));
    // The content is filler and no real video. The size gives the facts line a realistic value,
    // and the picture comes from the poster saved above.
    writeFile(setDir + "/video/main.mp4", QByteArray(2'400'000, 'v'));
    writeFile(setDir + "/edit/recipe.json", "{}");
    SetVideo v = record("main", VideoKind::main, setDir + "/video/main.mp4", 95);
    v.poster = setDir + "/video/main.png";
    v.recipe = setDir + "/edit/recipe.json";
    v.day = 2;
    v.time = "18:00";
    v.description = "A tour of the app's main screens, from the first start to the export.";
    v.tags = {"demo", "launch"};
    v.hook = "Three clicks to a finished video";
    v.posts.set("telegram", "New: the whole tour in two minutes.");
    SetVideo s = record("s01", VideoKind::short_, setDir + "/video/main.mp4", 28);
    s.title = "Short teaser";
    s.poster = setDir + "/video/main.png";
    for (const auto& [name, record, editing] : {std::tuple{"video-pane-main", v, false}, std::tuple{"video-pane-short", s, false},
                                                std::tuple{"video-pane-editing", v, true}}) {
        // `record` and `editing` are copied by name into the lambda, because C++17 does not allow
        // capturing structured bindings directly. Inside the loop `record` is the video and hides
        // the fixture's method of that name.
        ui_testing::shootEachLook(name, {900, 820}, [&, record = record, editing = editing](QWidget& page, Brightness) {
            auto* column = new QVBoxLayout(&page);
            column->setContentsMargins(0, 0, 0, 0);
            ui::VideoEditorOptions o;
            // Every look gets its own pane with the page as its parent. It is not stored in
            // `pane`, so `TearDown` does not touch it.
            auto* p = new ui::VideoEditor(_project, record, &page, o);
            column->addWidget(p);
            if (editing)
                p->texts()->edit();
            page.show();
            // The poster is loaded in the background, and a picture taken earlier could show an
            // empty preview.
            spinUntil([&] { return !p->preview()->loading(); }, 3000);
        });
    }
    // One pane switched live to Russian and the dark theme.
    open(v);
    _window.resize(900, 820);
    spinUntil([&] { return !pane->preview()->loading(); }, 3000);
    // The looks above build a new pane each time. Here an existing pane has to take on the new
    // language and theme, including the buttons of the text area inside it.
    l10n::setUiRu(true);
    ui::applyTheme(buildTheme(Brightness::dark));
    ui::announceLanguageChange();
    QApplication::processEvents();
    EXPECT_EQ(pane->findChild<QPushButton*>("videoEditorExport")->text(), "Экспорт");
    EXPECT_EQ(pane->texts()->findChild<QPushButton*>("textsEditSave")->text(), "Править");
    testing_support::saveShot(&_window, "video-pane-main-live-dark-ru");
    // Language and theme apply to the whole process, so they are set back for whatever runs next.
    l10n::setUiRu(false);
    ui::applyTheme(buildTheme(Brightness::light));
    ui::announceLanguageChange();
}

} // namespace video_editor_test
