/*
 * Shows one set of a project: header, banner, action buttons and a single tab page. reload() reads
 * the set and its videos from the store into _state and calls sync(), which redraws the pane from
 * _state and the queue's status; a store change enters through reload(), a queue change through
 * sync() alone. Actions mostly change the store or the queue and leave the redrawing to those
 * signals. Only the current tab's page exists, and it is replaced when the tab changes. Coroutines
 * that need the view after waiting hold a QPointer to it, since it can be destroyed meanwhile.
 */
#include "app/ui/project/set_view.h"

#include "app/core/detached.h"
#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/models/video_lang.h"
#include "app/services/agents/lm_studio_run.h"
#include "app/services/doctor/doctor.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/promo/recipe/set_import.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/set_creation.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/first_frame_wait.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/files_tab.h"
#include "app/ui/project/plan_view.h"
#include "app/ui/project/run_log_tab.h"
#include "app/ui/project/set_view_videos.h"
#include "app/ui/editing/video_editor.h"
#include "support/link_guard.h"

#include <QSignalBlocker>

#include <QDir>
#include <QFontMetrics>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace agents;
using namespace core;
using namespace data;
using namespace models;
using namespace promo;
using namespace services;

namespace project_detail {

namespace {

// A failure in the agent's own words (or the run's "exit code N"), after the interface's headline.
QString agentFailure(const QString& error)
{
    // The pattern is anchored at both ends, so a bare "exit code 3" is put into the interface's
    // language, while "exit code 3: killed" stays in the agent's words. An empty error leaves the
    // headline alone.
    static const QRegularExpression exitCode(QStringLiteral("^exit code (-?\\d+)$"));
    const QRegularExpressionMatch code = exitCode.match(error);
    const QString words = code.hasMatch() ? l10n::tr(QStringLiteral("код выхода %1"), QStringLiteral("exit code %1")).arg(code.captured(1))
                                          : error;
    const QString headline = l10n::tr(QStringLiteral("Агент остановился с ошибкой"), QStringLiteral("The agent stopped with an error"));
    return words.isEmpty() ? headline : headline + QStringLiteral(": ") + words;
}

} // namespace

// Tells why a set stands still. The error is first compared with the marks known here: the
// moved-folder mark for an interrupted set, "manifest" and the "login:" prefix for a failed one.
// Other errors of a failed set are shown through agentFailure(). A status without a case gives an
// empty string, so a status newly given a banner in syncBanner() needs its text here too.
QString bannerText(SetStatus status, const QString& error)
{
    switch (status) {
    case SetStatus::interrupted:
        if (error == QLatin1String(ProjectStore::movedError))
            return l10n::tr(QStringLiteral("Работа прервалась: папку проекта перенесли, пока агент работал. «Продолжить» поднимет его с того же места."),
                            QStringLiteral("The work was interrupted: the project folder was moved while the agent worked. \"Continue\" picks it up from the same place."));
        return l10n::tr(QStringLiteral("Работа прервалась: приложение закрыли, пока агент работал. «Продолжить» поднимет его с того же места."),
                        QStringLiteral("The work was interrupted: the app was closed while the agent worked. \"Continue\" picks it up from the same place."));
    case SetStatus::limit:
        return l10n::tr(QStringLiteral("Агент упёрся в лимит подписки. Набор продолжится сам, когда лимит сбросится. "),
                        QStringLiteral("The agent hit its subscription limit. The set continues by itself when the limit resets. ")) +
               error;
    case SetStatus::failed:
        if (error == u"manifest")
            return l10n::tr(QStringLiteral("Агент закончил, но не записал опись manifest.json со «status»: \"done\". Найденные файлы показаны; «Продолжить» попросит его доделать."),
                            QStringLiteral("The agent finished but did not write manifest.json with \"status\": \"done\". Found files are shown; \"Continue\" asks it to finish."));
        // "login:" is six characters long, so mid(6) leaves the agent's name: "login:abc" gives
        // "abc". signInKind() reads the same form, and the two must change together.
        if (error.startsWith(QStringLiteral("login:")))
            return agentKindInfo(parseAgentKind(error.mid(6))).label +
                   l10n::tr(QStringLiteral(" не вошёл в аккаунт. Нажмите «Войти», выполните вход в терминале и затем «Продолжить»."),
                            QStringLiteral(" is not signed in. Press \"Sign in\", finish the login in the terminal, then \"Continue\"."));
        return agentFailure(error);
    default:
        return {};
    }
}

// Takes any status but queued for a run in progress, so call it only for a set that
// runsElsewhere() has confirmed, as syncBanner() does.
QString elsewhereText(SetStatus stored)
{
    if (stored == SetStatus::queued)
        return SetQueue::elsewhereText(stored) +
               l10n::tr(QStringLiteral(": набор ждёт своей очереди там, и агента для него запустит то окно. Остановить его можно там."),
                        QStringLiteral(": the set waits for its turn there, and that window starts its agent. Stop it in that window."));
    return SetQueue::runningElsewhereText() +
           l10n::tr(QStringLiteral(": агент работает над этим набором там. Журнал и ролики видны и здесь; остановить или продолжить его можно в том окне."),
                    QStringLiteral(": the agent works on this set there. Its log and videos show here too; stop or continue it in that window."));
}

// The agent to sign in to, or nothing when the error is no login error or agentKindIsCli() denies
// the kind. syncBanner() shows the button by this answer and signIn() asks again on the click, so
// both agree on what can be signed in.
std::optional<AgentKind> signInKind(const QString& error)
{
    if (!error.startsWith(QStringLiteral("login:")))
        return std::nullopt;
    const AgentKind kind = parseAgentKind(error.mid(6));
    return agentKindIsCli(kind) ? std::optional<AgentKind>(kind) : std::nullopt;
}

} // namespace project_detail

using project_detail::SetTab;

namespace {

// Imports the set folder again; what it changes reaches the pane through the store.
QCoro::Task<void> reimport(ProjectStore& store, VideoSet set)
{
    // The set is a parameter by value, so it lives in the coroutine's frame: a reload() may
    // replace the view's _state.set while the import still waits.
    co_await importSet(store, std::move(set));
}

// Stops the set's job when it runs and forgets it.
QCoro::Task<void> stopSetJob(QString project, QString id)
{
    // The stop is awaited before forget(), so the queue does not drop a job that is still ending.
    // Both strings are taken by value because the view that asked may be gone by then. forget()
    // runs as well when there is no active job.
    SetQueue& queue = SetQueue::instance();
    if (const auto job = queue.jobFor(project, id); job && job->active())
        co_await queue.stop(job);
    queue.forget(project, id);
}

} // namespace

namespace ui {

// Builds the widgets once; later changes only fill, show or hide them, apart from the tab page.
// `read` can carry a set the caller has already read: the first reload() uses it in place of a
// read from the store.
SetView::SetView(QString projectDir, QString setId, QWidget* parent, std::optional<VideoSet> read)
    : QWidget(parent), _projectDir(std::move(projectDir)), _setId(std::move(setId)), _read(std::move(read))
{
    setObjectName(QStringLiteral("setView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The whole content sits in one child widget, so sync() can hide it when the set is gone
    // without hiding the view itself.
    _body = new QWidget(this);
    outer->addWidget(_body);
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QVBoxLayout;
    head->setContentsMargins(20, 16, 20, 8);
    head->setSpacing(6);
    column->addLayout(head);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    _title = new ui::PlainLabel(_body);
    _title->setObjectName(QStringLiteral("setTitle"));
    ui::setTextSize(_title, 17, QFont::DemiBold);
    _title->setMinimumWidth(40);
    _status = new ui::StatusChip(_body);
    _status->setObjectName(QStringLiteral("setStatus"));
    titleRow->addWidget(_title, 0);
    titleRow->addWidget(_status, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    head->addLayout(titleRow);

    auto* infoRow = new QHBoxLayout;
    infoRow->setSpacing(0);
    _info = new ui::PlainLabel(_body);
    _info->setObjectName(QStringLiteral("setInfo"));
    _info->setProperty("role", "muted");
    ui::setTextSize(_info, 12);
    _agentMenu = new QToolButton(_body);
    _agentMenu->setObjectName(QStringLiteral("setAgentMenu"));
    _agentMenu->setAutoRaise(true);
    _agentMenu->setPopupMode(QToolButton::InstantPopup);
    _agentMenu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _agentMenu->setCursor(Qt::PointingHandCursor);
    ui::setTextSize(_agentMenu, 12, QFont::Medium);
    auto* menu = new QMenu(_agentMenu);
    for (AgentKind kind : agentKinds()) {
        QAction* a = menu->addAction(agentKindInfo(kind).label);
        a->setCheckable(true);
        a->setData(agentKindName(kind));
        // The signal comes from syncHeader()'s setChecked() as well as from clicks. That does no
        // harm: the entry checked there is the set's own agent, for which setAgent() returns at
        // once. A click on the agent in use unchecks its entry, and the second branch checks it
        // again, which ends the same way.
        connect(a, &QAction::toggled, this, [this, a, kind](bool on) {
            if (on)
                ui::runAction(this, [&] { setAgent(kind); }, QStringLiteral("change the agent"));
            else if (_state.set && kind == agent())
                a->setChecked(true); // the agent in use stays chosen
        });
    }
    _agentMenu->setMenu(menu);
    infoRow->addWidget(_info, 0);
    infoRow->addWidget(_agentMenu, 0);
    infoRow->addStretch(1);
    head->addLayout(infoRow);

    _brief = new ui::PlainLabel(_body);
    _brief->setObjectName(QStringLiteral("setBrief"));
    _brief->setWordWrap(true);
    ui::setTextSize(_brief, 12.5);
    head->addWidget(_brief);

    _banner = new QFrame(_body);
    _banner->setObjectName(QStringLiteral("setBanner"));
    _banner->setAttribute(Qt::WA_StyledBackground);
    auto* bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(12, 8, 8, 8);
    _bannerText = new ui::PlainLabel(_banner);
    _bannerText->setObjectName(QStringLiteral("setBannerText"));
    _bannerText->setWordWrap(true);
    ui::setTextSize(_bannerText, 12);
    _signIn = new QPushButton(_banner);
    _signIn->setObjectName(QStringLiteral("setSignIn"));
    _signIn->setProperty("role", "text");
    _signIn->setCursor(Qt::PointingHandCursor);
    connect(_signIn, &QPushButton::clicked, this, &SetView::signIn);
    bannerRow->addWidget(_bannerText, 1);
    bannerRow->addWidget(_signIn, 0, Qt::AlignVCenter);
    head->addWidget(_banner);

    _actions = new QHBoxLayout;
    _actions->setSpacing(8);
    _actions->setContentsMargins(0, 4, 0, 0);
    // The object names are the keys by which syncActions() finds the buttons again. It uses what
    // action() returns without a null test, so a name in its table must be added here, and
    // renaming one means changing both places. The order of the calls is the order on screen.
    addAction("setStop", QStringLiteral("danger"), [this] { stop(); });
    addAction("setContinue", QStringLiteral("filled"), [this] { continueSet(); });
    addAction("setShorts", {}, [this] { ui::runAction(this, makeShorts(), QStringLiteral("make shorts")); });
    addAction("setRevise", {}, [this] { ui::runAction(this, revise(), QStringLiteral("revise")); });
    addAction("setRestart", {}, [this] { ui::runAction(this, restart(), QStringLiteral("start over")); });
    addAction("setToDisk", {}, [this] { ui::runAction(this, backUp(), QStringLiteral("back up the set")); });
    addAction("setFolder", QStringLiteral("text"), [this] {
        const QString dir = _state.set ? _state.set->dir : QString();
        if (dir.isEmpty())
            return;
        // Made and shown only inside the project, never where a link on the way leads, and
        // a lost or deleted set's folder is not made again.
        const QString what = QStringLiteral("open the set folder");
        // A refusal is thrown so that it takes the same way as a failure of requireSet():
        // runAction() then does not report success, and the folder is not opened.
        if (ui::runAction(this, [&] {
                ProjectStore& store = ProjectStore::of(_projectDir);
                store.requireSet(_setId);
                if (QString refused; !support::confineFolder(store.path(), dir, true, &refused))
                    throw std::runtime_error(refused.toStdString());
            }, what))
            startDetached(openInSystem(dir), what);
    });
    addAction("setDelete", QStringLiteral("text"), [this] { ui::runAction(this, deleteSet(), QStringLiteral("delete the set")); });
    _actions->addStretch(1);
    head->addLayout(_actions);

    _tabs = new QTabBar(_body);
    _tabs->setObjectName(QStringLiteral("setTabs"));
    _tabs->setExpanding(false);
    _tabs->setDrawBase(false);
    // The tabs stand in the order of SetTab, whose values are cast to tab indexes and back; sync()
    // gives them their texts. The first tab added makes the bar emit currentChanged, which is
    // connected only below, so showTab() does not run before the set has been read.
    for (int i = 0; i < 4; ++i)
        _tabs->addTab({});
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && SetTab(index) != _state.tab)
            showTab(SetTab(index));
    });
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(12, 0, 12, 0);
    tabRow->addWidget(_tabs);
    tabRow->addStretch(1);
    column->addLayout(tabRow);
    auto* divider = new QFrame(_body);
    divider->setProperty("role", "divider");
    divider->setFixedHeight(1);
    column->addWidget(divider);
    _pageHolder = new QVBoxLayout;
    _pageHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_pageHolder, 1);

    connect(&store(), &ProjectStore::changed, this, &SetView::reload);
    connect(&SetQueue::instance(), &SetQueue::changed, this, &SetView::sync);
    reload(); // a queued or running set opens on its log
    // The folder is read again after the window's first frame; what it changes reaches the
    // pane through the store.
    ui::FirstFrameWait::instance().run(this, [this] {
        if (!_state.set)
            return;
        const VideoSet& set = *_state.set;
        if (!set.dir.isEmpty() && QFileInfo(set.dir).isDir())
            startDetached(reimport(store(), set), QStringLiteral("import the set ") + set.id);
    });
}

SetView::~SetView() = default;

ProjectStore& SetView::store() const
{
    return ProjectStore::of(_projectDir);
}

// Makes a button without text or icon, which syncActions() fills in on each pass. The role is kept
// as a property because syncActions() reads it back to choose the icon's colour.
QPushButton* SetView::addAction(const char* objectName, const QString& role, std::function<void()> run)
{
    auto* b = new QPushButton(_body);
    b->setObjectName(QString::fromLatin1(objectName));
    if (!role.isEmpty())
        b->setProperty("role", role);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QPushButton::clicked, this, std::move(run));
    _actions->addWidget(b);
    _actionButtons << b;
    return b;
}

// Searches by object name and gives null for a name that addAction() was not called with.
QPushButton* SetView::action(const char* objectName) const
{
    for (QPushButton* b : _actionButtons)
        if (b->objectName() == QLatin1String(objectName))
            return b;
    return nullptr;
}

// The time of the last change in milliseconds since 1970, with 0 standing for an empty path or a
// missing file. A file changed two seconds into 1970 UTC gives 2000.
qint64 SetView::stampOf(const QString& path)
{
    const QFileInfo info(path);
    return path.isEmpty() || !info.exists() ? 0 : info.lastModified().toMSecsSinceEpoch();
}

// Reads the set anew and mends the selection before anything is drawn. The selected video stays
// while its vid is in the new list; otherwise the first video is taken, or none when the list is
// empty. With b selected, a new list of a and c selects a.
void SetView::reload()
{
    ui::runAction(this, [this] {
        // std::exchange() empties _read in the same step, so the set handed to the constructor
        // serves one reading only. If it stayed, later store changes would keep showing that first
        // copy.
        _state.set = _read ? *std::exchange(_read, std::nullopt) : store().setById(_setId);
        _state.videos = _state.set ? store().videos(_setId) : QList<SetVideo>();
    }, QStringLiteral("read the set"));
    const bool kept = _state.selected && std::any_of(_state.videos.begin(), _state.videos.end(),
                                                      [&](const SetVideo& v) { return v.vid == *_state.selected; });
    if (!kept)
        _state.selected = _state.videos.isEmpty() ? std::nullopt : std::optional<QString>(_state.videos.first().vid);
    // The first reading chooses the first page, so that only that page is built.
    if (!_pageTab && _state.set && (_state.set->status == SetStatus::queued || _state.set->status == SetStatus::running))
        _state.tab = SetTab::log;
    sync();
}

// The queue's answer can differ from the status stored in the set, so what is shown or enabled by
// status should ask here. Without a set the answer is done, which counts as inactive.
SetStatus SetView::queueStatus() const
{
    return _state.set ? SetQueue::instance().statusOf(_projectDir, *_state.set) : SetStatus::done;
}

AgentKind SetView::agent() const
{
    return parseAgentKind(_state.set ? _state.set->agent : QString());
}

// Reads _state.set without a test, so it may be called only while there is a set; sync() returns
// before syncHeader() when there is none.
QString SetView::templateName() const
{
    const auto library = PromptLibrary::current();
    return library ? library->templateById(_state.set->templateId).name : _state.set->templateId;
}

// Texts and colours are written by sync() and do not follow the language or theme by themselves,
// so a change that _look reports runs it again.
void SetView::changeEvent(QEvent* event)
{
    if (_look.changed(event) && _state.set)
        sync();
    QWidget::changeEvent(event);
}

// Redraws the pane without reading the store, so it can be repeated at any time. When the set is
// gone the body is hidden and the page deleted. Clearing _pageTab then matters: should the set
// come back, reload() takes it for a first reading and may open the log again.
void SetView::sync()
{
    ui::setShown(_body, bool(_state.set));
    if (!_state.set) {
        delete _page;
        _page = nullptr;
        _pageTab.reset();
        return;
    }
    const SetStatus status = queueStatus();
    const bool active = status == SetStatus::queued || status == SetStatus::running;
    syncHeader(status, active);
    syncBanner(status);
    syncActions(status, active);
    const QString texts[] = {
        l10n::tr(QStringLiteral("Ролики (%1)"), QStringLiteral("Videos (%1)")).arg(_state.videos.size()),
        l10n::tr(QStringLiteral("Журнал"), QStringLiteral("Log")),
        l10n::tr(QStringLiteral("План"), QStringLiteral("Plan")),
        l10n::tr(QStringLiteral("Файлы"), QStringLiteral("Files")),
    };
    bool renamed = false;
    // Only a text that differs is written, so a repeated sync() causes no new layout. The first
    // tab changes with the list: three videos make it "Videos (3)".
    for (int i = 0; i < 4; ++i)
        if (_tabs->tabText(i) != texts[i]) {
            _tabs->setTabText(i, texts[i]);
            renamed = true;
        }
    // A hidden tab bar does not tell its layout that its texts widened it: the bar would keep
    // the width of the texts it had (none, for a view made before its page is shown).
    if (renamed)
        _tabs->updateGeometry();
    // _state.tab leads and the bar follows. The state already holds the new tab here, so the
    // currentChanged handler finds both equal and does not call showTab() again.
    if (_tabs->currentIndex() != int(_state.tab))
        _tabs->setCurrentIndex(int(_state.tab));
    syncPage();
}

// Fills the title, the chip, the info line, the agent menu and the brief. A set without a title
// shows its template's name. While the set is queued or running the agent menu is disabled and
// loses its arrow, so the agent cannot be changed from it under a run.
void SetView::syncHeader(SetStatus, bool active)
{
    const VideoSet& set = *_state.set;
    const QString name = templateName();
    _title->setText(set.title.isEmpty() ? name : set.title);
    _status->sync(queueStatus());
    _info->setText(langOf(set.lang).nativeName + QStringLiteral(" · ") + name + QStringLiteral(" · ") +
                   dayMonthYearText(set.created) + QStringLiteral(" · "));
    const AgentKind kind = agent();
    _agentMenu->setText(agentKindInfo(kind).label + (active ? QString() : QStringLiteral(" ▾")));
    ui::setStyleSheetOnce(_agentMenu, QStringLiteral("QToolButton { color: %1; border: none; padding: 0; }"
                                             "QToolButton::menu-indicator { image: none; width: 0; }")
                                  .arg(ThemeX::current().cs.primary.name()));
    _agentMenu->setEnabled(!active);
    _agentMenu->setToolTip(l10n::tr(QStringLiteral("Сменить агента ролика"), QStringLiteral("Change the video's agent")));
    // No action group ties the entries together, so each is checked or unchecked here by comparing
    // its stored name with the set's agent.
    for (QAction* a : _agentMenu->menu()->actions())
        a->setChecked(a->data().toString() == agentKindName(kind));
    ui::setShown(_brief, !set.wishes.isEmpty());
    const QFontMetrics fm(_brief->font());
    // Allows twice the label's width less 40 px, about two wrapped lines: a label 500 px wide gets
    // 960 px. One narrower than 200 px, as before its first layout, counts as 200 and gets 360 px.
    // simplified() folds line breaks, which would otherwise take lines this measure does not
    // count; the tooltip keeps the wishes as written.
    _brief->setText(fm.elidedText(set.wishes.simplified(), Qt::ElideRight, qMax(200, _brief->width()) * 2 - 40));
    _brief->setToolTip(set.wishes);
}

// A run held by another copy goes before the set's own status: it alone is enough to show the
// banner, and it chooses the neutral colours and the other text. Otherwise failed, limit and
// interrupted show one, while a stopped set does not.
void SetView::syncBanner(SetStatus status)
{
    const bool elsewhere = SetQueue::instance().runsElsewhere(_projectDir, *_state.set);
    const bool shown =
        elsewhere || status == SetStatus::failed || status == SetStatus::limit || status == SetStatus::interrupted;
    ui::setShown(_banner, shown);
    if (!shown)
        return;
    // A run elsewhere is no fault: the banner is neutral.
    const ThemeX theme = ThemeX::current();
    // Failed is red, limit and interrupted are amber. The same colour serves the text at full
    // strength and the background at 12 %; the neutral banner has a 6 % background and muted text.
    const QColor color = elsewhere ? theme.cs.onSurface : status == SetStatus::failed ? ui::red : ui::amber;
    ui::setStyleSheetOnce(_banner, QStringLiteral("QFrame#setBanner { background: %1; border-radius: 8px; }")
                                       .arg(withOpacity(color, elsewhere ? 0.06 : 0.12).name(QColor::HexArgb)));
    ui::setStyleSheetOnce(_bannerText, QStringLiteral("color: %1;").arg((elsewhere ? theme.muted : color).name()));
    const QString text = elsewhere ? project_detail::elsewhereText(status) : project_detail::bannerText(status, _state.set->error);
    // At most four lines: what would not fit is cut with an ellipsis.
    const QFontMetrics fm(_bannerText->font());
    // The same measure as for the brief, over four lines: a label 400 px wide gets 1560 px, and
    // one below 300 px counts as 300 and gets 1160 px.
    _bannerText->setText(fm.elidedText(text, Qt::ElideRight, qMax(300, _bannerText->width()) * 4 - 40));
    _bannerText->setToolTip(text);
    // The stored error alone would also match for a set another copy holds, so that case is ruled
    // out first.
    const std::optional<AgentKind> kind = elsewhere ? std::nullopt : project_detail::signInKind(_state.set->error);
    ui::setShown(_signIn, bool(kind));
    _signIn->setText(l10n::tr(QStringLiteral("Войти"), QStringLiteral("Sign in")));
}

// Chooses the buttons from the status, the videos, the queue's job and the cloud account. A failed
// set with videos shows Continue, Revise, Start over, the folder and Delete, and To Disk when
// signed in. A queued set without videos shows Stop, if this copy has its job, and the folder.
void SetView::syncActions(SetStatus status, bool active)
{
    const bool hasVideo = !_state.videos.isEmpty();
    const bool hasMain = std::any_of(_state.videos.begin(), _state.videos.end(),
                                     [](const SetVideo& v) { return v.kind != VideoKind::short_; });
    // Done is left out on purpose of the table below: a finished set has Revise and Start over,
    // not Continue.
    const bool resumable = status == SetStatus::failed || status == SetStatus::stopped ||
                           status == SetStatus::interrupted || status == SetStatus::limit;
    const auto& cloud = yandex::CloudSync::instance();
    // Stop ends only this copy's job, never a run another copy holds.
    const auto ownJob = SetQueue::instance().jobFor(_projectDir, _setId);
    struct Shown {
        const char* name;
        bool present;
        QString text;
        QString icon;
    };
    const Shown shown[] = {
        {"setStop", active && ownJob && ownJob->active(), l10n::tr(QStringLiteral("Остановить"), QStringLiteral("Stop")), QStringLiteral("stop")},
        {"setContinue", !active && resumable, l10n::tr(QStringLiteral("Продолжить"), QStringLiteral("Continue")), QStringLiteral("play_arrow")},
        {"setShorts", !active && status == SetStatus::done && hasMain, l10n::tr(QStringLiteral("Сделать шортсы"), QStringLiteral("Make shorts")), QStringLiteral("smartphone")},
        {"setRevise", !active && (status == SetStatus::done || hasVideo), l10n::tr(QStringLiteral("Доработать"), QStringLiteral("Revise")), QStringLiteral("edit_note")},
        {"setRestart", !active, l10n::tr(QStringLiteral("Заново"), QStringLiteral("Start over")), QStringLiteral("restart_alt")},
        {"setToDisk", yandex::YandexAccount::instance().signedIn() && hasVideo, l10n::tr(QStringLiteral("На Диск"), QStringLiteral("To Disk")), QStringLiteral("cloud_upload")},
        {"setFolder", true, {}, QStringLiteral("folder_open")},
        {"setDelete", !active, {}, QStringLiteral("delete")},
    };
    const QColor onPrimary = currentTheme().cs.onPrimary;
    for (const Shown& s : shown) {
        QPushButton* b = action(s.name);
        ui::setShown(b, s.present);
        // The folder and delete buttons have an empty text in the table and show only their icon,
        // which is why they get tooltips below.
        b->setText(s.text);
        const QString role = b->property("role").toString();
        // Filled and danger buttons have a coloured ground, so their icon takes the onPrimary
        // colour; for the rest an invalid QColor leaves the colour to materialIcon().
        b->setIcon(ui::materialIcon(s.icon, 18, role == u"filled" || role == u"danger" ? onPrimary : QColor()));
    }
    // The button stays in sight but cannot be pressed while the project is being copied. busy() is
    // asked by project, not by set, so a copy begun from another set of the project counts too.
    action("setToDisk")->setEnabled(!cloud.busy(_projectDir));
    action("setFolder")->setToolTip(l10n::tr(QStringLiteral("Показать в папке"), QStringLiteral("Show in folder")));
    action("setDelete")->setToolTip(l10n::tr(QStringLiteral("Удалить"), QStringLiteral("Delete")));
}

// Whether the current page may be left. Only the videos page can have an open editor, whose own
// answer is passed on; false means stay. The cast holds only while _page was built for _state.tab,
// so ask before changing the tab, as showTab() does.
bool SetView::saveBeforeLeaving()
{
    if (_state.tab != SetTab::videos || !_page)
        return true;
    VideoEditor* editor = static_cast<project_detail::VideosTab*>(_page)->editor();
    return !editor || editor->saveBeforeLeaving();
}

void SetView::showTab(SetTab tab)
{
    // On a click the bar has already moved when this runs. If the editor refuses to be left, the
    // bar is set back to the old tab with its signals blocked, and _state and the page stay
    // untouched. Showing the tab already open skips the question and only syncs.
    if (tab != _state.tab && !saveBeforeLeaving()) {
        const QSignalBlocker quiet(_tabs);
        _tabs->setCurrentIndex(int(_state.tab));
        return;
    }
    _state.tab = tab;
    sync();
}

// The videos page calls this back, and sync() hands the choice down to it again. The id is not
// checked here; one that is not in the list lasts until the next reload(), which replaces it.
void SetView::select(const QString& vid)
{
    _state.selected = vid;
    sync();
}

// Needs a set. A page is kept and updated in place while its tab stays, so what the user does on
// it survives store and queue changes. The casts below rely on _page having been built for
// _state.tab, which the first two steps ensure.
void SetView::syncPage()
{
    if (_page && _pageTab != _state.tab) {
        delete _page;
        _page = nullptr;
    }
    if (!_page)
        buildPage();
    const VideoSet& set = *_state.set;
    switch (_state.tab) {
    case SetTab::videos:
        // The videos page gets the status stored in the set, the log page the one the queue gives.
        static_cast<project_detail::VideosTab*>(_page)->sync(_state.videos, _state.selected.value_or(QString()), set.status);
        break;
    case SetTab::log:
        static_cast<project_detail::LogView*>(_page)->sync(queueStatus());
        break;
    // The plan page takes nothing from _state once built; it has only the project and the set id
    // to go by.
    case SetTab::plan:
        break;
    case SetTab::files:
        static_cast<project_detail::FilesTab*>(_page)->sync(set);
        break;
    }
}

void SetView::buildPage()
{
    const SetStatus status = queueStatus();
    switch (_state.tab) {
    case SetTab::videos:
        _page = new project_detail::VideosTab(_projectDir, [this](const QString& vid) { select(vid); }, _body);
        break;
    case SetTab::log:
        // A message sent from the log page goes to revise() with its text, so no dialog opens. The
        // callback captures the view, which owns the page through _body and so outlives it.
        _page = new project_detail::LogView(_projectDir, _setId, status, [this](const QString& text) {
            ui::runAction(this, revise(text), QStringLiteral("revise"));
        }, _body);
        break;
    case SetTab::plan:
        _page = new PlanView(_projectDir, _setId, _body);
        break;
    case SetTab::files:
        _page = new project_detail::FilesTab(store(), *_state.set, _body);
        break;
    }
    // Must be set together with _page: syncPage() compares it with _state.tab to tell whether the
    // page still fits, and reload() takes an empty one to mean that no page was built yet.
    _pageTab = _state.tab;
    _pageHolder->addWidget(_page);
}

// Hands the set to the queue, then turns to the log whether or not the queue took it. When it did
// not, the status is read from the store again for the message, with a default set in case this
// one is gone. The switch goes through showTab(), so an editor with something to save can keep the
// user on the videos although the run is already queued.
void SetView::enqueue(AgentKind kind, const QString& model, RunMode mode, const QString& extra, int shorts)
{
    if (!SetQueue::instance().enqueue(kind, model, _projectDir, _setId,
                                      SetQueue::EnqueueOptions{.extra = extra, .mode = mode, .shorts = shorts}))
        ui::snack(this, SetQueue::elsewhereText(store().setById(_setId).value_or(models::VideoSet{}).status)); // another copy holds it: nothing starts here
    showTab(SetTab::log);
}

void SetView::continueSet()
{
    if (!_state.set)
        return;
    ui::runAction(this, [this] { enqueue(agent(), _state.set->model, RunMode::resume); }, QStringLiteral("continue"));
}

// Without a text it asks for one first; with one, as from the log page, it goes straight on.
// Either way the request is trimmed, and an empty one starts nothing.
QCoro::Task<void> SetView::revise(std::optional<QString> text)
{
    QPointer<SetView> self(this);
    if (!text) {
        text = co_await ui::askText(this, l10n::tr(QStringLiteral("Доработать набор"), QStringLiteral("Revise the set")),
                                    l10n::tr(QStringLiteral("Что поправить: «сделай финальную сцену короче», «добавь субтитры», «смени музыку на спокойнее»…"),
                                             QStringLiteral("What to fix: \"make the final scene shorter\", \"add subtitles\", \"calmer music\"…")),
                                    l10n::tr(QStringLiteral("Отправить"), QStringLiteral("Send")));
    }
    // Covers what can happen while the dialog is open: the view destroyed, no text given, the set
    // deleted. `self` has to be tested first, because _state belongs to the view.
    if (!self || !text || !_state.set)
        co_return;
    const QString request = text->trimmed();
    if (request.isEmpty())
        co_return;
    // Written before the run is queued, so the request stands in the log ahead of the lines of the
    // run it starts.
    store().appendLog(_setId, {QStringLiteral("👤 ") + request});
    enqueue(agent(), _state.set->model, RunMode::revise, request);
}

// Returning early for the agent in use also ends the round through the menu's toggled signal. The
// model and the session id were recorded for the former agent, so both are cleared along with the
// change. The menu and header follow when the store reports it.
void SetView::setAgent(AgentKind kind)
{
    if (!_state.set || kind == agent())
        return;
    store().updateSet(_setId, [&](const VideoSet& s) {
        VideoSet u = s;
        u.agent = agentKindName(kind);
        u.model.clear();
        u.sessionId.clear();
        return u;
    });
    // The lambda is a temporary and is gone once this statement ends, while its coroutine may
    // still wait. It must therefore capture nothing; whatever it needs should come as a parameter.
    if (kind == AgentKind::lmstudio)
        startDetached([]() -> QCoro::Task<void> { co_await ensureLmStudioModel(); }(), QStringLiteral("LM Studio model"));
}

// Asks the queue for the job at the moment of the click, so a job that ended since the last sync()
// is simply not found. The stop runs detached and does not hold up the interface.
void SetView::stop()
{
    if (const auto job = SetQueue::instance().jobFor(_projectDir, _setId))
        startDetached(SetQueue::instance().stop(job), QStringLiteral("stop the set"));
}

// Only opens the terminal with the agent's sign-in command. It does not wait for the login or
// start the set again; that is left to Continue, as the banner says.
void SetView::signIn()
{
    if (!_state.set)
        return;
    if (const auto kind = project_detail::signInKind(_state.set->error))
        doctor::Doctor::openTerminal(doctor::Doctor::signInCommand(*kind));
}

// Asks first, with Enter set to cancel, then deletes the set and stops its job on the way. The set
// can vanish while the question is open, so it is looked at again after the answer.
QCoro::Task<void> SetView::deleteSet()
{
    QPointer<SetView> self(this);
    const bool yes = co_await ui::confirm(
        this, l10n::tr(QStringLiteral("Удалить набор?"), QStringLiteral("Delete the set?")),
        l10n::tr(QStringLiteral("Набор удалится вместе с роликами в медиатеке, текстами и размещениями в календаре."),
                 QStringLiteral("The set is deleted together with its videos in the media library, texts and calendar placements.")),
        l10n::tr(QStringLiteral("Удалить"), QStringLiteral("Delete")), true, ui::EnterPresses::cancel);
    if (!self || !yes || !_state.set)
        co_return;
    // The project and the id are copied into the coroutine's frame, and the callback copies them
    // once more, so stopping the job does not depend on the view, which may close during the
    // deletion.
    const QString project = _projectDir;
    const QString id = _setId;
    // Named first: GCC 12 destroys temporaries of a co_await expression twice.
    std::function<QCoro::Task<void>()> stopJob = [project, id] { return stopSetJob(project, id); };
    // The leading :: is needed: inside the class the plain name finds this method, not the free
    // function that deletes the set.
    QCoro::Task<QString> deleting = ::deleteSet(project, *_state.set, std::move(stopJob));
    const QString folderLeft = co_await std::move(deleting);
    // An empty result means no folder was left behind and nothing is said. The message also needs
    // the view to be there still.
    if (self && !folderLeft.isEmpty())
        ui::snack(this, l10n::tr(QStringLiteral("Набор удалён, но его папку удалить не удалось: "),
                                 QStringLiteral("The set is deleted, but its folder could not be deleted: "))
                            + folderLeft);
}

QCoro::Task<void> SetView::backUp()
{
    QPointer<SetView> self(this);
    const QString project = _projectDir;
    // Passing the set id along limits the copy to this set. A failure comes back as false, and its
    // text is then read from the project's progress, for which the project path was copied before
    // the wait.
    const bool ok = co_await yandex::CloudSync::instance().syncProject(project, _setId);
    if (!self)
        co_return;
    if (ok)
        ui::snack(this, l10n::tr(QStringLiteral("Скопировано на Яндекс Диск"), QStringLiteral("Copied to Yandex Disk")));
    else
        ui::snack(this, l10n::tr(QStringLiteral("Не удалось скопировать: "), QStringLiteral("Could not copy: ")) +
                            yandex::CloudSync::instance().progressOf(project).errorText());
}

} // namespace ui
