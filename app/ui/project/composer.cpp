/*
 * Collects the choices for new videos in one ComposerState and turns them into queued sets.
 * Control runs in a loop: a widget's handler changes `_state`, then sync() redraws the widgets
 * from it, so the state and not the widgets is what create() reads, except for the brief's text.
 * Changes from outside, such as the settings, the project's languages or a new look, come in
 * through sync() as well. create() passes the choices to createSets(), enqueues the jobs it
 * returns and reports the new sets through the callback.
 */
#include "app/ui/project/composer.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/l10n/app_l10n.h"
#include "app/l10n/tr.h"
#include "app/models/video_lang.h"
#include "app/services/agents/lm_studio_run.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/set_creation.h"
#include "app/ui/common/action.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace agents;
using namespace core;
using namespace data;
using namespace l10n;
using namespace models;
using namespace promo;
using namespace services;

namespace ui {

namespace {

// Awaits the model check and drops its result, which leaves a plain Task<void> to hand to
// startDetached().
QCoro::Task<void> pickLmStudioModel()
{
    co_await ensureLmStudioModel();
}

// The project's languages, else the program's default languages.
QSet<QString> startLangs(const QString& projectDir)
{
    QStringList langs;
    try {
        langs = ProjectStore::of(projectDir).meta().langs;
    } catch (const std::exception& e) {
        // An unreadable project is not fatal here: `langs` is still empty, so the default
        // languages below are used.
        qCWarning(lcUi) << "composer: cannot read the project's languages:" << e.what();
    }
    if (langs.isEmpty())
        langs = AppSettings::instance().defaultLangs();
    return QSet<QString>(langs.begin(), langs.end());
}

} // namespace

Composer::Composer(QString projectDir, CreatedCallback onCreated, QWidget* parent)
    : QFrame(parent), _projectDir(std::move(projectDir)), _onCreated(std::move(onCreated))
{
    setObjectName(QStringLiteral("composer"));
    setProperty("role", "card");
    setAttribute(Qt::WA_StyledBackground);
    // Set before the widgets are built, because the first sync() at the end of the constructor
    // checks the language chips from it.
    _state.langs = startLangs(_projectDir);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(10);

    _title = new ui::PlainLabel(this);
    ui::setTextSize(_title, 14, QFont::DemiBold);
    column->addWidget(_title);

    _brief = new QPlainTextEdit(this);
    _brief->setObjectName(QStringLiteral("composerBrief"));
    // Tab moves on to the next field instead of typing a tab character into the brief.
    _brief->setTabChangesFocus(true);
    _title->setBuddy(_brief); // its accessible name
    ui::setTextSize(_brief, 13);
    ui::fitToLines(_brief, 3, 8);
    column->addWidget(_brief);

    _templateRow = new QWidget(this);
    auto* templateRow = new QHBoxLayout(_templateRow);
    templateRow->setContentsMargins(0, 0, 0, 0);
    _templateLabel = new ui::PlainLabel(_templateRow);
    _templateLabel->setProperty("role", "muted");
    _template = new QComboBox(_templateRow);
    _template->setObjectName(QStringLiteral("composerTemplate"));
    // A long template name is cut in the field (whole in its list), not widening the card.
    _template->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _template->setMinimumContentsLength(8);
    templateRow->addWidget(_templateLabel);
    templateRow->addWidget(_template, 1);
    // `activated` comes from the user's choice alone. The setCurrentIndex() in syncTemplates()
    // does not emit it, so redrawing cannot change the chosen template or start another sync().
    connect(_template, &QComboBox::activated, this, [this](int index) {
        _state.templateId = _template->itemData(index).toString();
        sync();
    });
    column->addWidget(_templateRow);

    auto* langsRow = new QHBoxLayout;
    langsRow->setSpacing(8);
    _langsLabel = new ui::PlainLabel(this);
    _langsLabel->setProperty("role", "muted");
    ui::setTextSize(_langsLabel, 12);
    langsRow->addWidget(_langsLabel);
    // Chips are made in the order of videoLangs(), and sync() pairs chip i with entry i of that
    // list. Adding chips in another order, or skipping a language, would show wrong names and
    // states.
    for (const VideoLang& lang : videoLangs()) {
        auto* chip = new ui::FilterChip(lang.nativeName, this);
        chip->setObjectName(QStringLiteral("composerLang_") + lang.code);
        ui::setTextSize(chip, 12);
        connect(chip, &ui::FilterChip::switched, this, [this, code = lang.code](bool on) {
            if (on)
                _state.langs.insert(code);
            else
                _state.langs.remove(code);
            sync();
        });
        _langChips << chip;
        langsRow->addWidget(chip);
    }
    langsRow->addStretch(1);
    column->addLayout(langsRow);

    auto* makeRow = new QHBoxLayout;
    _video = check(QStringLiteral("composerVideo"), [this](bool on) { _state.video = on; });
    ui::setTextSize(_video, 12.5);
    makeRow->addWidget(_video);
    makeRow->addStretch(1);
    _shorts = new ui::PlainLabel(this);
    _shorts->setObjectName(QStringLiteral("composerShorts"));
    ui::setTextSize(_shorts, 12.5);
    _minus = new QToolButton(this);
    _minus->setObjectName(QStringLiteral("composerMinus"));
    _plus = new QToolButton(this);
    _plus->setObjectName(QStringLiteral("composerPlus"));
    for (QToolButton* b : {_minus, _plus}) {
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
    }
    connect(_minus, &QToolButton::clicked, this, [this] {
        // The count is clamped here as well as by disabling the buttons in syncMake(): minus at 0
        // stays 0, and plus at 14 gives qMin(14, 15) = 14.
        _state.shorts = qMax(0, _state.shorts - 1);
        sync();
    });
    connect(_plus, &QToolButton::clicked, this, [this] {
        _state.shorts = qMin(project_detail::ComposerState::maxShorts, _state.shorts + 1);
        sync();
    });
    makeRow->addWidget(_shorts);
    makeRow->addWidget(_minus);
    makeRow->addWidget(_plus);
    column->addLayout(makeRow);

    _moreBlock = new QWidget(this);
    auto* more = new QVBoxLayout(_moreBlock);
    more->setContentsMargins(0, 0, 0, 0);
    more->setSpacing(6);
    _screenshots = check(QStringLiteral("composerScreenshots"), [this](bool on) { _state.screenshots = on; });
    _icon = check(QStringLiteral("composerIcon"), [this](bool on) { _state.icon = on; });
    _plan = check(QStringLiteral("composerPlan"), [this](bool on) { _state.plan = on; });
    // check() makes the box a child of the composer. It is moved under `_moreBlock` so that it is
    // shown and hidden with the block.
    for (QCheckBox* box : {_screenshots, _icon, _plan}) {
        box->setParent(_moreBlock);
        more->addWidget(box);
    }
    auto* agentRow = new QHBoxLayout;
    _agentLabel = new ui::PlainLabel(_moreBlock);
    _agentLabel->setProperty("role", "muted");
    _agent = new QComboBox(_moreBlock);
    _agent->setObjectName(QStringLiteral("composerAgent"));
    // The items follow agentKinds(), and syncMake() selects by the kind's index in that same list,
    // so the two orders must stay equal. The kind's name is the item's data, which
    // parseAgentKind() turns back into the kind.
    for (AgentKind kind : agentKinds())
        _agent->addItem(agentKindInfo(kind).label, agentKindName(kind));
    connect(_agent, &QComboBox::activated, this, [this](int index) {
        const AgentKind kind = parseAgentKind(_agent->itemData(index).toString());
        _state.agent = kind;
        // The choice is stored first and does not wait for the model: the task runs detached, and
        // the composer stays usable meanwhile.
        if (kind == AgentKind::lmstudio)
            startDetached(pickLmStudioModel(), QStringLiteral("LM Studio model"));
        sync();
    });
    agentRow->addWidget(_agentLabel);
    agentRow->addWidget(_agent, 1);
    more->addLayout(agentRow);
    column->addWidget(_moreBlock);

    auto* actions = new QHBoxLayout;
    // Kept because fitMoreButton() needs this row's spacing to work out the room for the text.
    _actions = actions;
    _moreButton = new QPushButton(this);
    _moreButton->setObjectName(QStringLiteral("composerMore"));
    _moreButton->setProperty("role", "text");
    _moreButton->setCursor(Qt::PointingHandCursor);
    // Its text does not set the card's width: the card keeps its column's (fitMoreButton).
    _moreButton->setMinimumWidth(64);
    connect(_moreButton, &QPushButton::clicked, this, [this] {
        _state.more = !_state.more;
        sync();
    });
    _create = new QPushButton(this);
    _create->setObjectName(QStringLiteral("composerCreate"));
    _create->setProperty("role", "filled");
    _create->setCursor(Qt::PointingHandCursor);
    connect(_create, &QPushButton::clicked, this, &Composer::create);
    actions->addWidget(_moreButton);
    actions->addStretch(1);
    actions->addWidget(_create);
    column->addLayout(actions);

    _note = new ui::PlainLabel(this);
    _note->setProperty("role", "faint");
    _note->setWordWrap(true);
    ui::setTextSize(_note, 11);
    column->addWidget(_note);

    // Templates added or deleted in the settings reach an open composer at once.
    connect(&AppSettings::instance(), &AppSettings::changed, this, &Composer::sync);
    // The project's languages changed (its properties, another window) while the user has
    // not chosen others: the choice follows them.
    _readLangs = _state.langs;
    connect(&ProjectStore::of(_projectDir), &ProjectStore::changed, this, [this] {
        const QSet<QString> langs = startLangs(_projectDir);
        // `_state.langs` equal to `_readLangs` means the user has not chosen otherwise. If {ru}
        // was read and the user made it {ru, en}, a project change to {en} is ignored here; with
        // {ru} still chosen, the choice becomes {en}. The second test skips store changes that
        // leave the languages as they were.
        if (_state.langs != _readLangs || langs == _readLangs)
            return;
        // Both are set together, so the choice still counts as untouched and the next change is
        // followed too.
        _state.langs = _readLangs = langs;
        sync();
    });
    // Gives the widgets their first texts and states; it touches nearly all of them, so it has to
    // come after they are built.
    sync();
}

// Makes a check box whose toggling stores the value through `set` and then redraws. `toggled` is
// also emitted when code calls setChecked(), which is why syncMake() blocks signals while it sets
// a box.
QCheckBox* Composer::check(const QString& objectName, std::function<void(bool)> set)
{
    auto* box = new QCheckBox(this);
    box->setObjectName(objectName);
    connect(box, &QCheckBox::toggled, this, [this, set = std::move(set)](bool on) {
        set(on);
        sync();
    });
    return box;
}

QString Composer::brief() const
{
    return _brief->toPlainText();
}

void Composer::changeEvent(QEvent* event)
{
    // `_look` decides whether the event is one that asks for a redraw; other events go straight to
    // the base class.
    if (_look.changed(event))
        sync();
    QFrame::changeEvent(event);
}

void Composer::resizeEvent(QResizeEvent* event)
{
    // The layout places the widgets by itself, but the cut of the More button's text depends on
    // the card's width and has to be worked out again.
    QFrame::resizeEvent(event);
    fitMoreButton();
}

void Composer::sync()
{
    // The setting is read once, at the first call, so a later change of it does not replace the
    // agent in an open composer. This must stay ahead of syncMake() and syncActions(), which
    // dereference `_state.agent` without a test.
    if (!_state.agent)
        _state.agent = parseAgentKind(AppSettings::instance().agent());
    _title->setText(l10n::tr(QStringLiteral("Новый ролик"), QStringLiteral("New video")));
    syncTemplates();
    _langsLabel->setText(l10n::tr(QStringLiteral("Языки"), QStringLiteral("Languages")) + QStringLiteral(":"));
    for (int i = 0; i < _langChips.size(); ++i)
        _langChips[i]->sync(videoLangs()[i].nativeName, _state.langs.contains(videoLangs()[i].code));
    syncMake();
    syncActions();
    _note->setText(l10n::tr(QStringLiteral("Работа долгая — от получаса до нескольких часов. Набор встанет в "
                                           "очередь и начнётся сам."),
                            QStringLiteral("This takes a while — from half an hour to a few hours. The set is "
                                           "queued and starts by itself.")));
}

void Composer::syncTemplates()
{
    // Without a library the template row is hidden and the brief gets a general hint. The early
    // return leaves the box's items and the chosen id alone.
    const auto library = PromptLibrary::current();
    ui::setShown(_templateRow, bool(library));
    if (!library) {
        _brief->setPlaceholderText(l10n::tr(QStringLiteral("Опишите, какой ролик нужен: что показать, для кого, какой тон…"),
                                            QStringLiteral("Describe the video you need: what to show, for whom, which tone…")));
        return;
    }
    _templateLabel->setText(l10n::tr(QStringLiteral("Шаблон"), QStringLiteral("Template")));
    const QList<PromptTemplate> templates = library->templates();
    QStringList ids;
    for (const PromptTemplate& t : templates)
        ids << t.id;
    // The ids the box holds now, from before this call. Comparing them with the library's tells a
    // deleted template from one that was not listed, and decides below whether the box is filled
    // again.
    QStringList shownIds;
    for (int i = 0; i < _template->count(); ++i)
        shownIds << _template->itemData(i).toString();
    // The notice needs three things: the chosen id was in the box, it is gone from the library,
    // and another template can replace it. At the first call the box is empty, so `shownIds` is
    // too and nothing is announced.
    if (shownIds.contains(_state.templateId) && !ids.contains(_state.templateId) && !ids.isEmpty()) {
        // The chosen template was deleted: the first one takes its place, and the user is told.
        _state.templateId = ids.first();
        ui::snack(this, l10n::tr(QStringLiteral("Выбранный шаблон удалён — выбран «%1»"),
                                 QStringLiteral("The chosen template was deleted — \"%1\" is chosen"))
                            .arg(templates.first().name));
    }
    // indexOf() gives -1 for an id that is not listed; raising that to 0 keeps
    // `templates[selected]` in range for a list that is not empty.
    const int selected = qMax(0, int(ids.indexOf(_state.templateId)));
    const QFontMetrics metrics(_template->font());
    // The box is filled again when ids were added, removed or reordered. With the same ids in the
    // same order just the texts are rewritten, which is enough for a renamed template.
    if (shownIds != ids) {
        _template->clear();
        for (const PromptTemplate& t : templates)
            _template->addItem(metrics.elidedText(t.name, Qt::ElideRight, 320), t.id);
    } else {
        for (int i = 0; i < templates.size(); ++i)
            _template->setItemText(i, metrics.elidedText(templates[i].name, Qt::ElideRight, 320));
    }
    // An empty library leaves nothing selected, and the hint below is then empty rather than read
    // from a missing entry.
    _template->setCurrentIndex(templates.isEmpty() ? -1 : selected);
    const QString hint = templates.isEmpty() ? QString() : templates[selected].hint;
    _brief->setPlaceholderText(hint);
}

QString Composer::shortsText() const
{
    const AppL10n& l = AppL10n::current();
    // Zero has its own wording; other counts go through the localized plural form.
    if (_state.shorts == 0)
        return l10n::tr(QStringLiteral("Без шортсов"), QStringLiteral("No shorts"));
    return l.shortsCount(_state.shorts);
}

void Composer::syncMake()
{
    // Sets a box without its `toggled` signal, which would otherwise call sync() again from inside
    // sync().
    const auto setChecked = [](QCheckBox* box, bool on) {
        if (box->isChecked() != on) {
            const QSignalBlocker block(box);
            box->setChecked(on);
        }
    };
    _video->setText(l10n::tr(QStringLiteral("Большой ролик"), QStringLiteral("Main video")));
    setChecked(_video, _state.video);
    _shorts->setText(shortsText());
    _minus->setIcon(ui::materialIcon(QStringLiteral("remove"), 18));
    _plus->setIcon(ui::materialIcon(QStringLiteral("add"), 18));
    _minus->setToolTip(l10n::tr(QStringLiteral("Меньше шортсов"), QStringLiteral("Fewer shorts")));
    _plus->setToolTip(l10n::tr(QStringLiteral("Больше шортсов"), QStringLiteral("More shorts")));
    // The buttons go grey at the ends of the range, 0 and maxShorts.
    _minus->setEnabled(_state.shorts > 0);
    _plus->setEnabled(_state.shorts < project_detail::ComposerState::maxShorts);

    ui::setShown(_moreBlock, _state.more);
    _screenshots->setText(l10n::tr(QStringLiteral("Скриншоты"), QStringLiteral("Screenshots")));
    setChecked(_screenshots, _state.screenshots);
    _icon->setText(l10n::tr(QStringLiteral("Иконка"), QStringLiteral("Icon")));
    setChecked(_icon, _state.icon);
    _plan->setText(l10n::tr(QStringLiteral("План публикаций (plan.md)"), QStringLiteral("Publishing plan (plan.md)")));
    setChecked(_plan, _state.plan);
    _agentLabel->setText(l10n::tr(QStringLiteral("Агент"), QStringLiteral("Agent")));
    // Safe to dereference since sync() has filled in the agent before calling here.
    // setCurrentIndex() does not emit `activated`, so this does not start the LM Studio model
    // check.
    _agent->setCurrentIndex(int(agentKinds().indexOf(*_state.agent)));
}

void Composer::syncActions()
{
    // While the block is folded, the button carries the agent's label, because the box that shows
    // the agent is hidden with the block.
    if (_state.more) {
        _moreText = l10n::tr(QStringLiteral("Свернуть"), QStringLiteral("Less"));
        _moreButton->setIcon(ui::materialIcon(QStringLiteral("expand_less"), 18));
    } else {
        _moreText = l10n::tr(QStringLiteral("Ещё · "), QStringLiteral("More · ")) + agentKindInfo(*_state.agent).label;
        _moreButton->setIcon(ui::materialIcon(QStringLiteral("tune"), 18));
    }
    const qsizetype count = _state.langs.size();
    QString create = l10n::tr(QStringLiteral("Создать"), QStringLiteral("Create"));
    // The number of languages is added from two up, as one set is made per language: three
    // languages read "Create (3)", one reads "Create".
    if (count >= 2)
        create += QStringLiteral(" (") + QString::number(count) + QStringLiteral(")");
    _create->setText(create);
    _create->setIcon(ui::materialIcon(QStringLiteral("movie"), 18, currentTheme().cs.onPrimary));
    // A missing language disables the button; a choice with nothing to make is caught in create()
    // instead.
    _create->setEnabled(count > 0);
    // Create's new text may have changed its width, and with it the room left for the More button.
    fitMoreButton();
}

// The More button's text, cut at its end to the room Create leaves in the card, whole in
// its tooltip and its accessible name.
void Composer::fitMoreButton()
{
    // The whole text goes in first, because the size hint below is measured with it and an earlier
    // cut text would give a wrong frame. This also resets the tooltip when the text fits again.
    _moreButton->setText(_moreText);
    _moreButton->setToolTip({});
    _moreButton->setAccessibleName(_moreText);
    if (!testAttribute(Qt::WA_Resized))
        return; // not laid out yet: its first geometry brings a resize
    const QFontMetrics metrics = _moreButton->fontMetrics();
    const QMargins margins = layout()->contentsMargins();
    // What the button needs besides its text, such as icon and padding: its preferred width less
    // the width of the text.
    const int frame = _moreButton->sizeHint().width() - metrics.horizontalAdvance(_moreText);
    // For a card 400 wide with side margins of 16, a Create button of 120 and a spacing of 6, the
    // room is 242. A frame of 50 then leaves 192 for the text. In a very narrow card the
    // difference can fall below zero, so it is held at 0.
    const int room = width() - margins.left() - margins.right() - _create->sizeHint().width() - _actions->spacing();
    const QString shown = metrics.elidedText(_moreText, Qt::ElideRight, std::max(0, room - frame));
    if (shown == _moreText)
        return;
    _moreButton->setText(shown);
    _moreButton->setToolTip(_moreText); // shown as typed, like every tooltip (installPlainToolTips)
}

void Composer::create()
{
    // Tested here too because create() is public and the button does not cover the case of nothing
    // to make.
    if (_state.langs.isEmpty() || _state.nothingToMake())
        return;
    QStringList langs;
    // Walks the language table instead of the set, since a QSet has no fixed order; the sets are
    // thus made in the order the chips are shown.
    for (const VideoLang& lang : videoLangs())
        if (_state.langs.contains(lang.code))
            langs << lang.code;
    SetMake make;
    make.video = _state.video;
    make.shorts = _state.shorts;
    make.screenshots = _state.screenshots;
    make.icon = _state.icon;
    make.plan = _state.plan;
    const AgentKind agent = _state.agent.value_or(AgentKind::claude);
    CreatedSets created;
    // The lambda may capture locals by reference because runAction() returns its outcome here,
    // before `created` is read.
    const bool ok = ui::runAction(
        this,
        [&] {
            created = createSets(agent, langs, make, _projectDir, _state.templateId, _brief->toPlainText());
            // Enqueued in the order createSets() lists them, with each job's `after` passed on
            // unchanged.
            for (const SetEnqueue& job : created.enqueue) {
                SetQueue::EnqueueOptions options;
                options.after = job.after;
                SetQueue::instance().enqueue(job.kind, job.model, job.projectDir, job.setId, options);
            }
        },
        QStringLiteral("creating sets"));
    if (!ok)
        return;
    // Reached on success alone, so a failed attempt keeps what was typed. The other choices stay
    // as they are for the next video.
    _brief->clear();
    if (_onCreated)
        _onCreated(created.sets);
}

} // namespace ui
