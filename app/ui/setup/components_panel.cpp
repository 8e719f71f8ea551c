/*
 * Shows a card for each component Doctor lists, and runs the checks and installs started from
 * those cards. The widgets are made once; sync() and syncRow() then derive everything visible from
 * _state, _groups, the theme and the language. Checks and installs are coroutines that change
 * _state, call sync() and wait, so the panel may be destroyed before they resume. An install ends
 * with recheck(), so whether a component counts as installed is decided by a check and not by the
 * command's exit code. InstallDialog only displays a running command and doesn't start or stop it.
 */
#include "app/ui/setup/components_panel.h"

#include "app/core/detached.h"
#include "app/core/platform/system_open.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/models/agent_kind.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/widgets.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace core;
using namespace models;

namespace ui {

using doctor::Component;
using doctor::ComponentGroup;
using doctor::ComponentStatus;
using doctor::Doctor;

namespace {

// Also serves as the test for whether a component is an agent at all: nullopt means it isn't.
std::optional<AgentKind> agentKindOf(const QString& id)
{
    for (AgentKind kind : agentKinds())
        if (agentKindInfo(kind).id == id)
            return kind;
    return std::nullopt;
}

// Turns pixels into points at 96 dpi, where a pixel is 72/96 of a point: 12 px becomes 9 pt.
QFont monospace(qreal px)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(px * 0.75);
    return f;
}

// Cut to at most two lines of `label`'s width, with an ellipsis.
QString twoLines(const QLabel* label, const QString& text, int width)
{
    const QFontMetrics fm(label->font());
    // The limit is two widths less four average characters, slack for a first line that word wrap
    // leaves partly empty. With a width of 200 and an average of 7 that is 400 - 28 = 372. A label
    // without a width yet gets the whole text.
    if (width <= 0 || fm.horizontalAdvance(text) <= 2 * width - fm.averageCharWidth() * 4)
        return text;
    return fm.elidedText(text, Qt::ElideRight, 2 * width - fm.averageCharWidth() * 4);
}

} // namespace

// Fixed names come first, then the agents' labels. An unknown ID is returned as it is, so a card
// always has some title to show.
QString componentTitle(const QString& id)
{
    if (id == u"node")
        return QStringLiteral("Node.js + npm");
    if (id == u"ffmpeg")
        return QStringLiteral("FFmpeg + ffprobe");
    if (id == u"git")
        return QStringLiteral("Git");
    if (id == u"browser")
        return l10n::tr(QStringLiteral("Браузер для съёмки"), QStringLiteral("Capture browser"));
    if (id == u"tts")
        return l10n::tr(QStringLiteral("Синтез речи"), QStringLiteral("Text to speech"));
    if (const std::optional<AgentKind> kind = agentKindOf(id))
        return agentKindInfo(*kind).label;
    return id;
}

// The line shown while a component is missing or its check gave no detail. The specific IDs are
// tested before the general agent text, and an unknown ID gives an empty string.
QString componentWhy(const QString& id)
{
    if (id == u"node")
        return l10n::tr(QStringLiteral("Нужен агентам и инструменту съёмки framegrab"),
                        QStringLiteral("Needed by the agents and the framegrab capture tool"));
    if (id == u"ffmpeg")
        return l10n::tr(QStringLiteral("Запись экрана, монтаж, кодирование и обложки"),
                        QStringLiteral("Screen recording, editing, encoding and covers"));
    if (id == u"git")
        return l10n::tr(QStringLiteral("Чтобы агент узнал, что нового в продукте"),
                        QStringLiteral("So the agent learns what is new in the product"));
    if (id == u"browser")
        return l10n::tr(QStringLiteral("Chromium через playwright: съёмка веб-продуктов и рендер монтажа"),
                        QStringLiteral("Chromium via playwright: capturing web products and rendering edits"));
    if (id == u"tts")
        return l10n::tr(QStringLiteral("Озвучка роликов офлайн"), QStringLiteral("Offline voice-over"));
    if (id == u"lmstudio")
        return l10n::tr(QStringLiteral("Локальный сервер моделей"), QStringLiteral("Local model server"))
               + QStringLiteral(" (127.0.0.1:1234)");
    if (agentKindOf(id))
        return l10n::tr(QStringLiteral("CLI-агент, который делает ролики"),
                        QStringLiteral("The CLI agent that makes the videos"));
    return {};
}

// The caller feeds the output through appendLine() and ends with finish(). Until then the spinner
// turns and there is no Close button, though the window can still be dismissed, so the caller must
// expect the dialog to vanish early.
InstallDialog::InstallDialog(const QString& title, const QString& command, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("installDialog"));
    setWindowTitle(l10n::tr(QStringLiteral("Установка:"), QStringLiteral("Installing:")) + u' ' + title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    auto* heading = new ui::PlainLabel(windowTitle(), this);
    ui::setTextSize(heading, 18, QFont::DemiBold);
    layout->addWidget(heading);
    auto* cmd = new ui::PlainLabel(QStringLiteral("$ ") + command, this);
    cmd->setObjectName(QStringLiteral("installCommand"));
    cmd->setFont(monospace(13));
    cmd->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cmd->setWordWrap(true);
    layout->addWidget(cmd);
    _log = new QPlainTextEdit(this);
    _log->setObjectName(QStringLiteral("installLog"));
    _log->setReadOnly(true);
    _log->setFont(monospace(12));
    // Beyond this many lines the oldest are dropped, which bounds the memory a long install takes.
    _log->setMaximumBlockCount(maxLines);
    _log->setLineWrapMode(QPlainTextEdit::NoWrap);
    _log->setMinimumSize(560, 300);
    layout->addWidget(_log, 1);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _spinner = new ui::Spinner(18, 2.0, this);
    actions->addWidget(_spinner);
    _close = new QPushButton(this);
    _close->setObjectName(QStringLiteral("installClose"));
    _close->setProperty("role", "filled");
    _close->hide();
    actions->addWidget(_close);
    layout->addLayout(actions);
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);
}

void InstallDialog::appendLine(const QString& line)
{
    _log->appendPlainText(line);
    // Jumps to the newest line each time, even if the user has scrolled up; appendPlainText()
    // alone follows the output only when the view is already at the bottom.
    _log->verticalScrollBar()->setValue(_log->verticalScrollBar()->maximum());
}

// The exit code only chooses the button's word: 0 gives "Done", anything else "Close". The log
// stays readable until the user closes the dialog.
void InstallDialog::finish(int exitCode)
{
    _spinner->hide();
    _close->setText(exitCode == 0 ? l10n::tr(QStringLiteral("Готово"), QStringLiteral("Done"))
                                  : l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")));
    _close->show();
    _close->setFocus();
}

// Makes a row for each component, including those outside the given groups, which syncRow() hides.
// That lets configure() switch groups later without building anything. No check starts here; the
// first showEvent() does that.
ComponentsPanel::ComponentsPanel(QList<ComponentGroup> groups, OnChanged onChanged, Services services,
                                 QWidget* parent)
    : QWidget(parent), _groups(std::move(groups)), _onChanged(std::move(onChanged)), _services(std::move(services))
{
    setObjectName(QStringLiteral("componentsPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QList<Component> list = Doctor::components();
    // The vector gets its final size first, and each row is then filled in place.
    _rows.resize(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        _rows[size_t(i)].component = list[i];
        buildRow(_rows[size_t(i)], layout);
    }
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    _checkSpinner = new ui::Spinner(14, 1.8, this);
    footer->addWidget(_checkSpinner);
    _checkAgain = new QPushButton(this);
    _checkAgain->setObjectName(QStringLiteral("checkAgain"));
    _checkAgain->setProperty("role", "text");
    footer->addWidget(_checkAgain);
    layout->addLayout(footer);
    connect(_checkAgain, &QPushButton::clicked, this, &ComponentsPanel::recheck);
    sync();
}

// Creates one card and stores its widgets in the row; texts, icons and visibility come from
// syncRow(). The row's component must be set before the call, as the object name and the click
// handlers use its ID.
void ComponentsPanel::buildRow(Row& row, QVBoxLayout* layout)
{
    const QString& id = row.component.id;
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("component_") + id);
    card->setProperty("role", "card");
    row.card = card;
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(14, 10, 10, 10);
    line->setSpacing(12);
    row.pending = new ui::Spinner(18, 2.0, card);
    row.mark = ui::iconLabel(QString(), 22, card);
    row.mark->setObjectName(QStringLiteral("mark"));
    row.mark->setFixedWidth(22);
    // The spinner and the mark share the leading place: the spinner shows until the first result
    // is known, the mark from then on.
    line->addWidget(row.pending, 0, Qt::AlignVCenter);
    line->addWidget(row.mark, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    row.title = new ui::PlainLabel(card);
    ui::setTextSize(row.title, 14, QFont::DemiBold);
    row.required = new ui::PlainLabel(card);
    row.required->setObjectName(QStringLiteral("required"));
    row.required->setProperty("role", "faint");
    ui::setTextSize(row.required, 11);
    first->addWidget(row.title);
    first->addWidget(row.required);
    first->addStretch(1);
    column->addLayout(first);
    row.detail = new ui::PlainLabel(card);
    row.detail->setObjectName(QStringLiteral("detail"));
    row.detail->setProperty("role", "muted");
    row.detail->setWordWrap(true);
    ui::setTextSize(row.detail, 12);
    column->addWidget(row.detail);
    line->addLayout(column, 1);

    row.busy = new ui::Spinner(18, 2.0, card);
    row.busy->setObjectName(QStringLiteral("busy"));
    row.copy = new QToolButton(card);
    row.copy->setObjectName(QStringLiteral("copy"));
    row.copy->setAutoRaise(true);
    row.install = new QPushButton(card);
    row.install->setObjectName(QStringLiteral("install"));
    row.signIn = new QPushButton(card);
    row.signIn->setObjectName(QStringLiteral("signIn"));
    row.signIn->setProperty("role", "text");
    // The element type is spelled out because the four pointers have different types, from which a
    // braced list can't deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{row.busy, row.copy, row.install, row.signIn})
        line->addWidget(w, 0, Qt::AlignVCenter);
    layout->addWidget(card);

    // The captured ID is a copy, although it is a reference above, so the handler doesn't depend
    // on the row's storage. The component is looked up again at the click.
    connect(row.copy, &QToolButton::clicked, this, [this, id] {
        if (const std::optional<Component> c = Doctor::component(id))
            startDetached(ui::copyText(this, Doctor::installCmd(*c)), QStringLiteral("copy install command"));
    });
    connect(row.install, &QPushButton::clicked, this,
            [this, id] { startDetached(install(id), QStringLiteral("install ") + id); });
    // Acts only for agents; for another ID the click does nothing.
    connect(row.signIn, &QPushButton::clicked, this, [id] {
        if (const std::optional<AgentKind> kind = agentKindOf(id))
            Doctor::openTerminal(Doctor::signInCommand(*kind));
    });
}

// Changes which cards show and who is told of results. The statuses already found are kept and no
// new check starts; a check still running reports to the new callback.
void ComponentsPanel::configure(QList<ComponentGroup> groups, OnChanged onChanged)
{
    _groups = std::move(groups);
    _onChanged = std::move(onChanged);
    sync();
}

void ComponentsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing starts a check, so a panel that is never opened costs nothing and
    // returning to the page doesn't repeat the work.
    if (!_shownOnce) {
        _shownOnce = true;
        recheck();
    }
}

void ComponentsPanel::recheck()
{
    startDetached(runCheck(), QStringLiteral("component check"));
}

// Several checks may overlap, for instance when an install finishes while "Check again" is still
// running. The counter keeps the panel in its checking state until the last one ends: with two
// running, the first to finish leaves 1 and the spinner stays, the second leaves 0 and it goes.
QCoro::Task<void> ComponentsPanel::runCheck()
{
    QPointer<ComponentsPanel> self(this);
    ++_checksRunning;
    _state.checking = true;
    sync();
    const doctor::StatusMap result = co_await _services.checkAll();
    // The panel may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!self)
        co_return;
    --_checksRunning;
    // Replaces the whole map, so with overlapping checks the one that finishes last has the final
    // word.
    _state.statuses = result;
    _state.checking = _checksRunning > 0;
    sync();
    // Called after sync(), so the callback finds the panel already up to date.
    if (_onChanged)
        _onChanged(result);
}

// Takes one of three ways: the browser is prepared through the services without a dialog, a
// runnable command runs with its output in an InstallDialog, and anything else opens the
// component's documentation page. The ID is passed by value to survive the waits.
QCoro::Task<void> ComponentsPanel::install(QString id)
{
    QPointer<ComponentsPanel> self(this);
    const std::optional<Component> component = Doctor::component(id);
    // An ID marked as busy is refused, so a second click can't start the same install twice.
    if (!component || _state.busy.contains(id))
        co_return;
    if (id == u"browser") {
        _state.busy.insert(id);
        sync();
        co_await _services.act(id);
        if (!self)
            co_return;
        _state.busy.remove(id);
        sync();
        recheck();
        co_return;
    }
    const QString command = Doctor::installCmd(*component);
    // Nothing can be run from here. The busy mark hasn't been set yet, so there is nothing to undo
    // on this way out.
    if (command.isEmpty() || !component->installRuns) {
        if (!component->docs.isEmpty())
            startDetached(platform::openInSystem(component->docs), QStringLiteral("open ") + component->docs);
        co_return;
    }
    _state.busy.insert(id);
    sync();
    auto* dialog = new InstallDialog(componentTitle(id), command, window());
    // Frees the dialog however it is closed. The command isn't tied to it and goes on running.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    _dialog = dialog;
    QPointer<InstallDialog> shown(dialog);
    // Returns at once, unlike exec(), so the coroutine can go on to start the command.
    dialog->open();
    // Named first: GCC 12 destroys temporaries of a co_await expression twice.
    std::function<void(const QString&)> onLine = [shown](const QString& line) {
        // Output may still arrive after the user has closed the dialog; it is then dropped.
        if (shown)
            shown->appendLine(line);
    };
    QCoro::Task<int> running = _services.runInstall(command, std::move(onLine));
    const int code = co_await std::move(running);
    // Comes before the test of the panel: the dialog's parent is the window, so it can outlive the
    // panel and would otherwise keep its spinner for good.
    if (shown)
        shown->finish(code);
    if (!self)
        co_return;
    // Runs after a failed install too, so the card gets its buttons back; the new check then
    // decides what it shows.
    _state.busy.remove(id);
    sync();
    recheck();
}

// Returns the card even when its group is hidden, and null for an unknown ID.
QWidget* ComponentsPanel::row(const QString& id) const
{
    for (const Row& r : _rows)
        if (r.component.id == id)
            return r.card;
    return nullptr;
}

void ComponentsPanel::sync()
{
    for (Row& r : _rows)
        syncRow(r);
    _checkSpinner->setVisible(_state.checking);
    _checkAgain->setEnabled(!_state.checking);
    // The icon goes while the spinner beside the button turns, so the two don't show at once.
    _checkAgain->setIcon(_state.checking ? QIcon() : ui::materialIcon(QStringLiteral("refresh"), 18,
                                                                      ThemeX::current().cs.primary));
    _checkAgain->setText(l10n::tr(QStringLiteral("Проверить снова"), QStringLiteral("Check again")));
}

void ComponentsPanel::syncRow(Row& row)
{
    const Component& c = row.component;
    row.card->setVisible(_groups.contains(c.group));
    // A null pointer means that no check has reported on this component yet, which is different
    // from a status saying it is missing.
    const ComponentStatus* status = _state.statuses.find(c.id);
    const bool known = status != nullptr;
    const bool ok = known && status->ok;
    const bool busy = _state.busy.contains(c.id);
    const ThemeX t = ThemeX::current();

    row.pending->setVisible(!known);
    row.mark->setVisible(known);
    if (known) {
        // A missing component is a red error when required, but only a faint empty circle when
        // optional.
        const QString icon = ok ? QStringLiteral("check_circle")
                                : c.required ? QStringLiteral("error") : QStringLiteral("radio_button_unchecked");
        const QColor color = ok ? ui::green : c.required ? ui::red : t.faint;
        row.mark->setText(icon);
        row.mark->setProperty("state", ok ? "ok" : c.required ? "missing" : "optional");
        ui::setStyleSheetOnce(row.mark, QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
        // The mark is a picture: it says the component's state in words.
        row.mark->setAccessibleName(
            componentTitle(c.id) + QStringLiteral(": ")
            + (ok           ? l10n::tr(QStringLiteral("установлено"), QStringLiteral("installed"))
               : c.required ? l10n::tr(QStringLiteral("не найдено, обязательно"), QStringLiteral("not found, required"))
                            : l10n::tr(QStringLiteral("не найдено"), QStringLiteral("not found"))));
    }
    row.title->setText(componentTitle(c.id));
    row.required->setText(l10n::tr(QStringLiteral("обязательно"), QStringLiteral("required")));
    row.required->setVisible(c.required);
    // The check's own detail is used only for an installed component; a missing one explains what
    // it is needed for.
    const QString detail = ok && !status->detail.isEmpty() ? status->detail : componentWhy(c.id);
    // Holds the full text, as the label below may show a shortened one.
    row.detail->setToolTip(detail);
    row.detail->setText(twoLines(row.detail, detail, row.detail->width()));

    const std::optional<AgentKind> kind = agentKindOf(c.id);
    // Mirrors the ways install() can go: the browser, a command that may be run, or a page to open
    // when there is no command. A component whose command exists but can't be run from here gets
    // no install button, only the copy button.
    const bool hasAction = c.id == u"browser" || (c.installRuns && !c.install.isEmpty())
                           || (c.install.isEmpty() && !c.docs.isEmpty());
    row.busy->setVisible(busy);
    // Copy and install show for a component known to be missing, sign-in for an installed
    // command-line agent. While an install runs, the spinner replaces all three.
    row.copy->setVisible(!busy && known && !ok && !c.install.isEmpty());
    row.install->setVisible(!busy && known && !ok && hasAction);
    row.signIn->setVisible(!busy && ok && kind && agentKindIsCli(*kind));

    row.copy->setIcon(ui::materialIcon(QStringLiteral("content_copy"), 18, ui::IconTone::muted));
    row.copy->setToolTip(l10n::tr(QStringLiteral("Скопировать команду установки: "), QStringLiteral("Copy the install command: "))
                         + componentTitle(c.id));
    // The browser is tested first below, so it reads "Prepare" even if it has no install command.
    const bool download = c.id == u"lmstudio" || c.install.isEmpty();
    row.install->setText(c.id == u"browser" ? l10n::tr(QStringLiteral("Подготовить"), QStringLiteral("Prepare"))
                         : download        ? l10n::tr(QStringLiteral("Скачать"), QStringLiteral("Download"))
                                           : l10n::tr(QStringLiteral("Установить"), QStringLiteral("Install")));
    QColor tonal = t.cs.primary;
    // A light tint of the primary colour. The alpha reaches the style sheet only because the name
    // is written as HexArgb.
    tonal.setAlphaF(0.16);
    row.install->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; }")
                                   .arg(tonal.name(QColor::HexArgb), t.cs.primary.name(QColor::HexArgb)));
    row.signIn->setText(l10n::tr(QStringLiteral("Войти"), QStringLiteral("Sign in")));
    // Every row has these buttons: each names its component.
    row.install->setAccessibleName(row.install->text() + u' ' + componentTitle(c.id));
    row.signIn->setAccessibleName(row.signIn->text() + QStringLiteral(": ") + componentTitle(c.id));
}

} // namespace ui
