// Texts of cloned projects in the publishing calendar (grid and list) and the placement
// dialog: every project text field holds markup naming a picture on disk, and every label
// and tooltip shows it as its characters.
#include "app/services/calendar_data.h"
#include "app/ui/publishing/calendar_screen.h"
#include "app/ui/publishing/placement_dialog.h"
#include "testing/ui/calendar_fixture.h"
#include "testing/ui/plain_text_probe.h"

using namespace models;

using namespace calendar_testing;

namespace {

// Fills the two project folders a and b with hostile text and checks that the widgets built on
// them show it literally. SetUp writes names, titles, notes and links through each folder's
// ProjectStore before the test body runs, so the screen and the dialog meet the text as loaded
// project data. Every text names the same picture, so the path has to be set before text() is
// first called.
class PlainTextTest : public CalendarFixture {
protected:
    QString text(const QString& field) const { return ui_testing::hostileText(field, picture); }

    void SetUp() override
    {
        // tmp, a, b and now belong to the base fixture, so its set-up runs before anything here
        // reads them.
        CalendarFixture::SetUp();
        picture = ui_testing::hostilePicture(tmp.path());
        for (const QString& dir : {a, b}) {
            ProjectMeta meta = data::ProjectStore::of(dir).meta();
            meta.name = text(QStringLiteral("project name"));
            data::ProjectStore::of(dir).saveMeta(meta);
            for (Channel c : data::ProjectStore::of(dir).channels()) {
                c.name = text(QStringLiteral("channel ") + c.id);
                data::ProjectStore::of(dir).saveChannel(c);
            }
            video(dir, QStringLiteral("v1"), VideoKind::main, text(QStringLiteral("video title")));
            // Both projects use the id p1; only the folder and the channel, ta or tb, tell the two
            // placements apart.
            Placement p = placement(dir, QStringLiteral("p1"), dir == a ? QStringLiteral("ta") : QStringLiteral("tb"),
                                    now.addSecs(3600));
            p.note = text(QStringLiteral("placement note"));
            p.url = text(QStringLiteral("link"));
            data::ProjectStore::of(dir).savePlacement(p);
        }
        connect(a, QStringLiteral("ta"));
    }

    QString picture;
};

TEST_F(PlainTextTest, CalendarAndPlacementDialogShowProjectTextAsTyped)
{
    ui::CalendarScreenOptions options;
    options.now = [this] { return now; };
    options.queue = queue.get();
    ui::CalendarScreen screen([](const QString&) {}, [] {}, std::move(options));
    screen.resize(1400, 800);
    screen.show();
    ui_testing::expectPlainText(&screen, "grid", 2); // the projects' chips and the channel rows
    screen.setMode(services::CalendarMode::list);
    ui_testing::expectPlainText(&screen, "list", 1);

    // The range starts at midnight of the fixture's day, so placements an hour after now fall
    // inside it at any time of day.
    const services::CalendarData data =
        services::loadCalendar(QDateTime(now.date(), QTime(0, 0)), QDateTime(now.date().addDays(7), QTime(0, 0)));
    // first() below needs an entry: on an empty list it is undefined, so the test has to stop
    // here.
    ASSERT_FALSE(data.entries.isEmpty());
    ui::PlacementDialogOptions o;
    o.queue = queue.get();
    o.now = [this] { return now; };
    ui::PlacementDialog dialog(data.entries.first(), [](const QString&) {}, std::move(o), &host);
    dialog.show();
    ui_testing::expectPlainText(&dialog, "placement", 2);
}

} // namespace
