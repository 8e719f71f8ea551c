#include "app/ui/project/set_view_videos.h"

#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/ui/common/list_posters.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/set_view.h"
#include "app/ui/editing/video_editor.h"
#include "app/ui/project/video_list.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace l10n;
using namespace models;

namespace project_detail {

namespace {

constexpr int listWidth = 210;
constexpr int alwaysScrolled = 8000; // px: no window shows a list of more

} // namespace

VideosTab::VideosTab(QString projectDir, SelectCallback onSelect, QWidget* parent)
    : QWidget(parent), _projectDir(std::move(projectDir)), _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("videosTab"));
    _stack = new QStackedLayout(this);
    _empty = new ui::EmptyState(this);
    _row = new QWidget(this);
    _stack->addWidget(_empty);
    _stack->addWidget(_row);

    auto* row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* scroll = _column = new QScrollArea(_row);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setObjectName(QStringLiteral("videoColumn"));
    scroll->setFixedWidth(listWidth);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget(scroll);
    auto* margins = new QVBoxLayout(column);
    margins->setContentsMargins(6, 6, 6, 6);
    margins->setSpacing(0);
    _list = new ui::VideoListView(column);
    connect(_list, &ui::VideoListView::picked, this, &VideosTab::select);
    margins->addWidget(_list);
    margins->addStretch(1);
    scroll->setWidget(column);
    row->addWidget(scroll);
    auto* divider = new QFrame(_row);
    divider->setProperty("role", "divider");
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("QFrame { max-height: 16777215px; }"));
    row->addWidget(divider);
    _editorHolder = new QVBoxLayout;
    _editorHolder->setContentsMargins(0, 0, 0, 0);
    row->addLayout(_editorHolder, 1);
}

QString VideosTab::identityOf(const SetVideo& video)
{
    return video.setId + u'/' + video.vid + u'/' + QString::number(video.duration, 'g', 17) + u'/' +
           QString::number(ui::SetView::stampOf(video.file));
}

bool VideosTab::leavePane()
{
    _leaving = true;
    const bool left = _editor->saveBeforeLeaving();
    _leaving = false;
    return left;
}

void VideosTab::sync(const QList<SetVideo>& videos, const QString& selected, SetStatus storedStatus)
{
    if (_leaving) {
        _pending = PendingSync{videos, selected, storedStatus};
        return;
    }
    if (videos.isEmpty()) {
        if (storedStatus == SetStatus::queued || storedStatus == SetStatus::running)
            _empty->sync(QStringLiteral("hourglass_empty"),
                         l10n::tr(QStringLiteral("Агент работает над роликами"), QStringLiteral("The agent is working on the videos")),
                         l10n::tr(QStringLiteral("Готовые файлы появятся здесь сами. Ход работы — во вкладке «Журнал»."),
                                  QStringLiteral("Finished files will show up here by themselves. Progress is in the \"Log\" tab.")));
        else
            _empty->sync(QStringLiteral("movie"), l10n::tr(QStringLiteral("Роликов нет"), QStringLiteral("No videos")));
        if (_editor && !leavePane()) {
            // The pane's texts could not be saved: it stays, with its edits.
            _pending.reset();
            return;
        }
        if (_pending)
            return runPending();
        _stack->setCurrentWidget(_empty);
        delete _editor;
        _editor = nullptr;
        _identity.clear();
        return;
    }
    _stack->setCurrentWidget(_row);
    const SetVideo* shown = &videos.first();
    for (const SetVideo& v : videos)
        if (v.vid == selected)
            shown = &v;
    const QString identity = identityOf(*shown);
    if (_editor && identity == _identity) {
        syncList(videos, shown->vid);
        return;
    }
    if (_editor && !leavePane()) {
        _pending.reset();
        // The pane's texts could not be saved: it stays on its video, and so does the
        // list's selection.
        const QString kept = _editor->video().vid;
        syncList(videos, kept);
        if (kept != shown->vid && _onSelect)
            QMetaObject::invokeMethod(this, [this, kept] { _onSelect(kept); }, Qt::QueuedConnection);
        return;
    }
    if (_pending)
        return runPending();
    syncList(videos, shown->vid);
    delete _editor;
    _editor = new ui::VideoEditor(_projectDir, *shown, this);
    _editorHolder->addWidget(_editor);
    _identity = identity;
}

void VideosTab::runPending()
{
    // The save changed the store: go on from what the set view read after it.
    const PendingSync next = std::move(*_pending);
    _pending.reset();
    sync(next.videos, next.selected, next.status);
}

void VideosTab::syncList(const QList<SetVideo>& videos, const QString& shown)
{
    // The model keeps the entries that stay: the current one, the focus and the scroll
    // position stay with them.
    const data::ProjectStore& store = data::ProjectStore::of(_projectDir);
    QList<ui::VideoEntry> entries;
    entries.reserve(videos.size());
    for (const SetVideo& v : videos)
        entries << ui::VideoEntry{v, ui::posterOfSet(v.poster, store.setDir(v.setId)), v.vid == shown};
    // A list taller than any window has the column's scroll bar from the start: its entries
    // are measured once, at the width beside the bar, not again when the bar comes.
    _column->setVerticalScrollBarPolicy(ui::VideoListView::leastHeight(entries) > alwaysScrolled ? Qt::ScrollBarAlwaysOn
                                                                                                : Qt::ScrollBarAsNeeded);
    _list->posters()->restamp();
    _list->entries()->setRows(std::move(entries));
    _list->viewport()->update(); // the posters' files may have changed
    if (!_list->currentIndex().isValid()) // else the keyboard goes on from where it was
        _list->setCurrentVideo(shown);
}

void VideosTab::select(const QString& vid)
{
    // Later: the set view's sync that follows may replace this tab's pane.
    if (_onSelect)
        QMetaObject::invokeMethod(this, [this, vid] { _onSelect(vid); }, Qt::QueuedConnection);
}

} // namespace project_detail
