/*
 * Builds the card from a copy of the stored settings and keeps that copy, _state, as the source of
 * what sync shows. Typing goes from a field to _state and then to AppSettings; sync goes the other
 * way, from _state to the widgets. For LM Studio two coroutines fetch the server's model list, a
 * quiet one on the first show and one for the Check button, and both hand the result to
 * takeModels. Widgets that a kind does not have stay null, so sync tests for them first.
 */
#include "app/ui/settings/agent_card.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/agents/cli_agent_run.h"
#include "app/services/agents/lm_studio_run.h"
#include "app/services/doctor/doctor.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace agents;
using namespace core;
using namespace models;

namespace ui {

namespace {

// These texts are only placeholders for an empty model field and are not stored. The default
// branch takes LM Studio and kinds added later.
QString modelHint(AgentKind kind)
{
    switch (kind) {
    case AgentKind::claude:
        return QStringLiteral("opus / sonnet / haiku");
    case AgentKind::codex:
        return QStringLiteral("gpt-5-codex");
    default:
        return l10n::tr(QStringLiteral("по умолчанию"), QStringLiteral("default"));
    }
}

// A caption over a text field, in a column.
QLineEdit* labelledField(QWidget* parent, QVBoxLayout* column, QLabel*& label, const char* name)
{
    // The caption is handed back through the label reference without a text, since sync fills it
    // in the current language. The name goes to the field, not to the caption.
    label = new ui::PlainLabel(parent);
    label->setProperty("role", "muted");
    ui::setTextSize(label, 12);
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
    return field;
}

// Shows `text` unless the field has the focus or already shows it.
void showText(QLineEdit* field, const QString& text)
{
    // Writing into a focused field would replace what is being typed, and even an equal text would
    // move the cursor to the end.
    if (field && !field->hasFocus() && field->text() != text)
        field->setText(text);
}

} // namespace

AgentCard::AgentCard(AgentKind kind, QWidget* parent) : QFrame(parent), _kind(kind)
{
    setObjectName(QStringLiteral("agentCard_") + agentKindInfo(kind).id);
    setProperty("role", "card");
    const AppSettings& s = AppSettings::instance();
    const QString id = agentKindInfo(kind).id;
    // LM Studio has a model setting of its own; the other kinds store theirs under the kind's id.
    _state.model = lm() ? s.lmModel() : s.agentModel(id);
    _state.cmd = s.agentCmd(id);
    _state.url = s.lmUrl();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 16);
    layout->setSpacing(6);
    auto* heading = new QHBoxLayout;
    _title = new ui::PlainLabel(this);
    ui::setTextSize(_title, 15, QFont::DemiBold);
    heading->addWidget(_title, 1);
    _signIn = new QPushButton(this);
    _signIn->setObjectName(QStringLiteral("agentSignIn"));
    _signIn->setProperty("role", "text");
    // The button is created for every kind, shown or not, because the title takes its minimum
    // height from it.
    _signIn->setVisible(agentKindIsCli(kind));
    heading->addWidget(_signIn);
    _title->setMinimumHeight(_signIn->sizeHint().height()); // the same height with or without the button
    layout->addLayout(heading);

    if (lm()) {
        _url = labelledField(this, layout, _urlLabel, "agentUrl");
        // textEdited fires for typing but not for setText, so what sync writes into a field does
        // not travel back into the settings.
        connect(_url, &QLineEdit::textEdited, this, [this](const QString& text) {
            _state.url = text;
            AppSettings::instance().setLmUrl(text);
        });
    }

    auto* modelColumn = new QVBoxLayout;
    modelColumn->setSpacing(6);
    _model = labelledField(this, modelColumn, _modelLabel, "agentModel");
    auto* modelRow = new QHBoxLayout;
    modelRow->setSpacing(8);
    modelRow->addLayout(modelColumn, 1);
    if (lm()) {
        _pick = new QToolButton(this);
        _pick->setObjectName(QStringLiteral("agentPick"));
        _pick->setPopupMode(QToolButton::InstantPopup);
        _pick->setAutoRaise(true);
        // The icon set in sync already draws an arrow, so the style's own menu indicator is
        // hidden.
        _pick->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        _pick->setIconSize(QSize(24, 24));
        _pick->setMinimumHeight(40);
        _pick->setMenu(new QMenu(_pick));
        // The column on the left holds a caption above its field; bottom alignment puts the button
        // beside the field.
        modelRow->addWidget(_pick, 0, Qt::AlignBottom);
        _check = new QPushButton(this);
        _check->setObjectName(QStringLiteral("agentCheck"));
        modelRow->addWidget(_check, 0, Qt::AlignBottom);
        connect(_check, &QPushButton::clicked, this, &AgentCard::checkServer);
    }
    layout->addLayout(modelRow);
    connect(_model, &QLineEdit::textEdited, this, [this](const QString& text) {
        _state.model = text;
        if (lm())
            AppSettings::instance().setLmModel(text);
        else
            AppSettings::instance().setAgentModel(agentKindInfo(_kind).id, text);
    });

    _message = new ui::PlainLabel(this);
    _message->setObjectName(QStringLiteral("agentMessage"));
    _message->setProperty("role", "muted");
    _message->setWordWrap(true);
    ui::setTextSize(_message, 12);
    layout->addWidget(_message);

    if (agentKindIsCli(kind)) {
        _cmd = labelledField(this, layout, _cmdLabel, "agentCmd");
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(13 * 0.75);
        _cmd->setFont(mono);
        connect(_cmd, &QLineEdit::textEdited, this, [this](const QString& text) {
            _state.cmd = text;
            AppSettings::instance().setAgentCmd(agentKindInfo(_kind).id, text);
        });
        connect(_signIn, &QPushButton::clicked, this,
                [this] { doctor::Doctor::openTerminal(doctor::Doctor::signInCommand(_kind)); });
    }
    // Captions and buttons have no text until this call, which needs the widgets above to exist.
    sync();
}

void AgentCard::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Later shows end here, so the settings connection is made once and the first fetch runs once.
    // A card that is never shown does not ask the server.
    if (_shownOnce || !lm())
        return;
    _shownOnce = true;
    connect(&AppSettings::instance(), &AppSettings::changed, this, &AgentCard::onSettings);
    startDetached(loadModels(), QStringLiteral("read LM Studio models"));
}

void AgentCard::checkServer()
{
    startDetached(check(), QStringLiteral("check LM Studio"));
}

QCoro::Task<void> AgentCard::check()
{
    // The card can be destroyed while the coroutine is suspended. self is null then, and no member
    // may be touched after co_await before that test. The address is copied first, so typing
    // during the request does not affect it.
    QPointer<AgentCard> self(this);
    const QString address = _state.url;
    const LmModelList list = co_await lmStudioModels(address);
    if (!self)
        co_return;
    // A failed request changes only the message; models from an earlier answer stay in the menu.
    if (!list.ok) {
        _state.message = l10n::tr(QStringLiteral("LM Studio не отвечает — запустите сервер (Developer → Start server)"),
                                  QStringLiteral("LM Studio does not answer — start the server (Developer → Start server)"));
    } else {
        // An answer without models still counts as a success: takeModels stores the empty list and
        // sync then hides the pick button.
        _state.message = list.ids.isEmpty()
                             ? l10n::tr(QStringLiteral("Сервер работает, но модель не загружена"),
                                        QStringLiteral("The server is up but no model is loaded"))
                             : list.ids.join(QStringLiteral(", "));
        takeModels(list.ids);
    }
    sync();
}

// Sends the same request as check but sets no message, whether it succeeds or fails, as nobody
// pressed Check.
QCoro::Task<void> AgentCard::loadModels()
{
    QPointer<AgentCard> self(this);
    const QString address = _state.url;
    const LmModelList list = co_await lmStudioModels(address);
    if (!self || !list.ok)
        co_return;
    takeModels(list.ids);
    sync();
}

void AgentCard::takeModels(const QStringList& models)
{
    _state.models = models;
    // Only a blank model is filled in, so a typed name survives. If the field holds two spaces and
    // the server lists "a" and "b", "a" is taken and stored; if it holds "x", only the list
    // changes. _state is set before the setting, so onSettings finds a model and does nothing if
    // it is called during the store.
    if (_state.model.trimmed().isEmpty() && !models.isEmpty()) {
        _state.model = models.first();
        AppSettings::instance().setLmModel(models.first());
    }
}

void AgentCard::onSettings()
{
    // A model stored elsewhere is taken over only while the card has none; otherwise the card's
    // own text wins.
    const QString stored = AppSettings::instance().lmModel();
    if (_state.model.isEmpty() && !stored.isEmpty()) {
        _state.model = stored;
        sync();
    }
}

void AgentCard::pickModel(const QString& model)
{
    _state.model = model;
    _model->setText(model); // a pick replaces what the field held, focused or not
    // setText does not emit textEdited, so the setting has to be written here.
    AppSettings::instance().setLmModel(model);
    sync();
}

void AgentCard::sync()
{
    // Nothing below writes a setting, so calling sync in answer to AppSettings::changed does not
    // start a loop.
    _title->setText(agentKindInfo(_kind).label);
    _signIn->setText(l10n::tr(QStringLiteral("Войти"), QStringLiteral("Sign in")));
    if (_url) {
        _urlLabel->setText(l10n::tr(QStringLiteral("Адрес LM Studio"), QStringLiteral("LM Studio address")));
        showText(_url, _state.url);
    }
    _modelLabel->setText(l10n::tr(QStringLiteral("Модель"), QStringLiteral("Model")));
    _model->setPlaceholderText(modelHint(_kind));
    showText(_model, _state.model);
    if (_pick) {
        _pick->setVisible(!_state.models.isEmpty());
        _pick->setIcon(ui::materialIcon(QStringLiteral("arrow_drop_down"), 22));
        _pick->setToolTip(l10n::tr(QStringLiteral("Выбрать модель"), QStringLiteral("Pick a model")));
        QMenu* menu = _pick->menu();
        // The menu is rebuilt whole because the list may have shrunk or changed; each action
        // captures its own copy of the name.
        menu->clear();
        for (const QString& m : _state.models)
            menu->addAction(m, this, [this, m] { pickModel(m); });
        _check->setText(l10n::tr(QStringLiteral("Проверить"), QStringLiteral("Check")));
    }
    _message->setText(_state.message);
    // Hidden when empty, so that it leaves no gap between the fields.
    _message->setVisible(!_state.message.isEmpty());
    if (_cmd) {
        _cmdLabel->setText(l10n::tr(QStringLiteral("Команда запуска"), QStringLiteral("Launch command")));
        _cmd->setPlaceholderText(defaultAgentCommand(_kind));
        showText(_cmd, _state.cmd);
    }
}

} // namespace ui
