/*
 * Shows the Yandex account, the Disk usage and one card per known project, all redrawn from the
 * current state of the services. Changes in the account or the sync service go to rebuild, which
 * requests local folder sizes and then calls sync; finished measurements and project changes go
 * straight to sync. From there syncAccount and syncCards copy fresh values into the existing
 * widgets. Long work runs in coroutines that hold a guarded pointer to the screen and check it
 * after waiting, before touching the screen again.
 */
#include "app/ui/cloud/cloud_screen.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/projects_controller.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"
#include "app/ui/cloud/yandex_login.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

namespace {

// The range is 0 to 1000, so values have to come through permille. The radius is half the height
// in whole pixels, which gives round ends: height 8 has radius 4.
QProgressBar* bar(int height, QWidget* parent)
{
    auto* b = new QProgressBar(parent);
    b->setRange(0, 1000);
    b->setTextVisible(false);
    const QString r = QString::number(height / 2);
    b->setStyleSheet(QStringLiteral("QProgressBar { min-height: %1px; max-height: %1px; border-radius: %2px; }"
                                    "QProgressBar::chunk { border-radius: %2px; }")
                         .arg(height)
                         .arg(r));
    return b;
}

// Clamping first keeps a fraction outside 0 to 1 within the bar's range; 0.1234 becomes 123.
int permille(double fraction)
{
    return int(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000));
}

// The caption is left empty here, because the sync methods set it and set it again in the current
// language.
QPushButton* textButton(const QString& objectName, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setProperty("role", "text");
    return b;
}

} // namespace

namespace cloud_detail {

// At most one measurement runs per key. Requests made meanwhile collapse into a single repeat:
// three calls during one run cause one more run, not three. The repeat uses the paths of the run
// in progress, so a key must keep standing for the same folder and root.
void LocalSizes::request(const QString& key, const QString& folder, const QString& root)
{
    Entry& e = _entries[key];
    if (e.running) {
        e.again = true;
        return;
    }
    start(key, folder, root);
}

// The folder is walked on a pool thread, while the entries are touched only in the finished
// handler, which runs on this object's thread; the map therefore needs no lock. The watcher is a
// child of this object, so destroying the object also drops the handler.
void LocalSizes::start(const QString& key, const QString& folder, const QString& root)
{
    _entries[key].running = true;
    auto* watcher = new QFutureWatcher<qint64>(this);
    connect(watcher, &QFutureWatcher<qint64>::finished, this, [this, watcher, key, folder, root] {
        watcher->deleteLater();
        Entry& e = _entries[key];
        const qint64 size = watcher->result();
        // The first result always counts as a change, since the entry holds no value before it, so
        // even an empty folder is announced.
        const bool changed = e.value != size;
        e.value = size;
        e.running = false;
        // The flag is cleared before restarting, otherwise each repeat would ask for another. The
        // restart sets running again.
        if (std::exchange(e.again, false))
            start(key, folder, root);
        // An unchanged size is not announced, which spares the listeners a needless redraw.
        if (changed)
            Q_EMIT measured();
    });
    // The future is attached after the handler is connected, so a measurement that ends at once is
    // still noticed. The worker gets its own copies of the paths and never uses this object.
    watcher->setFuture(QtConcurrent::run([folder, root] { return dirSize(folder, root); }));
}

// The last known size stays available while a new measurement runs; there is none only until the
// first one finishes.
std::optional<qint64> LocalSizes::value(const QString& key) const
{
    const auto it = _entries.find(key);
    return it == _entries.end() ? std::nullopt : it->value;
}

int LocalSizes::pending() const
{
    int n = 0;
    // A key that is running with a repeat requested counts as two.
    for (const Entry& e : _entries)
        n += int(e.running) + int(e.again);
    return n;
}

// Builds the widgets once, without texts or values. The card is usable only after the first sync.
CloudProjectCard::CloudProjectCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cloudProjectCard"));
    auto* frame = new QFrame(this);
    frame->setProperty("role", "card");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 12, 12, 8);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    _dot = new ui::ColorDot({}, 10, frame);
    _name = new ui::PlainLabel(frame);
    ui::setTextSize(_name, 14, QFont::DemiBold);
    _remote = new ui::PlainLabel(frame);
    _remote->setObjectName(QStringLiteral("remoteSize"));
    ui::setTextSize(_remote, 14, QFont::DemiBold);
    head->addWidget(_dot);
    head->addWidget(_name, 1);
    head->addWidget(_remote);
    column->addLayout(head);
    _share = bar(4, frame);
    _share->setObjectName(QStringLiteral("shareBar"));
    column->addWidget(_share);
    _local = new ui::PlainLabel(frame);
    _local->setObjectName(QStringLiteral("localLine"));
    _local->setProperty("role", "muted");
    ui::setTextSize(_local, 12);
    column->addWidget(_local);
    _progress = bar(4, frame);
    _progress->setObjectName(QStringLiteral("uploadBar"));
    column->addWidget(_progress);
    _copying = new ui::PlainLabel(frame);
    _copying->setObjectName(QStringLiteral("copyingLine"));
    _copying->setProperty("role", "muted");
    ui::setTextSize(_copying, 11.5);
    column->addWidget(_copying);
    _error = new ui::PlainLabel(frame);
    _error->setObjectName(QStringLiteral("errorLine"));
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(ui::red.name()));
    ui::setTextSize(_error, 12);
    column->addWidget(_error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _upload = textButton(QStringLiteral("uploadButton"), frame);
    _upload->setIcon(ui::materialIcon(QStringLiteral("cloud_upload"), 18, currentTheme().cs.primary));
    _delete = textButton(QStringLiteral("deleteButton"), frame);
    // Disabled text is the same red at 38 percent opacity, and sync gives the icon the matching
    // shade.
    _delete->setStyleSheet(QStringLiteral("QPushButton { color: %1; } QPushButton:disabled { color: %2; }")
                               .arg(ui::red.name(), withOpacity(ui::red, 0.38).name(QColor::HexArgb)));
    buttons->addWidget(_upload);
    buttons->addWidget(_delete);
    column->addLayout(buttons);
    // The folder is read at the moment of the click, because a card may be handed another project
    // by a later sync.
    connect(_upload, &QPushButton::clicked, this, [this] { Q_EMIT uploadPressed(_data.folder); });
    connect(_delete, &QPushButton::clicked, this, [this] { Q_EMIT deletePressed(_data.folder); });
}

// Overwrites every varying part of the card, hidden ones included, so nothing of a previously
// shown project remains when the card is reused.
void CloudProjectCard::sync(const CloudCardData& d)
{
    _data = d;
    _dot->setColor(d.color);
    _name->setText(d.name);
    _remote->setText(d.remote);
    // Without a known share the bar disappears, which keeps an unknown size apart from a share of
    // zero.
    _share->setVisible(d.share.has_value());
    _share->setValue(permille(d.share.value_or(0)));
    _local->setText(d.localLine);
    _progress->setVisible(d.uploading);
    _progress->setValue(permille(d.fraction));
    _copying->setVisible(d.uploading);
    _copying->setText(d.copying);
    _error->setVisible(!d.error.isEmpty());
    _error->setText(d.error);
    _upload->setText(l10n::tr(QStringLiteral("Выгрузить"), QStringLiteral("Upload")));
    _upload->setEnabled(d.canUpload);
    _delete->setText(l10n::tr(QStringLiteral("Удалить с Диска"), QStringLiteral("Delete from Disk")));
    // The icon is a coloured picture that the style sheet does not tint, so it is drawn again for
    // the enabled or the faded state.
    _delete->setIcon(ui::materialIcon(QStringLiteral("delete"), 18, d.canDelete ? ui::red : withOpacity(ui::red, 0.38)));
    _delete->setEnabled(d.canDelete);
}

} // namespace cloud_detail

using cloud_detail::CloudCardData;
using cloud_detail::CloudProjectCard;

namespace ui {

// Services left unset are replaced by the shared instances before anything connects to them. The
// pointers are not owned and have to outlive the screen.
CloudScreen::CloudScreen(QWidget* parent, CloudServices services) : QWidget(parent), _services(std::move(services))
{
    if (!_services.account)
        _services.account = &yandex::YandexAccount::instance();
    if (!_services.sync)
        _services.sync = &yandex::CloudSync::instance();
    if (!_services.signIn)
        _services.signIn = [](QWidget* context) { return ui::showYandexLogin(context); };
    setObjectName(QStringLiteral("cloudScreen"));
    _sizes = new cloud_detail::LocalSizes(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _bar = new ui::PageBar(this);
    _refresh = new QToolButton(_bar);
    _refresh->setObjectName(QStringLiteral("refreshButton"));
    _refresh->setAutoRaise(true);
    _refresh->setIcon(ui::materialIcon(QStringLiteral("refresh"), 20));
    _refreshSpinner = new ui::Spinner(18, 2, _bar);
    _bar->addTrailing(_refreshSpinner);
    _bar->addTrailing(_refresh);
    layout->addWidget(_bar);

    _empty = new ui::EmptyState(this);
    layout->addWidget(_empty, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    _list = scroll;
    auto* content = new QWidget(scroll);
    // The column stops growing at 760 pixels; in a wider window the row of the surrounding widget
    // centres it.
    content->setMaximumWidth(760);
    auto* centre = new QWidget(scroll);
    auto* centreRow = new QHBoxLayout(centre);
    centreRow->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(8);

    auto* account = new QFrame(content);
    account->setObjectName(QStringLiteral("accountCard"));
    account->setProperty("role", "card");
    auto* accountColumn = new QVBoxLayout(account);
    accountColumn->setContentsMargins(16, 14, 12, 14);
    auto* accountRow = new QHBoxLayout;
    accountRow->setSpacing(12);
    _avatar = new ui::PlainLabel(account);
    _avatar->setFixedSize(40, 40);
    _avatar->setAlignment(Qt::AlignCenter);
    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    _accountName = new ui::PlainLabel(account);
    _accountName->setObjectName(QStringLiteral("accountName"));
    ui::setTextSize(_accountName, 14, QFont::DemiBold);
    _root = new ui::PlainLabel(account);
    _root->setProperty("role", "muted");
    ui::setTextSize(_root, 12);
    who->addWidget(_accountName);
    who->addWidget(_root);
    _signOut = textButton(QStringLiteral("signOutButton"), account);
    accountRow->addWidget(_avatar);
    accountRow->addLayout(who, 1);
    accountRow->addWidget(_signOut);
    accountColumn->addLayout(accountRow);
    _diskBar = bar(8, account);
    _diskBar->setObjectName(QStringLiteral("diskBar"));
    _diskLine = new ui::PlainLabel(account);
    _diskLine->setObjectName(QStringLiteral("diskLine"));
    _diskLine->setProperty("role", "muted");
    ui::setTextSize(_diskLine, 12);
    accountColumn->addSpacing(6);
    accountColumn->addWidget(_diskBar);
    accountColumn->addWidget(_diskLine);
    column->addWidget(account);

    auto* section = new ui::SectionTitle(QString(), nullptr, content);
    _sectionTitle = section;
    column->addWidget(section);
    _noProjects = new ui::PlainLabel(content);
    _noProjects->setObjectName(QStringLiteral("noProjects"));
    _noProjects->setProperty("role", "muted");
    column->addWidget(_noProjects);
    _cardColumn = new QVBoxLayout;
    _cardColumn->setSpacing(8);
    column->addLayout(_cardColumn);
    column->addStretch(1);
    scroll->setWidget(centre);
    layout->addWidget(scroll, 1);

    connect(_refresh, &QToolButton::clicked, this,
            [this] { ui::runAction(this, measureAll(), QStringLiteral("measuring the Disk")); });
    connect(_empty->actionButton(), &QPushButton::clicked, this,
            [this] { ui::runAction(this, signIn(), QStringLiteral("signing in to Yandex")); });
    connect(_signOut, &QPushButton::clicked, this, [this] { _services.account->signOut(); });
    // The account and the sync service may change what has to be measured, so both lead to
    // rebuild. A finished measurement leads only to sync, since rebuild would request the sizes
    // again and start another round.
    connect(_services.account, &yandex::YandexAccount::changed, this, &CloudScreen::rebuild);
    connect(_services.sync, &yandex::CloudSync::changed, this, &CloudScreen::rebuild);
    connect(_sizes, &cloud_detail::LocalSizes::measured, this, &CloudScreen::sync);

    // The first fill comes from what the services already know, so the screen has content before
    // any network answer. Fresh figures are fetched only when signed in.
    rebuild();
    if (_services.account->signedIn())
        ui::runAction(this, measureAll(), QStringLiteral("measuring the Disk"));
}

// May be called as often as needed: size requests for a folder being measured are merged, and each
// project store is connected once.
void CloudScreen::rebuild()
{
    // Measured from the project folder: a sets folder that is a link leading elsewhere counts nothing.
    if (_services.account->signedIn())
        for (const QString& folder : ProjectsController::instance().known())
            _sizes->request(folder, ProjectStore::of(folder).setsDir(), ProjectStore::of(folder).path());
    // A project renamed here or in another window shows its new name on its card.
    for (const QString& folder : ProjectsController::instance().known())
        if (!_watched.contains(folder)) {
            _watched.insert(folder);
            connect(&ProjectStore::of(folder), &ProjectStore::changed, this, &CloudScreen::sync);
        }
    sync();
}

// Texts and icons are set in code, so they have to be applied again when _look reports a change.
// The base class receives the event either way.
void CloudScreen::changeEvent(QEvent* event)
{
    if (_look.changed(event))
        sync();
    QWidget::changeEvent(event);
}

// Redraws from current state without requesting any measurement. Exactly one of the sign-in page
// and the list is visible, and signed out it returns before the account and the cards are touched.
void CloudScreen::sync()
{
    const bool signedIn = _services.account->signedIn();
    _bar->setTitle(l10n::tr(QStringLiteral("Яндекс Диск"), QStringLiteral("Yandex Disk")));
    _refresh->setToolTip(l10n::tr(QStringLiteral("Обновить"), QStringLiteral("Refresh")));
    // The refresh button and the spinner exclude each other through the busy flag, so the button
    // cannot start a second round during a measurement.
    _refresh->setVisible(signedIn && !_state.busy);
    _refreshSpinner->setVisible(signedIn && _state.busy);
    _empty->setVisible(!signedIn);
    _list->setVisible(signedIn);
    if (!signedIn) {
        _empty->sync(
            QStringLiteral("cloud_off"), l10n::tr(QStringLiteral("Вход не выполнен"), QStringLiteral("Not signed in")),
            l10n::tr(QStringLiteral("Войдите через Яндекс, чтобы копировать ролики на Диск и смотреть их с телефона. Без "
                                    "входа всё работает локально."),
                     QStringLiteral("Sign in with Yandex to copy videos to Disk and watch them on your phone. Without "
                                    "signing in everything works locally.")),
            l10n::tr(QStringLiteral("Войти через Яндекс"), QStringLiteral("Sign in with Yandex")));
        _empty->actionButton()->setIcon(ui::materialIcon(QStringLiteral("login"), 18, Qt::white));
        return;
    }
    syncAccount();
    const QStringList folders = ProjectsController::instance().known();
    static_cast<ui::SectionTitle*>(_sectionTitle)
        ->setText(l10n::tr(QStringLiteral("Проекты на Диске"), QStringLiteral("Projects on Disk")));
    _noProjects->setText(l10n::tr(QStringLiteral("Проектов пока нет"), QStringLiteral("No projects yet")));
    _noProjects->setVisible(folders.isEmpty());
    syncCards(folders);
}

void CloudScreen::syncAccount()
{
    const yandex::YandexAccount& account = *_services.account;
    const QStringList units = l10n::uiRu() ? byteUnitsRu() : byteUnitsEn();
    const auto& user = account.user();
    QString name;
    // The login stands in for an empty display name; with no user the name stays empty.
    if (user)
        name = !user->displayName.isEmpty() ? user->displayName : user->login;
    _accountName->setText(name);
    _root->setText(account.rootLabel());
    _signOut->setText(l10n::tr(QStringLiteral("Выйти"), QStringLiteral("Sign out")));
    const QString avatar = user ? account.avatarUrl().value_or(QString()) : QString();
    // The picture is replaced only for a new address or when there is none yet. Otherwise every
    // redraw would fall back to the placeholder and load the avatar again.
    if (avatar != _avatarUrl || _avatar->pixmap().isNull()) {
        // Stored before loading starts, because showAvatar compares its own address with this one
        // to see whether its result is still wanted.
        _avatarUrl = avatar;
        _avatar->setPixmap(ui::materialIcon(QStringLiteral("cloud_done"), 32, ui::green).pixmap(32, 32));
        if (!avatar.isEmpty())
            ui::runAction(this, showAvatar(avatar), QStringLiteral("the avatar"));
    }
    const auto& disk = account.diskInfo();
    _diskBar->setVisible(disk.has_value());
    _diskLine->setVisible(disk.has_value());
    if (disk) {
        // A total of zero gives an empty bar instead of a division by zero. Half of the space used
        // gives 500.
        _diskBar->setValue(disk->totalSpace > 0 ? permille(double(disk->usedSpace) / double(disk->totalSpace)) : 0);
        const QString used = formatBytes(disk->usedSpace, units), total = formatBytes(disk->totalSpace, units);
        _diskLine->setText(l10n::tr(QStringLiteral("Занято ") + used + QStringLiteral(" из ") + total,
                                    used + QStringLiteral(" of ") + total + QStringLiteral(" used")));
    }
}

// The address is taken by value, since the caller's string may be gone by the time the image
// arrives.
QCoro::Task<void> CloudScreen::showAvatar(QString url)
{
    QPointer<CloudScreen> self(this);
    // Named first: GCC 12 destroys a braced temporary handed to a coroutine twice.
    const ui::PosterSource source{std::nullopt, url};
    const QImage image = co_await ui::PosterCache::instance().load(source);
    // The guard is tested first because _avatarUrl belongs to the screen. An image that arrives
    // after the account has changed no longer matches the address and is dropped.
    if (!self || image.isNull() || url != _avatarUrl)
        co_return;
    const int size = 40;
    QPixmap round(size, size);
    // A new pixmap has undefined content; the transparent fill keeps the area outside the circle
    // clear.
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, size, size);
    p.setClipPath(clip);
    p.drawImage(QRect(0, 0, size, size), image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    // The painter has to finish before the pixmap is handed on.
    p.end();
    _avatar->setPixmap(round);
}

// Cards belong to positions, not to projects: only the difference in number is created or deleted,
// from the end, and then each card receives the data for its place. Going from three projects to
// two deletes the last card, whichever project was removed.
void CloudScreen::syncCards(const QStringList& folders)
{
    while (_cards.size() > folders.size())
        delete _cards.takeLast();
    while (_cards.size() < folders.size()) {
        auto* card = new CloudProjectCard(_cardColumn->parentWidget());
        // Appending to the layout and to the list together keeps their order equal, so the index
        // below is also the place on the screen.
        _cardColumn->addWidget(card);
        _cards << card;
        connect(card, &CloudProjectCard::uploadPressed, this, [this](const QString& folder) {
            yandex::CloudSync* sync = _services.sync;
            ui::runAction(
                this, [](yandex::CloudSync* sync, QString folder) -> QCoro::Task<void> {
                    co_await sync->syncProject(folder);
                }(sync, folder),
                QStringLiteral("uploading a project"));
        });
        connect(card, &CloudProjectCard::deletePressed, this, [this](const QString& folder) {
            ui::runAction(this, deleteFromDisk(folder), QStringLiteral("deleting from the Disk"));
        });
    }
    const QStringList units = l10n::uiRu() ? byteUnitsRu() : byteUnitsEn();
    for (qsizetype i = 0; i < folders.size(); ++i)
        _cards[i]->sync(cardData(folders[i], units));
}

// Gathers what one card shows. Sizes not yet known appear as "…" and do not hold up the rest.
CloudCardData CloudScreen::cardData(const QString& folder, const QStringList& units)
{
    CloudCardData d;
    d.folder = folder;
    ProjectMeta meta;
    try {
        meta = ProjectStore::of(folder).meta();
    } catch (const std::exception& e) {
        // One unreadable project must not stop the whole list, so its card is still drawn under
        // the folder's own name.
        qCWarning(lcUi) << "project" << folder << "unreadable:" << e.what();
        meta.name = QFileInfo(folder).fileName();
    }
    d.name = meta.name;
    d.color = ui::projectColor(meta.color);
    yandex::CloudSync& sync = *_services.sync;
    const auto remote = sync.remoteBytes(folder);
    d.remote = remote ? formatBytes(*remote, units) : QStringLiteral("…");
    // The share needs both figures and a used space of at least one byte, which rules out dividing
    // by zero. The clamp covers a project size that exceeds the reported usage; 250 of 1000 bytes
    // gives 0.25.
    const auto& disk = _services.account->diskInfo();
    if (remote && disk && disk->usedSpace >= 1)
        d.share = std::clamp(double(*remote) / double(disk->usedSpace), 0.0, 1.0);
    const auto local = _sizes->value(folder);
    d.localLine = l10n::tr(QStringLiteral("На компьютере"), QStringLiteral("On this computer")) + QStringLiteral(": ")
                  + (local ? formatBytes(*local, units) : QStringLiteral("…")) + QStringLiteral(" · ")
                  + _services.account->rootLabel() + u'/' + meta.cloudFolder();
    const yandex::SyncProgress progress = sync.progressOf(folder);
    d.uploading = progress.running;
    d.fraction = progress.fraction();
    d.copying = l10n::tr(QStringLiteral("Копирую "), QStringLiteral("Copying ")) + progress.current;
    if (!progress.error.isEmpty())
        d.error = l10n::tr(QStringLiteral("Не удалось скопировать: "), QStringLiteral("Could not copy: ")) + progress.errorText();
    d.canUpload = !progress.running;
    // Deleting requires a known size other than zero, so the button stays disabled until the Disk
    // has been measured, and also during an upload.
    d.canDelete = !progress.running && remote && *remote != 0;
    return d;
}

// Compares with the data of the last sync and returns null for a folder without a card. The card
// can be deleted by a later syncCards, so the pointer should not be kept.
CloudProjectCard* CloudScreen::cardOf(const QString& folder) const
{
    for (CloudProjectCard* card : _cards)
        if (card->data().folder == folder)
            return card;
    return nullptr;
}

// Refreshes the account figures first, then measures the projects one after another.
QCoro::Task<void> CloudScreen::measureAll()
{
    QPointer<CloudScreen> self(this);
    // Both services are copied to locals because the screen may be destroyed during a wait, and
    // the loop must not read members through it.
    yandex::YandexAccount* account = _services.account;
    yandex::CloudSync* sync = _services.sync;
    _state.busy = true;
    // Redraws before the first wait, so the spinner shows at once.
    rebuild();
    co_await account->refreshInfo();
    for (const QString& folder : ProjectsController::instance().known())
        co_await sync->measure(folder);
    // Nothing of the screen may be touched below this point unless it still exists.
    if (!self)
        co_return;
    _state.busy = false;
    rebuild();
}

// Asks first, then deletes. The service pointer and the name are taken before the dialog opens, so
// nothing is read from the screen after the wait.
QCoro::Task<void> CloudScreen::deleteFromDisk(QString folder)
{
    QPointer<CloudScreen> self(this);
    yandex::CloudSync* sync = _services.sync;
    const QString name = ProjectStore::of(folder).meta().name;
    const bool confirmed = co_await ui::confirm(
        this, l10n::tr(QStringLiteral("Удалить с Диска?"), QStringLiteral("Delete from Disk?")),
        l10n::tr(QStringLiteral("Ролики и тексты проекта «") + name + QStringLiteral("» уйдут в корзину Диска. На компьютере всё останется."),
                 QStringLiteral("Videos and texts of \"") + name + QStringLiteral("\" go to the Disk trash. Everything stays on this computer.")),
        QString(), true, ui::EnterPresses::cancel);
    if (!confirmed)
        co_return;
    const bool deleted = co_await sync->deleteFromCloud(folder);
    // The deletion does not depend on the screen; if that has closed meanwhile, only the message
    // is skipped.
    if (self)
        ui::snack(self, deleted ? l10n::tr(QStringLiteral("Удалено"), QStringLiteral("Deleted"))
                                : l10n::tr(QStringLiteral("Не получилось"), QStringLiteral("Failed")));
}

QCoro::Task<void> CloudScreen::signIn()
{
    QPointer<CloudScreen> self(this);
    const bool signedIn = co_await _services.signIn(this);
    // Measuring uses the screen, so it starts only after a successful sign-in with the screen
    // still open; a cancelled sign-in changes nothing here.
    if (signedIn && self)
        co_await measureAll();
}

} // namespace ui
