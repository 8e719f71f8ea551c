// A cloned project's texts shown by the set view (header, banner, videos, the video pane,
// the plan) and the project properties dialog: every text field holds markup naming a
// picture on disk, and every label and tooltip shows it as its characters.
#include "app/ui/project/project_properties.h"
#include "app/ui/project/set_view.h"
#include "testing/ui/plain_text_probe.h"
#include "testing/ui/set_view_fixture.h"

using namespace models;

using namespace set_view_testing;

namespace {

class PlainTextTest : public SetViewFixture {
protected:
    QString text(const char* field) const { return ui_testing::hostileText(QString::fromLatin1(field), _picture); }

    void SetUp() override
    {
        SetViewFixture::SetUp();
        _picture = ui_testing::hostilePicture(_tmp.path());
        ProjectMeta meta = store().meta();
        meta.name = text("project name");
        meta.summary = text("summary");
        store().saveMeta(meta);
        VideoSet set = saveSet(QStringLiteral("s1"), SetStatus::failed, text("agent error"));
        set.title = text("set title");
        set.wishes = text("brief");
        set.summary = text("set summary");
        store().saveSet(set);
        for (const auto& [vid, kind] : {std::pair{"v1", VideoKind::main}, std::pair{"v2", VideoKind::short_}}) {
            SetVideo v = saveVideo(QStringLiteral("s1"), QString::fromLatin1(vid), kind, kind == VideoKind::main ? 0 : 1);
            v.title = text("video title");
            v.description = text("description");
            v.hook = text("banner text");
            v.note = text("note");
            store().saveVideo(v);
        }
        Channel channel;
        channel.id = QStringLiteral("tg");
        channel.platform = QStringLiteral("telegram");
        channel.name = text("channel name");
        store().saveChannel(channel);
        Placement p;
        p.id = QStringLiteral("p1");
        p.setId = QStringLiteral("s1");
        p.vid = QStringLiteral("v1");
        p.channelId = channel.id;
        p.at = QDateTime::currentDateTime().addDays(1);
        p.note = text("placement note");
        store().savePlacement(p);
    }

    QString _picture;
};

TEST_F(PlainTextTest, SetViewAndProjectPropertiesShowProjectTextAsTyped)
{
    ui::SetView* view = show(new ui::SetView(_project, QStringLiteral("s1"), &_window));
    ui_testing::expectPlainText(view, "videos", 5); // the title, the brief, the banner, the list and the pane
    view->showTab(project_detail::SetTab::plan);
    ui_testing::expectPlainText(view, "plan", 3);

    ui::ProjectPropertiesDialog dialog(_project, {}, &_window);
    dialog.show();
    ui_testing::expectPlainText(&dialog, "properties", 1);
}

} // namespace
