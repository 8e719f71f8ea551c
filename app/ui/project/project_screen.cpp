/*
 * Shows one project as a screen: a header, a left column with the composer and the set cards, and
 * a pane with the selected set. Data flows one way. A change in the store runs reload, which reads
 * the sets and their videos into _state and repairs the selection; sync then brings every part of
 * the screen in line with _state, the queue and the cloud copy. Queue changes skip the read and go
 * through onQueue, which also runs a timer that imports new files from the set folders while the
 * project is busy. Each of these paths asks syncLost first, because a lost folder leaves just a
 * notice on screen.
 */
#include "app/ui/project/project_screen.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/theme.h"
#include "app/core/shell_env.h"
#include "app/core/utils.h"
#include "app/data/failure_reason.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/promo/recipe/manifest.h"
#include "app/services/promo/recipe/set_import.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/projects_controller.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/action.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/list_posters.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/composer.h"
#include "app/ui/project/held_posts_notice.h"
#include "app/ui/common/elided_label.h"
#include "app/ui/project/project_settings.h"
#include "app/ui/project/set_list.h"
#include "app/ui/project/set_view.h"
#include "support/link_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

namespace ui {

namespace {

QToolButton* headerButton(const QString& objectName, const QString& icon, QWidget* parent)
{
    // No text or tooltip is set here: syncHeader gives the tooltips, so they follow a change of
    // the interface language.
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setIcon(ui::materialIcon(icon, 20));
    b->setIconSize(QSize(20, 20));
    return b;
}

QFrame* divider(bool vertical, QWidget* parent)
{
    // The role property is all that tells the two kinds apart; the frame gets no shape or size of
    // its own here.
    auto* line = new QFrame(parent);
    if (vertical) {
        line->setProperty("role", "verticalDivider");
    } else {
        line->setProperty("role", "divider");
    }
    return line;
}

} // namespace

// Builds the parts that are needed from the start, connects the signals and ends with reload,
// which syncs all of them, so every widget that sync touches without a check must exist by then.
// The copying block, the pause banner, the empty state and the lost notice are made at first use
// instead, and their pointers stay null until then.
ProjectScreen::ProjectScreen(QString folder, QWidget* parent, ProjectScreenOptions options)
    : QWidget(parent), _folder(std::move(folder)), _options(std::move(options))
{
    // A caller may pass its own account, sync and settings dialog; what it leaves out falls back
    // to the shared ones. The rest of the class goes through _options without checking for null,
    // so this must come before any use.
    if (!_options.account)
        _options.account = &yandex::YandexAccount::instance();
    if (!_options.sync)
        _options.sync = &yandex::CloudSync::instance();
    if (!_options.projectSettings)
        _options.projectSettings = [](QWidget* context, QString folder) { return showProjectSettings(context, folder); };
    setObjectName(QStringLiteral("projectScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(20, 10, 12, 10);
    head->setSpacing(12);
    _dot = new ui::ColorDot({}, 12, header);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(0);
    _name = new ui::PlainLabel(header); // the project's name as it is stored
    _name->setObjectName(QStringLiteral("projectName"));
    ui::setTextSize(_name, 16, QFont::DemiBold);
    _path = new ElidedLabel(header, 1, ElidedLabel::Tone::muted);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    _path->setFont(mono);
    identity->addWidget(_name);
    identity->addWidget(_path);
    _toDisk = new QPushButton(header);
    _toDisk->setObjectName(QStringLiteral("toDiskButton"));
    _toDisk->setProperty("role", "text");
    _toDisk->setIcon(ui::materialIcon(QStringLiteral("cloud_upload"), 18, currentTheme().cs.primary));
    _videos = headerButton(QStringLiteral("videosFolderButton"), QStringLiteral("video_library"), header);
    _properties = headerButton(QStringLiteral("propertiesButton"), QStringLiteral("tune"), header);
    _properties->setFocusPolicy(Qt::TabFocus); // no focus frame after a click
    head->addWidget(_dot);
    head->addLayout(identity, 1);
    // Kept so that copyingBlock can later insert itself in front of the Disk button.
    _head = head;
    head->addWidget(_toDisk);
    head->addWidget(_videos);
    head->addWidget(_properties);
    layout->addWidget(header);
    layout->addWidget(divider(false, this));

    // Body: the left column, a divider, the right pane.
    auto* body = new QHBoxLayout;
    // Kept so that lostNotice can add itself beside the columns it stands in for.
    _body = body;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("leftColumn"));
    scroll->setFocusPolicy(Qt::NoFocus); // a frame, not a stop
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(360);
    // The column is in the scroll area before its contents are made: a filled column
    // moved into it would be styled and measured again.
    auto* left = new QWidget;
    scroll->setWidget(left);
    // With 12 on each side of the fixed 360, the cards and the composer get at most 336 pixels of
    // width.
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    _composer = new Composer(
        _folder,
        [this](const QList<VideoSet>& sets) {
            // The composer reports the sets it made; the first of them becomes the selected one.
            // An empty list leaves the selection as it is.
            if (sets.isEmpty())
                return;
            _state.selected = sets.first().id;
            sync();
        },
        left);
    column->addWidget(_composer);
    // Kept so that banner can place itself right under the composer.
    _column = column;

    column->addWidget(new HeldPostsNotice(_folder, left));

    auto* setsTitle = new ui::SectionTitle(QString(), nullptr, left);
    _setsTitle = setsTitle;
    column->addWidget(setsTitle);
    _noSets = new QLabel(left);
    _noSets->setObjectName(QStringLiteral("noSets"));
    _noSets->setAlignment(Qt::AlignCenter);
    _noSets->setProperty("role", "muted");
    ui::setTextSize(_noSets, 12.5);
    column->addWidget(_noSets);
    _list = new SetListView(left);
    // Hidden until syncCards knows whether there are sets: it shows either the list or the "no
    // sets" label, never both.
    _list->hide();
    column->addWidget(_list);
    column->addStretch(1);
    body->addWidget(scroll);
    body->addWidget(divider(true, this));

    _leftColumn = scroll;
    auto* pane = new QWidget(this);
    _paneHolder = pane;
    _pane = new QVBoxLayout(pane);
    _pane->setContentsMargins(0, 0, 0, 0);
    body->addWidget(pane, 1);
    layout->addLayout(body, 1);

    connect(_toDisk, &QPushButton::clicked, this, [this] { ui::runAction(this, toDisk(), QStringLiteral("copying to the Disk")); });
    connect(_videos, &QToolButton::clicked, this, [this] {
        const QString sets = store().setsDir();
        const QString what = QStringLiteral("opening the videos folder");
        // Two actions in a row: the folder is opened only when the first one returns true. The
        // lambda reports a refusal by throwing, with the reason as the text of the exception.
        if (ui::runAction(this, [&] {
                store().requireFolder();
                // Made and shown only inside the project, never where a link on the way leads.
                if (QString refused; !support::confineFolder(store().path(), sets, true, &refused))
                    throw std::runtime_error(refused.toStdString());
            }, what))
            ui::runAction(this, openInSystem(sets), what);
    });
    connect(_properties, &QToolButton::clicked, this, [this] {
        ui::runAction(this, _options.projectSettings(this, _folder), QStringLiteral("project properties"));
    });
    connect(_list, &SetListView::tapped, this, &ProjectScreen::select);

    // A store change means new rows, so it needs the full reload; a lost folder has nothing to
    // read, so that signal goes to sync, which stops at syncLost.
    connect(&store(), &ProjectStore::changed, this, &ProjectScreen::reload);
    connect(&store(), &ProjectStore::lost, this, &ProjectScreen::sync);
    connect(&LostProjects::instance(), &LostProjects::found, this, &ProjectScreen::handOverPlace);
    // Comes before the first reload, which falls back to the first set only if nothing is selected
    // by then.
    takeHandedOverPlace();
    // The queue and the cloud do not change the rows this screen has read, so both go to onQueue,
    // which syncs from _state without reading the sets again.
    connect(&SetQueue::instance(), &SetQueue::changed, this, &ProjectScreen::onQueue);
    connect(_options.sync, &yandex::CloudSync::changed, this, &ProjectScreen::onQueue);
    // The cards name their templates; the composer follows the settings by itself.
    connect(&AppSettings::instance(), &AppSettings::changed, this, [this] {
        // Without the flag syncCards would renew only the cards with jobs and the selected one,
        // and the others would keep the old template names.
        _cardsStale = true;
        syncCards();
    });
    reload();
}

ProjectStore& ProjectScreen::store() const
{
    return ProjectStore::of(_folder);
}

// Reads the sets and their videos anew and then settles the selection: it is kept while its set
// still exists, otherwise it moves to the first set, or to none when the list is empty. With "b"
// selected and the sets now "a" and "c", "b" is dropped and "a" is selected.
void ProjectScreen::reload()
{
    QString failure; // a full disk, a database that is a link or no database: said once
    try {
        _state.sets = store().sets();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "sets of" << _folder << "unreadable:" << e.what();
        _state.sets.clear();
        failure = data::failureReason(e);
        // Reloads can come in quick succession, so a failure is announced only when its reason
        // differs from the last one. A successful read stores an empty reason, and the same
        // failure is then announced again if it returns.
        if (failure != _state.readFailure)
            ui::snack(this, l10n::tr(QStringLiteral("Не удалось прочитать наборы: "), QStringLiteral("Could not read the sets: "))
                                + failure);
    }
    _state.readFailure = failure;
    _state.videos.clear();
    if (!_state.sets.isEmpty()) {
        try {
            // One read for the whole project, grouped by set id here, instead of one read for each
            // set. If it fails, the sets still show, with the videos gathered so far.
            for (const SetVideo& v : store().videoMarks())
                _state.videos[v.setId] << v;
        } catch (const std::exception& e) {
            qCWarning(lcUi) << "videos of" << _folder << "unreadable:" << e.what();
        }
    }
    // Must be set whenever _state.sets is replaced: syncCards uses a row number of the model as an
    // index into that list, which holds only if the rows were rebuilt from it.
    _cardsStale = true;
    _list->posters()->restamp(); // a poster file may have been written anew under its old name
    const auto named = [this](const QString& id) {
        return std::any_of(_state.sets.begin(), _state.sets.end(), [&](const VideoSet& s) { return s.id == id; });
    };
    // A lost folder's sets cannot be read: the selection is the user's place, for its return.
    if (_state.selected && !named(*_state.selected) && !store().folderLost())
        _state.selected.reset();
    if (!_state.selected && !_state.sets.isEmpty())
        _state.selected = _state.sets.first().id;
    sync();
}

// Starts the scan timer when the project becomes busy and removes it when the work ends. The
// timer's existence is itself the record of the former state, so repeated signals in the same
// state neither start a second timer nor trigger another last scan.
void ProjectScreen::onQueue()
{
    if (syncLost())
        return;
    const bool busy = SetQueue::instance().busyProject(_folder);
    if (busy && !_scanTimer) {
        _scanTimer = new QTimer(this);
        _scanTimer->setInterval(_options.scanEvery);
        connect(_scanTimer, &QTimer::timeout, this, &ProjectScreen::startScan);
        _scanTimer->start();
    } else if (!busy && _scanTimer) {
        // The member is set to null before the timer is deleted, so the next busy period makes a
        // new one.
        delete std::exchange(_scanTimer, nullptr);
        startScan(); // the last files of a finished set
    }
    sync();
}

void ProjectScreen::startScan()
{
    startDetached(scan(), QStringLiteral("scanning the set folders of ") + _folder);
}

// Imports the folders whose stamp has changed since this screen last looked. If 100 is remembered
// for a set and its folder still gives 100, it is skipped; if it gives 140, that is remembered and
// the set is imported. It runs as a detached coroutine, so the screen can be reloaded or destroyed
// while it waits.
QCoro::Task<void> ProjectScreen::scan()
{
    QPointer<ProjectScreen> self(this);
    ProjectStore& projectStore = store();
    // A copy, because a reload during an import replaces _state.sets while this loop is still
    // walking through the list.
    const QList<VideoSet> sets = _state.sets;
    for (const VideoSet& set : sets) {
        // A set without a folder yet is passed over without a stamp, so its first files count as a
        // change once the folder appears.
        if (set.dir.isEmpty() || !QFileInfo(set.dir).isDir())
            continue;
        const qint64 stamp = setDirStamp(set.dir);
        const auto seen = _stamps.constFind(set.id);
        if (seen != _stamps.cend() && *seen == stamp)
            continue;
        // Remembered before the wait, not after it: the timer may start another scan while this
        // import is still running, and that one must find the folder already seen.
        _stamps.insert(set.id, stamp);
        ++_imports;
        co_await importSet(projectStore, set);
        // The screen may have been closed during the import; no member may be touched before this
        // check.
        if (!self)
            co_return;
        folderChanged(set.id);
    }
}

// Called after an import: the posters are looked at afresh and the visible cards repainted. The
// set view is reloaded only if it shows this very set; with no view the cast gives null and
// nothing more happens.
void ProjectScreen::folderChanged(const QString& setId)
{
    _list->posters()->restamp();
    _list->viewport()->update();
    if (auto* view = qobject_cast<SetView*>(_setView.data()); view && _setViewId == setId)
        view->reload();
}

void ProjectScreen::select(const QString& setId)
{
    _state.selected = setId;
    sync();
    // Uses the selection as sync left it, not the id passed in: syncPaneOnce goes back to the
    // former set when its texts could not be saved, and the list must then mark that one.
    if (_state.selected)
        _list->setCurrentSet(*_state.selected, true);
}

// A change of look affects the drawing and texts of all cards, so they are rebuilt along with the
// sync.
void ProjectScreen::changeEvent(QEvent* event)
{
    if (_look.changed(event)) {
        _cardsStale = true;
        sync();
    }
    QWidget::changeEvent(event);
}

// Brings the whole screen in line with _state and the services without reading the sets. It may be
// called at any time and repeatedly; once the folder is lost it goes no further than the notice.
void ProjectScreen::sync()
{
    if (syncLost())
        return;
    syncHeader();
    syncCloud();
    syncBanner();
    syncCards();
    syncPane();
    _composer->sync();
}

void ProjectScreen::syncHeader()
{
    ProjectMeta meta;
    // When the project's data cannot be read, the header still names it by its folder: a project
    // in /home/u/demo shows as "demo", with the default colour.
    try {
        meta = store().meta();
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "project" << _folder << "unreadable:" << e.what();
        meta.name = QFileInfo(_folder).fileName();
    }
    _dot->setColor(ui::projectColor(meta.color));
    _name->setText(meta.name);
    _path->setText(homeShortened(_folder, ShellEnv::home()));
    _path->setToolTip(_folder);
    _videos->setToolTip(l10n::tr(QStringLiteral("Папка с роликами"), QStringLiteral("Videos folder")));
    _properties->setToolTip(l10n::tr(QStringLiteral("Свойства проекта"), QStringLiteral("Project properties")));
}

// Switches the header between the copying block and the Disk button. The button needs a signed-in
// account and no copy in progress, so the two are never shown together.
void ProjectScreen::syncCloud()
{
    yandex::CloudSync& sync = *_options.sync;
    const yandex::SyncProgress progress = sync.progressOf(_folder);
    // The block is made at the first copy; from then on the second condition keeps this branch
    // running, so that the block is also hidden when the copy ends.
    if (progress.running || _copying) {
        ui::setShown(copyingBlock(), progress.running);
        _copyingText->setText(l10n::tr(QStringLiteral("Копирую "), QStringLiteral("Copying ")) + progress.current);
        // The bar runs from 0 to 1000, so tenths of a percent are visible: a fraction of 0.3337
        // becomes 334.
        _copyingBar->setValue(int(std::lround(progress.fraction() * 1000)));
    }
    const bool button = !progress.running && _options.account->signedIn();
    ui::setShown(_toDisk, button);
    if (!button)
        return;
    qint64 bytes = 0;
    // The size known to the cloud comes first; without it the store's own count of uploaded bytes
    // is used. If that fails too, the size stays 0 and the button shows its label alone.
    if (const auto remote = sync.remoteBytes(_folder)) {
        bytes = *remote;
    } else {
        try {
            bytes = store().uploadedBytes();
        } catch (const std::exception& e) {
            qCWarning(lcUi) << "uploads of" << _folder << "unreadable:" << e.what();
        }
    }
    const QString label = l10n::tr(QStringLiteral("На Диск"), QStringLiteral("To Disk"));
    _toDisk->setText(bytes < 1 ? label
                               : label + QStringLiteral(" · ")
                                     + formatBytes(bytes, l10n::uiRu() ? byteUnitsRu() : byteUnitsEn()));
}

void ProjectScreen::syncBanner()
{
    const SetQueue& q = SetQueue::instance();
    const qsizetype waiting = q.waiting().size();
    // A paused queue with nothing waiting needs no command from the user, so the banner appears
    // only when both conditions hold.
    const bool shown = q.paused() && waiting > 0;
    if (!shown && !_banner)
        return;
    ui::setShown(banner(), shown);
    const QString w = QString::number(waiting);
    _bannerText->setText(l10n::tr(QStringLiteral("Очередь стоит после перезапуска: ждут ") + w
                                      + QStringLiteral(". Агентов без вашей команды не поднимаем."),
                                  QStringLiteral("The queue is paused after a restart: ") + w
                                      + QStringLiteral(" waiting. Agents do not start without your command.")));
    _resume->setText(l10n::tr(QStringLiteral("Продолжить очередь"), QStringLiteral("Resume queue")));
}

// Makes the block on first use and returns the same one afterwards. The member is set before
// syncCloud is called at the end, so the nested call to this method returns at once instead of
// recursing.
QWidget* ProjectScreen::copyingBlock()
{
    if (_copying)
        return _copying;
    _copying = new QWidget(_dot->parentWidget());
    _copying->setObjectName(QStringLiteral("copyingBlock"));
    _copying->setFixedWidth(160);
    _copying->hide();
    auto* copying = new QVBoxLayout(_copying);
    copying->setContentsMargins(0, 0, 0, 0);
    copying->setSpacing(4);
    _copyingText = new ElidedLabel(_copying, 1, ElidedLabel::Tone::muted);
    ui::setTextSize(_copyingText, 11);
    _copyingBar = new QProgressBar(_copying);
    _copyingBar->setRange(0, 1000);
    _copyingBar->setTextVisible(false);
    copying->addWidget(_copyingText);
    copying->addWidget(_copyingBar);
    // Takes the place just before the Disk button, which is hidden while the block is shown.
    _head->insertWidget(_head->indexOf(_toDisk), _copying);
    syncCloud();
    return _copying;
}

QWidget* ProjectScreen::banner()
{
    if (_banner)
        return _banner;
    QWidget* column = _composer->parentWidget();
    _banner = new QFrame(column);
    _banner->setObjectName(QStringLiteral("pausedBanner"));
    _banner->hide();
    // The name in the selector keeps the background and the round corners off the labels inside,
    // which are frames too.
    _banner->setStyleSheet(QStringLiteral("QFrame#pausedBanner { background: %1; border-radius: 10px; }")
                               .arg(withOpacity(ui::amber, 0.12).name(QColor::HexArgb)));
    auto* banner = new QVBoxLayout(_banner);
    banner->setContentsMargins(12, 10, 8, 6);
    _bannerText = new ui::PlainLabel(_banner);
    _bannerText->setWordWrap(true);
    _bannerText->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ui::amber.name()));
    ui::setTextSize(_bannerText, 12);
    _resume = new QPushButton(_banner);
    _resume->setObjectName(QStringLiteral("resumeQueueButton"));
    _resume->setProperty("role", "text");
    banner->addWidget(_bannerText);
    banner->addWidget(_resume, 0, Qt::AlignRight);
    connect(_resume, &QPushButton::clicked, this, [] { SetQueue::instance().resumeQueue(); });
    _column->insertWidget(_column->indexOf(_composer) + 1, _banner);
    // A widget made this late would otherwise come at the end of the tab order, far from where it
    // stands on screen.
    ui::keepTabPlace(_banner, _composer, true);
    // Fills in the texts and decides on visibility; _banner is already set, so the nested call to
    // banner returns at once.
    syncBanner();
    return _banner;
}

QLabel* ProjectScreen::bannerText()
{
    // Makes the banner if it does not exist yet, since the label is null before that. It stays
    // hidden unless the queue is paused with sets waiting.
    banner();
    return _bannerText;
}

QPushButton* ProjectScreen::resumeButton()
{
    banner();
    return _resume;
}

// Updates the cards in one of two ways: all rows are rebuilt when _cardsStale is set, otherwise
// only those that a queue or selection change can have altered. The second way keeps frequent
// queue signals cheap in a long list.
void ProjectScreen::syncCards()
{
    static_cast<ui::SectionTitle*>(_setsTitle)->setText(l10n::tr(QStringLiteral("Наборы"), QStringLiteral("Sets")));
    _noSets->setText(l10n::tr(QStringLiteral("Здесь появятся наборы роликов"), QStringLiteral("Video sets will appear here")));
    ui::setShown(_noSets, _state.sets.isEmpty());
    ui::setShown(_list, !_state.sets.isEmpty());
    const auto library = PromptLibrary::current();
    const SetQueue& q = SetQueue::instance();
    const auto cardOfSet = [&](const VideoSet& set) {
        const QString templateName = library ? library->templateById(set.templateId).name : set.templateId;
        return SetCardRow{setCardData(_folder, set, _state.videos.value(set.id), q, templateName, _state.selected == set.id)};
    };
    QSet<QString> jobs;
    for (const auto& job : q.jobs())
        if (job->project == _folder)
            jobs.insert(job->set);
    SetListModel* model = _list->cards();
    // Read and cleared in one step, so a rebuild happens once for each time the flag was raised.
    if (std::exchange(_cardsStale, false)) {
        QList<SetCardRow> rows;
        rows.reserve(_state.sets.size());
        for (const VideoSet& set : _state.sets)
            rows << cardOfSet(set);
        model->setRows(std::move(rows));
    } else {
        // Only the queue or the selection changed: the model's rows stand for the sets of
        // the last reload, and only the cards of sets with a job and the selection differ.
        QSet<QString> touched = jobs | _jobSets;
        for (const auto& id : {_cardSelected, _state.selected})
            if (id)
                touched << *id;
        // An id may belong to a set that is not in the model, such as one just queued and not yet
        // read; its row is negative and it is skipped.
        for (const QString& id : touched)
            if (const int row = model->rowOf(id); row >= 0)
                model->setRow(cardOfSet(_state.sets[row]));
    }
    _jobSets = std::move(jobs);
    // Also needed when the selection is the same but the list has no current card, as after a
    // rebuild of the rows.
    if (_state.selected && (_cardSelected != _state.selected || !_list->currentIndex().isValid()))
        _list->setCurrentSet(*_state.selected, false); // the keyboard goes on from the selected card
    _cardSelected = _state.selected;
    _list->layoutNow();
}

// True when the user may leave the shown set, which includes the case of no view at all; false
// means its texts could not be saved and the view must stay.
bool ProjectScreen::saveBeforeLeaving()
{
    auto* view = qobject_cast<SetView*>(_setView.data());
    return !view || view->saveBeforeLeaving();
}

void ProjectScreen::syncPane()
{
    // A set view's start may notify the store, which syncs the pane again: that inner
    // call only marks the pane stale, and the outer one syncs again once the view is held.
    if (_syncingPane) {
        _paneStale = true;
        return;
    }
    // Restores the flag on every way out, including an exception from the view's constructor; a
    // flag left set would keep the pane from ever syncing again.
    const QScopedValueRollback<bool> guard(_syncingPane, true);
    do {
        // Cleared before the work, so that a mark made during it survives to the loop's condition.
        _paneStale = false;
        syncPaneOnce();
    } while (_paneStale);
}

// Makes the pane match the selection: a view of another set is deleted, a missing one is made, and
// the view of the same set is left alone so that its state is not lost.
void ProjectScreen::syncPaneOnce()
{
    const bool shown = _state.selected.has_value();
    if (shown && _setView && *_state.selected != _setViewId && !saveBeforeLeaving()) {
        // The shown set's video texts could not be saved: its view stays selected.
        _state.selected = _setViewId;
        // The cards were synced before the pane and already mark the new set, so the mark has to
        // be moved back.
        syncCards();
    }
    if (!shown || *_state.selected != _setViewId) {
        delete _setView;
        _setViewId.clear();
    }
    if (shown && !_setView) {
        // The set's row as the last reload read it: the view does not read it again.
        std::optional<VideoSet> read;
        for (const VideoSet& set : _state.sets)
            if (set.id == *_state.selected)
                read = set;
        auto* view = new SetView(_folder, *_state.selected, _paneHolder, std::move(read));
        _pane->addWidget(view);
        _setView = view;
        _setViewId = *_state.selected;
        restorePlace(view);
    }
    // The empty state is made only when first needed; once it exists, it has to be hidden again as
    // soon as a set is selected.
    if (!shown || _empty)
        ui::setShown(emptyState(), !shown);
}

ui::EmptyState* ProjectScreen::emptyState()
{
    if (!_empty) {
        _empty = new ui::EmptyState(_paneHolder);
        // Hidden before it enters the layout, so that asking for it while a set is shown does not
        // put it above the view.
        if (_state.selected)
            _empty->hide();
        _pane->insertWidget(0, _empty);
        ui::keepTabPlace(_empty, _paneHolder);
    }
    // The texts are set on each call, not only at creation, so they follow the interface language.
    _empty->sync(QStringLiteral("movie"), l10n::tr(QStringLiteral("Наборов пока нет"), QStringLiteral("No sets yet")),
                 l10n::tr(QStringLiteral("Опишите слева, какой ролик нужен, выберите шаблон и языки — агент узнает продукт, "
                                         "снимет его, смонтирует ролик и шортсы и распишет, когда что выкладывать."),
                          QStringLiteral("Describe the video you need on the left, pick a template and languages — the "
                                         "agent will learn the product, record it, edit a video and shorts and schedule "
                                         "what goes out when.")));
    return _empty;
}

ProjectLostNotice* ProjectScreen::lostNotice()
{
    if (!_lost) {
        _lost = new ProjectLostNotice(_folder, ProjectLostNotice::Closing::project, this);
        _lost->hide();
        // Gets the same stretch as the pane, so with both columns hidden it fills the whole body.
        _body->addWidget(_lost, 1);
        ui::keepTabPlace(_lost, _paneHolder, true);
        connect(_lost, &ProjectLostNotice::closeRequested, this, [this] { services::ProjectsController::instance().close(_folder); });
    }
    return _lost;
}

// A lost folder leaves only the notice: nothing of the project is read, made or started.
// One that came back (renamed back: the store opened it again) shows the project again.
bool ProjectScreen::syncLost()
{
    if (!store().folderLost()) {
        // Asks isHidden, not isVisible: the screen itself may be out of sight, and the notice
        // would then count as invisible although it was never hidden.
        if (_lost && !_lost->isHidden()) {
            _lost->hide();
            _leftColumn->show();
            _paneHolder->show();
            _videos->setEnabled(true);
            _properties->setEnabled(true);
            // Left to the event loop because onQueue calls this method and sync again; by then the
            // current sync is over. It brings back the scan timer if the project is still busy.
            QTimer::singleShot(0, this, &ProjectScreen::onQueue); // the scans it stopped
        }
        return false;
    }
    // Done while the set view still exists, since the next step destroys it.
    keepPlace();
    delete _setView;
    _setViewId.clear();
    delete std::exchange(_scanTimer, nullptr);
    _leftColumn->hide();
    _paneHolder->hide();
    // Needs no counterpart on the way back: syncCloud decides anew whether the button is shown.
    _toDisk->hide();
    _videos->setEnabled(false);
    _properties->setEnabled(false);
    lostNotice()->sync();
    _lost->show();
    return true;
}

// Answers from the list's model, so it gives the card as the last syncCards left it, not what the
// store holds now.
const SetCardData* ProjectScreen::cardOf(const QString& setId) const
{
    return _list->cards()->card(setId);
}

QCoro::Task<void> ProjectScreen::toDisk()
{
    // The copy may outlast the screen, so what is needed after the wait is held in locals, and the
    // notice is shown only if the screen is still there.
    QPointer<ProjectScreen> self(this);
    yandex::CloudSync* sync = _options.sync;
    const QString folder = _folder;
    const bool copied = co_await sync->syncProject(folder);
    if (!self)
        co_return;
    ui::snack(this, copied ? l10n::tr(QStringLiteral("Скопировано на Яндекс Диск"), QStringLiteral("Copied to Yandex Disk"))
                           : l10n::tr(QStringLiteral("Не удалось скопировать: "), QStringLiteral("Could not copy: "))
                                 + sync->progressOf(folder).errorText());
}

} // namespace ui
