/*
 * Shows one video of a set with its preview, a row of actions and a text pane, and keeps the text
 * edits when the user leaves. The text pane holds the current record, which the other parts read
 * through video(). The publish area shows a posting indicator, a publish button or posted links.
 * Changes in the publish queue and the project store lead to syncPublish(), which picks one of the
 * three, while mere progress goes to the lighter syncProgress(). The widgets must be built before
 * any sync runs. Whoever closes the view should call saveBeforeLeaving() first; the destructor is
 * the fallback.
 */
#include "app/ui/editing/video_editor.h"

#include "app/core/detached.h"
#include "app/core/local_times.h"
#include "app/core/platform/system_open.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/models/platform_info.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/services/promo/render/video_edit.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/ui/common/percent.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/flow_layout.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/open_video.h"
#include "app/ui/common/pager.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/video_preview.h"
#include "app/ui/common/widgets.h"
#include "app/ui/editing/cut_screen.h"
#include "app/ui/editing/export_dialog.h"
#include "app/ui/editing/video_texts.h"

#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

namespace ui {

namespace {

// In logical pixels; the icon's pixmap has twice as many in each direction.
constexpr int ringSize = 14;

// The posting indicator: an arc of the fraction, or a quarter arc at `angle` while it has
// no value (fraction below 0).
QIcon ringIcon(double fraction, int angle)
{
    // The pixmap is 28 by 28 real pixels, while the painter still works in 14 by 14 logical ones.
    const qreal dpr = 2;
    QPixmap pixmap(QSize(ringSize, ringSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen 2 wide reaches 1 to each side of its line, so the inset of 1 lets the ring touch the
    // pixmap's edge without being cut.
    const QRectF r(1, 1, ringSize - 2, ringSize - 2);
    QColor track = ui::iconColor(ui::IconTone::text, true);
    p.setPen(QPen(track, 2));
    p.drawEllipse(r);
    p.setPen(QPen(ui::iconColor(ui::IconTone::text), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, from three o'clock and counter-clockwise. Starting
    // at 90 * 16 puts the start at the top, and the negative span runs clockwise: 0.25 gives
    // -1440, a quarter ring down to three o'clock. The other branch negates the angle so that a
    // growing angle also turns clockwise.
    if (fraction >= 0)
        p.drawArc(r, 90 * 16, -int(fraction * 360 * 16));
    else
        p.drawArc(r, -angle * 16, 90 * 16);
    // Painting ends before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

// Leaves the button without text. Labels are set later, so that a language change can set them
// again on the same button.
QPushButton* actionButton(const QString& name, const char* role, const QString& icon, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("role", role);
    b->setIcon(ui::materialIcon(icon, 18));
    return b;
}

} // namespace

// The order matters: setDir() needs _projectDir and _given, retranslate() needs the widgets from
// build(), and the signals are connected last so that no slot meets a half-built pane.
VideoEditor::VideoEditor(QString projectDir, SetVideo video, QWidget* parent, VideoEditorOptions options)
    : QWidget(parent), _projectDir(std::move(projectDir)), _given(std::move(video)), _options(std::move(options))
{
    setObjectName(QStringLiteral("videoEditor"));
    VideoEdit::removeUnfinished(setDir(), _given);
    // A render whose after-work a kill cut off: the saved record reaches the pane through
    // the store's notification.
    if (const std::optional<VideoSet> set = ProjectStore::of(_projectDir).setById(_given.setId))
        startDetached(VideoEdit::repairAfterRender(ProjectStore::of(_projectDir), *set, _given),
                      QStringLiteral("bringing the video record up to date"));
    build();
    retranslate();
    // An unchanged version means that only progress moved, so the label and ring are enough. A new
    // version may change which of the three publish states applies, so everything is read again.
    connect(&queue(), &publish::PublishQueue::changed, this, [this] {
        if (queue().version() != _seenVersion)
            syncPublish();
        else
            syncProgress();
    });
    connect(&ProjectStore::of(_projectDir), &ProjectStore::changed, this, &VideoEditor::followStore);
}

// The store's signal isn't specific to this video, so its placements and the channels are compared
// with those seen last, and the links are rebuilt only on a difference. This spares the buttons
// from being recreated on unrelated changes.
void VideoEditor::followStore()
{
    QList<Placement> placements;
    QList<Channel> channels;
    // A lost folder leaves both lists empty, which counts as a change if there was something in
    // them before.
    const bool read = ui::runAction(this, [&] {
        ProjectStore& store = ProjectStore::of(_projectDir);
        if (store.folderLost())
            return;
        PlacementQuery query;
        query.setId = video().setId;
        query.vid = video().vid;
        placements = store.placements(query);
        channels = store.channels();
    }, QStringLiteral("follow the video's placements"));
    // After a failed read the lists seen before are kept, so the next signal is still compared
    // with the last good state.
    if (!read || (placements == _seenPlacements && channels == _seenChannels))
        return;
    _seenPlacements = placements;
    _seenChannels = channels;
    syncPublish();
}

// Child widgets are deleted after this body has run, so _texts can still be used here. _discard is
// set once the user agreed to lose the edits, and then nothing is written or held. A failed save
// is only logged, since the pane is already going away.
VideoEditor::~VideoEditor()
{
    // A path that did not ask saveBeforeLeaving (the window going away, the project folder
    // going) still keeps the edits: written, or held for the lost project's new place.
    if (_texts->state().changed && !_discard && ProjectStore::of(_projectDir).folderLost())
        _texts->holdForNewPlace();
    else if (_texts->state().changed && !_discard && recordExists())
        if (const auto error = _texts->save(true, false))
            qCWarning(lcUi).noquote() << "closing save of" << _given.vid << "failed:" << *error;
}

// build() calls this through filePath() before the text pane exists, hence the fallback to _given.
// The result is a reference into this object or its pane: code that suspends, such as
// publishNow(), must take a copy.
const SetVideo& VideoEditor::video() const
{
    return _texts ? _texts->video() : _given;
}

// A queue passed in the options takes the place of the shared instance. Go through this method so
// that signals, reads and publishing concern the same queue.
publish::PublishQueue& VideoEditor::queue() const
{
    return _options.queue ? *_options.queue : publish::PublishQueue::instance();
}

QString VideoEditor::setDir() const
{
    return ProjectStore::of(_projectDir).setDir(_given.setId);
}

// Worked out anew on each call, so it follows the current record. An empty result means that there
// is no file to use, and callers test for it.
QString VideoEditor::filePath() const
{
    // Only a file of the set (never one a stored path or a link leads to elsewhere) is shown,
    // measured, played or revealed.
    return promo::setFileOf(setDir(), video().file, promo::SetFileKind::any);
}

// Creates the widgets once and leaves the fixed labels to retranslate(). The text pane is made
// last among the visible parts, so up to that point the record comes from _given.
void VideoEditor::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("videoEditorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(14);

    const bool isShort = _given.kind == VideoKind::short_;
    const QString path = filePath();
    ui::VideoPreview::Inputs in;
    in.setDir = setDir();
    // The path is passed on only if the file is there now; otherwise the preview gets an empty
    // path along with the poster.
    in.path = !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
    in.poster = _given.poster;
    in.vertical = isShort;
    in.maxHeight = isShort ? 400 : 300;
    _preview = new ui::VideoPreview(in, content);
    column->addWidget(_preview);

    auto* row = new QWidget(content);
    row->setObjectName(QStringLiteral("videoEditorActions"));
    auto* flow = new ui::FlowLayout(row, 8, 8);
    _facts = new ui::PlainLabel(row);
    _facts->setObjectName(QStringLiteral("videoEditorFacts"));
    _facts->setProperty("role", "muted");
    ui::setTextSize(_facts, 12);
    flow->addWidget(_facts);
    _edit = actionButton(QStringLiteral("videoEditorEdit"), "tonal", QStringLiteral("movie"), row);
    flow->addWidget(_edit);
    _publishArea = new QWidget(row);
    auto* publishRow = new QHBoxLayout(_publishArea);
    publishRow->setContentsMargins(0, 0, 0, 0);
    _posting = actionButton(QStringLiteral("videoEditorPosting"), "filled", QString(), _publishArea);
    // A button in looks only: it displays the progress and must not take clicks.
    _posting->setEnabled(false);
    _publish = actionButton(QStringLiteral("videoEditorPublish"), "filled", QStringLiteral("send"), _publishArea);
    _links = new QWidget(_publishArea);
    _links->setObjectName(QStringLiteral("videoEditorLinks"));
    new ui::FlowLayout(_links, 4, 4);
    _linkPages = new ui::Pager(QStringLiteral("Ссылки"), QStringLiteral("Links"), linksPerPage, _publishArea);
    _linkPages->setObjectName(QStringLiteral("videoEditorLinkPages"));
    // The chosen start is stored before the rebuild, because rebuildLinks() hands _firstLink back
    // to the pager.
    connect(_linkPages, &ui::Pager::moved, this, [this](int first) {
        _firstLink = first;
        rebuildLinks();
    });
    publishRow->addWidget(_posting);
    publishRow->addWidget(_publish);
    publishRow->addWidget(_links);
    publishRow->addWidget(_linkPages);
    flow->addWidget(_publishArea);
    _export = actionButton(QStringLiteral("videoEditorExport"), "outlined", QStringLiteral("share"), row);
    _player = actionButton(QStringLiteral("videoEditorPlayer"), "text", QStringLiteral("open_in_new"), row);
    _reveal = actionButton(QStringLiteral("videoEditorReveal"), "text", QStringLiteral("folder"), row);
    _copyAll = actionButton(QStringLiteral("videoEditorCopyAll"), "text", QStringLiteral("copy_all"), row);
    for (QPushButton* b : {_export, _player, _reveal, _copyAll})
        flow->addWidget(b);
    column->addWidget(row);

    // The callback captures the queue's address and not this, so it doesn't depend on the editor,
    // but the queue must outlive the callback.
    _texts = new editing_detail::VideoTexts(
        _projectDir, _given, [q = &queue()](const QString& dir) { q->pushIndex(dir); }, content);
    column->addWidget(_texts);
    column->addStretch(1);

    // Turns the quarter arc while posting has no fraction yet. With 30 degrees every 60 ms, a full
    // turn takes 12 ticks or 720 ms.
    _spin = new QTimer(this);
    _spin->setInterval(60);
    connect(_spin, &QTimer::timeout, this, [this] {
        _spinAngle = (_spinAngle + 30) % 360;
        _posting->setIcon(ringIcon(-1, _spinAngle));
    });

    // The handlers read the record and path at the click, not now, so they act on the record as it
    // is by then.
    connect(_edit, &QPushButton::clicked, this,
            [this] { ui::runAction(this, CutScreen::open(this, _projectDir, video()), QStringLiteral("open the cut screen")); });
    connect(_export, &QPushButton::clicked, this,
            [this] { ui::runAction(this, showExportDialog(this, _projectDir, video()), QStringLiteral("export")); });
    connect(_player, &QPushButton::clicked, this, [this] { ui::openVideoFile(this, setDir(), filePath()); });
    connect(_reveal, &QPushButton::clicked, this,
            [this] { ui::runAction(this, platform::revealInSystem(filePath()), QStringLiteral("show the video")); });
    connect(_copyAll, &QPushButton::clicked, this,
            [this] { ui::runAction(this, ui::copyText(this, _texts->collect().fullText()), QStringLiteral("copy the texts")); });
    // Passes the count from the last syncPublish(), the same number that the button shows.
    connect(_publish, &QPushButton::clicked, this, [this] { ui::runAction(this, publishNow(_ready), QStringLiteral("publish")); });
}

// Also runs when the look changes. sync() and syncPublish() then redo the texts that depend on
// state, and with them the ring's colours and the link buttons.
void VideoEditor::retranslate()
{
    _edit->setText(l10n::tr(QStringLiteral("Монтаж"), QStringLiteral("Edit video")));
    _export->setText(l10n::tr(QStringLiteral("Экспорт"), QStringLiteral("Export")));
    _player->setText(l10n::tr(QStringLiteral("Открыть в плеере"), QStringLiteral("Open in player")));
    _reveal->setText(l10n::tr(QStringLiteral("Показать в папке"), QStringLiteral("Show in folder")));
    _copyAll->setText(l10n::tr(QStringLiteral("Копировать всё"), QStringLiteral("Copy all")));
    sync();
    syncPublish();
}

void VideoEditor::changeEvent(QEvent* event)
{
    if (_look.changed(event))
        retranslate();
    QWidget::changeEvent(event);
}

// Refreshes what depends on the record and its file. It ends with syncPublishArea(), which needs
// the new _fileExists.
void VideoEditor::sync()
{
    const SetVideo& v = video();
    const QString path = filePath();
    const QFileInfo file(path);
    const bool exists = !path.isEmpty() && file.isFile();
    // A fact that isn't known is left out: a duration of 0, an empty or absent file, a negative
    // day or an empty time. Day 0 counts as known. Day 3 with the time 18:00 gives "suggested: day
    // 3, 18:00".
    QStringList facts;
    if (v.duration > 0)
        facts << formatDuration(v.duration);
    if (exists && file.size() > 0)
        facts << formatBytes(file.size(), l10n::uiRu() ? byteUnitsRu() : byteUnitsEn());
    if (v.day >= 0 && !v.time.isEmpty())
        facts << l10n::tr(QStringLiteral("предложено: день "), QStringLiteral("suggested: day ")) + QString::number(v.day) +
                     QStringLiteral(", ") + v.time;
    _facts->setText(facts.join(QStringLiteral(" · ")));
    _facts->setVisible(!facts.isEmpty());

    // Needs a recipe that resolves to a file of the set; a name in the record alone is not enough.
    _edit->setEnabled(!promo::setFileOf(setDir(), v.recipe, promo::SetFileKind::any).isEmpty());
    _edit->setToolTip(v.recipe.isEmpty()
                          ? l10n::tr(QStringLiteral("Агент не оставил к этому ролику рецепт — поправить его можно через "
                                                    "«Доработать». Сжать и перевести в другой формат — «Экспорт»."),
                                     QStringLiteral("The agent left no recipe for this video — use “Revise” to change "
                                                    "it. To compress or convert it, use “Export”."))
                          : QString());
    // Copy all is not in this list because it needs the texts and not the video file.
    for (QWidget* w : std::initializer_list<QWidget*>{_edit, _export, _player, _reveal})
        w->setVisible(exists);
    _fileExists = exists;
    syncPublishArea();
}

// A progress of 0 means queued but not begun, so it gives the waiting text. syncProgress() uses
// the same limit to choose between the fraction and the turning arc.
QString VideoEditor::postingText(double progress)
{
    if (progress > 0)
        return l10n::tr(QStringLiteral("Выкладывается"), QStringLiteral("Posting")) + u' ' +
               ui::wholePercent(progress) + u'%';
    return l10n::tr(QStringLiteral("Ждёт выкладки…"), QStringLiteral("Waiting to post…"));
}

// Updates only the indicator's text and ring. Which of the three parts is shown stays the business
// of syncPublish().
void VideoEditor::syncProgress()
{
    const SetVideo& v = video();
    std::optional<double> progress;
    ui::runAction(this, [&] { progress = queue().videoProgress(_projectDir, v.setId, v.vid); },
                  QStringLiteral("read the posting progress"));
    // No value means that the video is not being posted. isHidden() tells whether the button
    // itself was hidden, so the update also works while the whole editor isn't on screen yet.
    if (!progress || _posting->isHidden())
        return;
    _progress = *progress;
    _posting->setText(postingText(_progress));
    // The timer must stop here, or its next tick would replace the fraction with the turning arc.
    // The cap at 1.0 keeps the arc within one full circle.
    if (_progress > 0) {
        _spin->stop();
        _posting->setIcon(ringIcon(std::min(_progress, 1.0), 0));
    } else if (!_spin->isActive()) {
        // Started only when idle, because a restart on every queue signal would put off the tick
        // again and again. The icon is set at once so the arc doesn't appear one tick late.
        _spin->start();
        _posting->setIcon(ringIcon(-1, _spinAngle));
    }
}

// Chooses one of three states: the indicator while there is progress, the publish button when
// channels are ready, the links otherwise.
void VideoEditor::syncPublish()
{
    // Noted before the reads, so a version that moves on afterwards still differs and brings
    // another full sync.
    _seenVersion = queue().version();
    const SetVideo& v = video();
    std::optional<double> progress;
    int ready = 0;
    ui::runAction(this, [&] {
        progress = queue().videoProgress(_projectDir, v.setId, v.vid);
        if (!progress)
            ready = queue().readyFor(_projectDir, v.setId, v.vid);
    }, QStringLiteral("read the posting queue"));
    _ready = ready;
    // Tests for a value, not for a value above 0: a progress of 0.0 is a post that waits, and it
    // still shows the indicator.
    _posting->setVisible(progress.has_value());
    _publish->setVisible(!progress && ready > 0);
    _links->setVisible(!progress && ready == 0);
    _linkPages->hide(); // until the links are made again
    // The indicator has to be made visible before this call, since syncProgress() returns early
    // when it is hidden.
    if (progress) {
        syncProgress();
    } else {
        _spin->stop();
        _publish->setText(l10n::tr(QStringLiteral("Опубликовать в каналы"), QStringLiteral("Publish to channels")) +
                          QStringLiteral(" (") + QString::number(ready) + u')');
    }
    // rebuildLinks() may hide _links again when there is nothing to list, so the area's own
    // visibility is settled after it.
    if (!progress && ready == 0)
        rebuildLinks();
    syncPublishArea();
}

// Asks isHidden() and not isVisible(): children of a hidden area are never visible, so with
// isVisible() the area could not come back once hidden.
void VideoEditor::syncPublishArea()
{
    // Takes no place in the row when it shows nothing.
    const bool any = !_posting->isHidden() || !_publish->isHidden() || !_links->isHidden();
    _publishArea->setVisible(_fileExists && any);
}

void VideoEditor::rebuildLinks()
{
    // The old links go later: a theme switch may get here while Qt walks every widget.
    QLayout* flow = _links->layout();
    // takeAt() hands over the layout item, which is deleted here at once. Its widget is hidden
    // first so that it doesn't linger on screen until the deferred deletion.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const SetVideo& v = video();
    QHash<QString, Channel> channels;
    QList<Placement> placements;
    ui::runAction(this, [&] {
        // For a folder that is not a project both lists stay empty, and the links end up hidden.
        if (!ProjectStore::isProject(_projectDir))
            return;
        ProjectStore& store = ProjectStore::of(_projectDir);
        for (const Channel& c : store.channels())
            channels.insert(c.id, c);
        PlacementQuery query;
        query.setId = v.setId;
        query.vid = v.vid;
        placements = store.placements(query);
    }, QStringLiteral("read the posted links"));
    QList<Placement> linked;
    for (const Placement& stored : placements) {
        // The checks below use the queue's view of the placement, so an address can appear before
        // the store has it. Placements whose channel is no longer in the store are skipped, as
        // there is no platform to name.
        const Placement p = queue().shown(_projectDir, stored); // an outcome that waits for the store
        if (p.vid == v.vid && !p.url.isEmpty() && channels.contains(p.channelId))
            linked << p;
    }
    // The pager gets the wanted start and the new total, and its own start is then read back, so
    // the slice below matches the page it shows.
    _linkPages->sync(_firstLink, int(linked.size()));
    _firstLink = _linkPages->first();
    for (const Placement& p : linked.mid(_firstLink, linksPerPage)) {
        // A published post shows a check mark and no time; in any other status the local day and
        // time are added to the text.
        const bool published = p.status == PlacementStatus::published;
        const QDateTime at = LocalTimes::local(p.at);
        QString text = platformOf(channels.value(p.channelId).platform).name();
        if (!published)
            text += QStringLiteral(" · ") + dayMonthText(at) + u' ' + timeOfDayText(at);
        if (queue().saving(_projectDir, p.id))
            text += QStringLiteral(" · ") + l10n::tr(QStringLiteral("итог сохраняется…"), QStringLiteral("result being saved…"));
        if (platform::isWebAddress(p.url)) {
            auto* link = actionButton(QStringLiteral("postedLink_") + p.id, "text",
                                      published ? QStringLiteral("check_circle") : QStringLiteral("schedule"), _links);
            link->setText(text + QStringLiteral(" ↗"));
            link->setToolTip(p.url);
            // The click comes long after this loop, so the handler keeps its own copy of the
            // address.
            const QString url = p.url;
            connect(link, &QPushButton::clicked, this, [url] { platform::openWebAddress(url); });
            flow->addWidget(link);
        } else {
            // An address that is no web address opens nothing: shown as text only.
            auto* label = new ui::PlainLabel(text + QStringLiteral(" · ") + p.url, _links);
            label->setObjectName(QStringLiteral("postedText_") + p.id);
            label->setProperty("role", "muted");
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            ui::setTextSize(label, 12);
            flow->addWidget(label);
        }
    }
    _links->setVisible(flow->count() > 0);
    // The pager appears only when the links don't fit on one page.
    _linkPages->setVisible(!_links->isHidden() && linked.size() > linksPerPage);
}

// Asks for confirmation and then hands the video to the queue. The pane may be deleted while the
// question is open, so self is checked before any member is used again, and the record is copied
// because the text pane may change it meanwhile.
QCoro::Task<void> VideoEditor::publishNow(int count)
{
    QPointer<VideoEditor> self(this);
    const SetVideo v = video();
    const QString n = QString::number(count);
    QString text = l10n::tr(QStringLiteral("Ролик уйдёт сейчас во все запланированные для него подключённые каналы: ") + n + u'.',
                            QStringLiteral("The video goes now to all connected channels planned for it: ") + n + u'.');
    // Where an earlier post may be out, posting again is the user's call: named here.
    QStringList mayBeOut;
    QStringList held;
    // Both lists are read before the question because its text names their channels. Empty lists
    // add no paragraph.
    ui::runAction(this, [&] {
        mayBeOut = queue().mayBeOutFor(_projectDir, v.setId, v.vid);
        held = queue().heldFor(_projectDir, v.setId, v.vid);
    }, QStringLiteral("read where the video may be out"));
    // A paragraph naming the channels, when there are any.
    const auto name = [&text](const QStringList& channels, const QString& sentence) {
        if (!channels.isEmpty())
            text += QStringLiteral("\n\n") + sentence.arg(channels.join(QStringLiteral(", ")));
    };
    // Posts the folder brought go out too, and from then on by themselves: named here.
    name(held, l10n::tr(QStringLiteral("Среди них публикации, которые пришли с папкой проекта и ждали вашего разрешения: "
                                       "%1 — они тоже выйдут."),
                        QStringLiteral("Among them are posts that came with the project's folder and wait for your "
                                       "allowance: %1 — they go out too.")));
    name(mayBeOut, l10n::tr(QStringLiteral("Возможно, он уже вышел здесь: %1 — проверьте эти каналы: новая публикация "
                                           "может его повторить."),
                            QStringLiteral("It may already be out here: %1 — check these channels first: posting again "
                                           "may put it out twice.")));
    // If an earlier post may be out, Enter cancels, so that a second post takes a deliberate
    // choice. Otherwise Enter confirms.
    const bool yes = co_await ui::confirm(
        this, l10n::tr(QStringLiteral("Опубликовать в каналы?"), QStringLiteral("Publish to the channels?")), text,
        l10n::tr(QStringLiteral("Опубликовать"), QStringLiteral("Publish")), !mayBeOut.isEmpty(),
        mayBeOut.isEmpty() ? ui::EnterPresses::confirm : ui::EnterPresses::cancel);
    if (!yes || !self)
        co_return;
    queue().publishVideo(_projectDir, v.setId, v.vid, true);
    // Checked once more, since publishing may set off slots before it returns.
    if (self)
        ui::snack(this, l10n::tr(QStringLiteral("Выкладка началась — ход виден вверху окна и в календаре."),
                                 QStringLiteral("Posting started — progress is shown at the top and in the calendar.")));
}

bool VideoEditor::recordExists() const
{
    // A video whose set was deleted or whose row a re-import dropped has nothing to keep:
    // saving would bring its row back.
    bool exists = false;
    // The destructor calls this too, and an exception that escaped it would end the program. A
    // read that throws is logged and counts as no record. isProject() is asked first, so the store
    // is opened only for a project folder.
    try {
        exists = ProjectStore::isProject(_projectDir) && ProjectStore::of(_projectDir).video(_given.setId, _given.vid);
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "reading" << _given.vid << "failed:" << e.what();
    }
    return exists;
}

// Returns true when the view may be left. The first failed save shows the error and keeps the user
// here; a second failure in a row asks whether to leave anyway. A successful save clears the
// remembered error, so the next failure again starts with the message alone.
bool VideoEditor::saveBeforeLeaving()
{
    if (_discard || !_texts->state().changed || !recordExists())
        return true;
    const std::optional<QString> error = _texts->save(true);
    if (!error) {
        _lastSaveError.reset();
        return true;
    }
    if (!_lastSaveError) {
        _lastSaveError = error;
        ui::snack(this, *error);
        return false;
    }
    _lastSaveError = error;
    // Choosing to stay keeps the remembered error, so the next failed attempt asks again right
    // away.
    if (!leaveWithoutSaving(*error))
        return false;
    // From here on the edits are given up: later calls return true at once, and the destructor
    // doesn't save them.
    _discard = true;
    return true;
}

// Blocks in the dialog's own event loop until there is an answer. Only the leave button accepts;
// closing the dialog or pressing Escape rejects it, which means staying.
bool VideoEditor::leaveWithoutSaving(const QString& error)
{
    QDialog dialog(window());
    dialog.setObjectName(QStringLiteral("leaveUnsavedDialog"));
    dialog.setModal(true);
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(12);
    auto* title = new ui::PlainLabel(
        l10n::tr(QStringLiteral("Уйти без сохранения?"), QStringLiteral("Leave without saving?")), &dialog);
    ui::setTextSize(title, 17, QFont::DemiBold);
    auto* text = new ui::PlainLabel(error + QStringLiteral("\n\n") +
                                    l10n::tr(QStringLiteral("Уйти от ролика, не сохранив правки текстов?"),
                                             QStringLiteral("Leave the video without saving the text edits?")),
                                    &dialog);
    text->setWordWrap(true);
    text->setFixedWidth(380);
    column->addWidget(title);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* stay = new QPushButton(l10n::tr(QStringLiteral("Остаться"), QStringLiteral("Stay")), &dialog);
    stay->setObjectName(QStringLiteral("leaveStay"));
    stay->setProperty("role", "text");
    auto* leave = new QPushButton(l10n::tr(QStringLiteral("Уйти без сохранения"), QStringLiteral("Leave without saving")), &dialog);
    leave->setObjectName(QStringLiteral("leaveDiscard"));
    leave->setProperty("role", "danger");
    buttons->addWidget(stay);
    buttons->addWidget(leave);
    column->addLayout(buttons);
    connect(stay, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(leave, &QPushButton::clicked, &dialog, &QDialog::accept);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace ui
