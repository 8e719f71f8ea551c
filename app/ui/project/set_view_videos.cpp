#include "app/ui/project/set_view_videos.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/app_l10n.h"
#include "app/l10n/tr.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/set_view.h"
#include "app/ui/editing/video_editor.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace core;
using namespace l10n;
using namespace models;

namespace detail {

namespace {

constexpr int listWidth = 210;
const char* const vidProperty = "vid";

QString kindText(const SetVideo& v)
{
    return v.kind == VideoKind::short_ ? l10n::tr(QStringLiteral("Шортс "), QStringLiteral("Short ")) + QString::number(v.ord)
                                       : l10n::tr(QStringLiteral("Большой ролик"), QStringLiteral("Main video"));
}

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
    auto* scroll = new QScrollArea(_row);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(listWidth);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    _list = new QVBoxLayout(list);
    _list->setContentsMargins(6, 6, 6, 6);
    _list->setSpacing(2);
    _list->addStretch(1);
    scroll->setWidget(list);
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
    // The queue rebuilds the pane at every notification: entries are made again only
    // when what they show changed.
    const AppL10n& l = AppL10n::current();
    if (!_entries.isEmpty() && videos == _listed && shown == _listedShown && l.localeName() == _listedLocale)
        return;
    _listed = videos;
    _listedShown = shown;
    _listedLocale = l.localeName();
    // The old entries go later and nameless: a switch of both language and theme gets here
    // while Qt walks every widget for the new palette, and a click on one may have led here.
    // The new entry of the video whose entry had the focus takes it.
    QString focused;
    for (QWidget* old : std::as_const(_entries))
        if (old == QApplication::focusWidget())
            focused = old->property(vidProperty).toString();
    for (QWidget* old : std::as_const(_entries)) {
        old->hide();
        old->setObjectName({});
        old->removeEventFilter(this);
        old->deleteLater();
    }
    _entries.clear();
    const ThemeX t = ThemeX::current();
    for (const SetVideo& v : videos) {
        auto* entry = new QFrame(_list->parentWidget());
        entry->setObjectName(QStringLiteral("videoEntry_") + v.vid);
        entry->setProperty(vidProperty, v.vid);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setAttribute(Qt::WA_StyledBackground);
        entry->installEventFilter(this);
        const QString vid = v.vid;
        ui::setPressable(entry, [this, vid] { select(vid); });
        if (v.vid == shown)
            entry->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }")
                                     .arg(entry->objectName(), withOpacity(t.cs.primary, 0.12).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(8);
        auto* poster = new ui::PosterBox(entry);
        const bool isShort = v.kind == VideoKind::short_;
        poster->sync(ui::posterOfSet(v.poster, data::ProjectStore::of(_projectDir).setDir(v.setId)), isShort,
                     isShort ? 40 : 72);
        poster->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(poster, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* kind = new ui::PlainLabel(kindText(v), entry);
        kind->setProperty("role", "muted");
        ui::setTextSize(kind, 11);
        auto* title = new ui::PlainLabel(entry);
        title->setWordWrap(true);
        ui::setTextSize(title, 12.5);
        const QString text = v.title.isEmpty() ? v.vid : v.title;
        entry->setAccessibleName(kindText(v) + QStringLiteral(", ") + text);
        // At most two lines: cut what would not fit into two lines of the entry.
        title->setText(title->fontMetrics().elidedText(text, Qt::ElideRight, 2 * (listWidth - 12 - 8 - 72 - 12)));
        title->setToolTip(text);
        texts->addWidget(kind);
        texts->addWidget(title);
        if (v.duration > 0) {
            auto* duration = new ui::PlainLabel(formatDuration(v.duration), entry);
            duration->setProperty("role", "faint");
            ui::setTextSize(duration, 11);
            texts->addWidget(duration);
        }
        texts->addStretch(1);
        row->addLayout(texts, 1);
        for (QLabel* label : entry->findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        _list->insertWidget(_list->count() - 1, entry);
        _entries << entry;
        if (v.vid == focused) {
            entry->show(); // a hidden widget takes no focus
            entry->setFocus(Qt::OtherFocusReason);
        }
    }
}

void VideosTab::select(const QString& vid)
{
    // Later: selecting remakes the entries, the one pressed among them.
    if (_onSelect)
        QMetaObject::invokeMethod(this, [this, vid] { _onSelect(vid); }, Qt::QueuedConnection);
}

bool VideosTab::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QString vid = watched->property(vidProperty).toString();
        if (!vid.isEmpty() && _onSelect) {
            select(vid);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace detail
