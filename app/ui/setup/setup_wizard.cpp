/*
 * Runs a first-start wizard: one centred card whose steps cover interface language and theme,
 * components, agent, video languages and the cloud sign-in. next() and back() go through enter(),
 * which builds a step's contents on first entry, mounts the components panel on the two steps that
 * use it, and then calls sync(). Choices are written straight to AppSettings; sync() reads
 * settings, account and check results back and refreshes the steps built so far, so handlers do
 * not update the view themselves. A step must be built before it is synced, because the sync
 * methods use its widgets without checking them.
 */
#include "app/ui/setup/setup_wizard.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/models/video_lang.h"
#include "app/services/agents/lm_studio_run.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"
#include "app/ui/setup/appearance_choices.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/cloud/yandex_login.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

using namespace agents;
using namespace core;
using namespace models;

namespace ui {

using doctor::ComponentGroup;
using doctor::StatusMap;

namespace {

// Steps are counted from 0, and the default branch names the last one, so a step added to the end
// needs its own case here as well as in buildPage() and sync().
QString stepTitle(int step)
{
    switch (step) {
    case 0:
        return l10n::tr(QStringLiteral("Добро пожаловать"), QStringLiteral("Welcome"));
    case 1:
        return l10n::tr(QStringLiteral("Компоненты"), QStringLiteral("Components"));
    case 2:
        return l10n::tr(QStringLiteral("Агент"), QStringLiteral("Agent"));
    case 3:
        return l10n::tr(QStringLiteral("Языки"), QStringLiteral("Languages"));
    default:
        return l10n::tr(QStringLiteral("Яндекс Диск"), QStringLiteral("Yandex Disk"));
    }
}

QString agentLine(AgentKind kind)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when an agent kind is added. A value outside the enum falls through to the empty string.
    switch (kind) {
    case AgentKind::claude:
        return l10n::tr(QStringLiteral("Рекомендуется: лучше всех справляется с длинной работой над роликом"),
                        QStringLiteral("Recommended: handles long video work best"));
    case AgentKind::codex:
        return QStringLiteral("OpenAI Codex CLI");
    case AgentKind::koda:
        return QStringLiteral("Koda CLI");
    case AgentKind::lmstudio:
        return l10n::tr(QStringLiteral("Локальная модель в LM Studio — без облака; нужна модель с поддержкой функций"),
                        QStringLiteral("A local model in LM Studio — no cloud; needs a model with function calling"));
    }
    return {};
}

// The program's icon: as the application holds it once it is set (after the first frame),
// else read from its PNG at the size shown by the built-in reader alone.
QPixmap programIcon(int size)
{
    // `size` is in logical pixels. With a ratio of 1.5, a size of 36 is read as 54 x 54 device
    // pixels, and setting the ratio on the pixmap makes it take up 36 logical pixels again.
    // Without that last step the icon would be laid out at 54.
    const qreal ratio = qApp->devicePixelRatio();
    if (!QApplication::windowIcon().isNull())
        return QApplication::windowIcon().pixmap(QSize(size, size), ratio);
    QImageReader reader(QStringLiteral(":/assets/icon/icon.png"), "png");
    reader.setAutoDetectImageFormat(false); // else every plugin is loaded and asked first
    reader.setScaledSize(QSize(size, size) * ratio);
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// A page: a column without margins of its own.
QVBoxLayout* pageLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(12);
    return layout;
}

} // namespace

// Connects the wizard to the application's real account. The three members are replaceable
// functions and a notifier, so the wizard reaches the account through them apart from the signal
// hookup in its constructor.
WizardAccount WizardAccount::stored()
{
    WizardAccount account;
    // Gives three different answers: no value when signed out, an empty string when signed in but
    // the user's details are not there, and otherwise the display name, or the login when the
    // display name is empty. syncYandex() decides by whether there is a value, so the empty string
    // still counts as signed in.
    account.signedInName = []() -> std::optional<QString> {
        const yandex::YandexAccount& a = yandex::YandexAccount::instance();
        if (!a.signedIn())
            return std::nullopt;
        if (!a.user())
            return QString();
        return a.user()->displayName.isEmpty() ? a.user()->login : a.user()->displayName;
    };
    // The lambda is a coroutine and captures nothing: captures would live in the lambda object,
    // not in the coroutine frame, and could be gone when the coroutine resumes. `context` is a
    // parameter, so the pointer is copied into the frame.
    account.signIn = [](QWidget* context) -> QCoro::Task<void> { co_await ui::showYandexLogin(context); };
    account.notifier = &yandex::YandexAccount::instance();
    return account;
}

SetupWizard::SetupWizard(std::function<void()> onDone, QWidget* parent)
    : SetupWizard(std::move(onDone), Options{}, parent)
{
}

SetupWizard::SetupWizard(std::function<void()> onDone, Options options, QWidget* parent)
    : QWidget(parent), _onDone(std::move(onDone)), _options(std::move(options))
{
    setObjectName(QStringLiteral("setupWizard"));
    auto* card = new QFrame(this);
    _card = card;
    card->setObjectName(QStringLiteral("wizardCard"));
    card->setProperty("role", "card");

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 26, 32, 22);
    layout->setSpacing(14);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    auto* icon = new ui::PlainLabel(card);
    icon->setPixmap(programIcon(36));
    icon->setFixedSize(36, 36);
    heading->addWidget(icon);
    auto* product = new ui::PlainLabel(QStringLiteral("Clipforge"), card);
    ui::setTextSize(product, 24, QFont::Bold);
    heading->addWidget(product);
    heading->addStretch(1);
    _stepOf = new ui::PlainLabel(card);
    _stepOf->setObjectName(QStringLiteral("wizardStepOf"));
    _stepOf->setProperty("role", "muted");
    heading->addWidget(_stepOf);
    layout->addLayout(heading);
    _progress = new QProgressBar(card);
    // sync() sets the value to step + 1, so the bar already shows one part on the first step and
    // is full on the last one.
    _progress->setRange(0, steps);
    _progress->setTextVisible(false);
    layout->addWidget(_progress);
    _stepTitle = new ui::PlainLabel(card);
    _stepTitle->setObjectName(QStringLiteral("wizardStepTitle"));
    ui::setTextSize(_stepTitle, 20, QFont::DemiBold);
    layout->addWidget(_stepTitle);

    // The steps' pages in one column, only the current one shown: hidden pages take no
    // room, so a short step does not scroll. The column is in its scroll area and each
    // page in the column before their contents are made: nothing built is moved again.
    // The column is sized by the layout pass before the first frame, when only the current
    // page is shown. A step's contents are made when it is first entered, so the first
    // frame styles the welcome step alone.
    auto* scroll = new QScrollArea(card);
    // The scroll area sizes the column to its viewport, which lets word-wrapped labels wrap at the
    // visible width. This matters all the more because horizontal scroll bars are switched off
    // below.
    scroll->setWidgetResizable(true);
    _pages = new QWidget;
    scroll->setWidget(_pages);
    auto* column = new QVBoxLayout(_pages);
    column->setContentsMargins(0, 0, 0, 0);
    for (int step = 0; step < steps; ++step) {
        auto* page = new QWidget(_pages);
        column->addWidget(page);
        _pageList << page;
    }
    // Needs _pageList filled by the loop above, and must come before the sync() that ends the
    // constructor, which fills only the steps marked as built.
    buildPage(0);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // a frame, not a stop: Tab goes to the step's controls
    scroll->viewport()->setAutoFillBackground(false);
    // Has to stay after setWidget(), which turns this property on for the widget it is given. Set
    // earlier, it would be overwritten and the column would paint its own background over the
    // card.
    _pages->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _back = new QPushButton(card);
    _back->setObjectName(QStringLiteral("wizardBack"));
    _back->setProperty("role", "text");
    buttons->addWidget(_back);
    buttons->addStretch(1);
    _warning = new ui::PlainLabel(card);
    _warning->setObjectName(QStringLiteral("wizardWarning"));
    _warning->setStyleSheet(QStringLiteral("color: %1;").arg(ui::amber.name()));
    ui::setTextSize(_warning, 12);
    buttons->addWidget(_warning);
    _next = new QPushButton(card);
    _next->setObjectName(QStringLiteral("wizardNext"));
    _next->setProperty("role", "filled");
    buttons->addWidget(_next);
    layout->addLayout(buttons);

    connect(_back, &QPushButton::clicked, this, &SetupWizard::back);
    connect(_next, &QPushButton::clicked, this, &SetupWizard::next);
    ui::setDefaultButton(this, _next); // Enter on a step goes on
    // Each settings change refreshes the whole wizard, so a new interface language or theme shows
    // at once, wherever it was set.
    connect(&AppSettings::instance(), &AppSettings::changed, this, &SetupWizard::sync);
    // The cast gives null for a missing notifier or one of another type, and then nothing is
    // connected. The sign-in step is then refreshed only when something else calls sync().
    if (auto* account = qobject_cast<yandex::YandexAccount*>(_options.account.notifier))
        connect(account, &yandex::YandexAccount::changed, this, &SetupWizard::sync);
    // The widgets above were created without texts and with all pages alike; this first call fills
    // them, hides the pages other than the first and hides Back.
    sync();
}

// `name` becomes the object name and is read as Latin-1, so it should be a plain ASCII literal.
// The text itself is set later by the step's sync method.
QLabel* SetupWizard::muted(QWidget* parent, const char* name)
{
    auto* label = new ui::PlainLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setProperty("role", "muted");
    label->setWordWrap(true);
    return label;
}

QLabel* SetupWizard::caption(QWidget* parent)
{
    auto* label = new ui::PlainLabel(parent);
    ui::setTextSize(label, 14, QFont::DemiBold);
    return label;
}

void SetupWizard::buildWelcome(QWidget* page)
{
    QVBoxLayout* layout = pageLayout(page);
    _intro = new ui::PlainLabel(page);
    _intro->setObjectName(QStringLiteral("wizardIntro"));
    _intro->setWordWrap(true);
    _intro->setTextFormat(Qt::RichText); // escaped: fixed markup around an escaped text
    ui::setTextSize(_intro, 15);
    layout->addWidget(_intro);
    layout->addSpacing(8);
    _langCaption = caption(page);
    layout->addWidget(_langCaption);
    _lang = new ui::SegmentedButton(page);
    _lang->setObjectName(QStringLiteral("wizardLang"));
    layout->addWidget(_lang, 0, Qt::AlignLeft);
    layout->addSpacing(4);
    _themeCaption = caption(page);
    layout->addWidget(_themeCaption);
    _theme = new ui::SegmentedButton(page);
    _theme->setObjectName(QStringLiteral("wizardTheme"));
    layout->addWidget(_theme, 0, Qt::AlignLeft);
    layout->addStretch(1);
    // The signal carries a position, not a language, so languageChoices() must have the same order
    // as the labels given in syncWelcome(). The same holds for themeChoices() below, where a
    // position outside the list falls back to the system theme.
    connect(_lang, &ui::SegmentedButton::selected, this,
            [](int i) { AppSettings::instance().setLang(languageChoices().value(i)); });
    connect(_theme, &ui::SegmentedButton::selected, this,
            [](int i) { AppSettings::instance().setThemeMode(themeChoices().value(i, ThemeMode::system)); });
}

void SetupWizard::buildComponents(QWidget* page)
{
    QVBoxLayout* layout = pageLayout(page);
    _componentsText = muted(page, "wizardComponentsText");
    layout->addWidget(_componentsText);
    // An empty place for the components panel, filled by mountPanel(). It stands before the
    // stretch, so the panel sits directly under the text.
    _componentsSlot = new QVBoxLayout;
    layout->addLayout(_componentsSlot);
    layout->addStretch(1);
}

void SetupWizard::buildAgent(QWidget* page)
{
    QVBoxLayout* layout = pageLayout(page);
    _agentText = muted(page, "wizardAgentText");
    layout->addWidget(_agentText);
    _agents = new QButtonGroup(page);
    _agents->setExclusive(true);
    for (AgentKind kind : agentKinds()) {
        auto* choice = new QRadioButton(agentKindInfo(kind).label, page);
        choice->setObjectName(QStringLiteral("wizardAgent_") + agentKindInfo(kind).id);
        ui::setTextSize(choice, 14, QFont::DemiBold);
        // The enum value serves as the button's id, and the handlers below turn the id back into
        // an AgentKind.
        _agents->addButton(choice, int(kind));
        auto* pair = new QVBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(choice);
        auto* line = new ui::PlainLabel(page);
        line->setProperty("role", "muted");
        line->setWordWrap(true);
        line->setContentsMargins(26, 0, 0, 0);
        ui::setTextSize(line, 12);
        pair->addWidget(line);
        layout->addLayout(pair);
        // syncAgent() looks these lines up by int(kind), while here they are added in list order.
        // agentKinds() must therefore list the kinds in the order of their enum values, starting
        // at 0 and without gaps.
        _agentLines << line;
    }
    // The choice follows the selection, however it changed; pressing LM Studio while it is
    // the choice already looks for its model again (the server may have started since).
    const auto chosenNow = std::make_shared<bool>(false);
    connect(_agents, &QButtonGroup::idToggled, this, [chosenNow](int id, bool on) {
        const auto kind = AgentKind(id);
        // Also stops a loop: when syncAgent() checks the button of the stored agent, this handler
        // runs too, finds the setting already equal and neither writes it nor starts a search.
        if (!on || parseAgentKind(AppSettings::instance().agent()) == kind)
            return; // unselected, or showing the chosen one
        *chosenNow = true; // for the click that may follow in this same event
        // Clears the flag once control is back in the event loop, for a toggle with no click
        // behind it. Left set, it would swallow the next real click on LM Studio.
        QTimer::singleShot(0, [chosenNow] { *chosenNow = false; });
        AppSettings::instance().setAgent(agentKindInfo(kind).id);
        if (kind == AgentKind::lmstudio)
            startDetached(ensureLmStudioModel(), QStringLiteral("LM Studio model"));
    });
    connect(_agents, &QButtonGroup::idClicked, this, [chosenNow](int id) {
        if (!std::exchange(*chosenNow, false) && AgentKind(id) == AgentKind::lmstudio)
            startDetached(ensureLmStudioModel(), QStringLiteral("LM Studio model"));
    });
    layout->addSpacing(6);
    // The agent step's place for the same components panel; see enter() for when the panel moves
    // between the two.
    _agentSlot = new QVBoxLayout;
    layout->addLayout(_agentSlot);
    layout->addStretch(1);
}

void SetupWizard::buildLanguages(QWidget* page)
{
    QVBoxLayout* layout = pageLayout(page);
    _langsText = muted(page, "wizardLangsText");
    layout->addWidget(_langsText);
    layout->addSpacing(4);
    _langsCaption = caption(page);
    layout->addWidget(_langsCaption);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const VideoLang& lang : videoLangs()) {
        auto* chip = new ui::FilterChip(lang.nativeName, page);
        chip->setObjectName(QStringLiteral("wizardLangChip_") + lang.code);
        const QString code = lang.code;
        connect(chip, &ui::FilterChip::switched, this, [this, code](bool on) { setLang(code, on); });
        chips->addWidget(chip);
        // The chips have the order of videoLangs(), and syncLanguages() pairs the two by position.
        _langChips << chip;
    }
    chips->addStretch(1);
    layout->addLayout(chips);
    layout->addStretch(1);
}

void SetupWizard::buildYandex(QWidget* page)
{
    QVBoxLayout* layout = pageLayout(page);
    _yandexText = muted(page, "wizardYandexText");
    layout->addWidget(_yandexText);
    layout->addSpacing(4);
    _yandexSignIn = new QPushButton(page);
    _yandexSignIn->setObjectName(QStringLiteral("wizardYandexSignIn"));
    _yandexSignIn->setProperty("role", "filled");
    layout->addWidget(_yandexSignIn, 0, Qt::AlignLeft);
    // The sign-in button and this row both exist from the start; syncYandex() shows one of them at
    // a time.
    _yandexSignedIn = new QWidget(page);
    _yandexSignedIn->setObjectName(QStringLiteral("wizardYandexSignedIn"));
    auto* row = new QHBoxLayout(_yandexSignedIn);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QLabel* cloud = ui::iconLabel(QStringLiteral("cloud_done"), 28, _yandexSignedIn);
    cloud->setStyleSheet(QStringLiteral("color: %1;").arg(ui::green.name()));
    row->addWidget(cloud);
    auto* who = new QVBoxLayout;
    who->setSpacing(0);
    _yandexName = new ui::PlainLabel(_yandexSignedIn);
    _yandexName->setObjectName(QStringLiteral("wizardYandexName"));
    ui::setTextSize(_yandexName, 14, QFont::DemiBold);
    _yandexState = new ui::PlainLabel(_yandexSignedIn);
    _yandexState->setProperty("role", "muted");
    ui::setTextSize(_yandexState, 12);
    who->addWidget(_yandexName);
    who->addWidget(_yandexState);
    row->addLayout(who);
    row->addStretch(1);
    layout->addWidget(_yandexSignedIn);
    _yandexSkip = new ui::PlainLabel(page);
    _yandexSkip->setProperty("role", "faint");
    _yandexSkip->setWordWrap(true);
    ui::setTextSize(_yandexSkip, 12);
    layout->addWidget(_yandexSkip);
    layout->addStretch(1);
    // Without a signIn function the button does nothing. The sign-in runs detached, so the click
    // returns at once, and the step changes when the account's signal reaches sync().
    connect(_yandexSignIn, &QPushButton::clicked, this, [this] {
        if (_options.account.signIn)
            startDetached(_options.account.signIn(this), QStringLiteral("Yandex sign-in"));
    });
}

// Makes a step's contents once. Later visits return at once, so the step keeps its widgets; the
// filling of texts is left to sync().
void SetupWizard::buildPage(int step)
{
    if (_built[step])
        return;
    _built[step] = true;
    QWidget* page = _pageList[step];
    switch (step) {
    case 0:
        buildWelcome(page);
        break;
    case 1:
        buildComponents(page);
        break;
    case 2:
        buildAgent(page);
        break;
    case 3:
        buildLanguages(page);
        break;
    default:
        buildYandex(page);
        break;
    }
}

void SetupWizard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // One centred card of at most maxCard, 24 px from the edges when the window is smaller.
    const QSize room = size() - QSize(48, 48);
    // The card is in no layout and is placed by hand here. In a window 640 wide the room is 592,
    // and if maxCard allows that width the card starts at x = 24. In a window 40 wide the room
    // would be -8, which is raised to 0 so that the card never gets a negative size.
    const QSize card = room.boundedTo(maxCard).expandedTo(QSize(0, 0));
    _card->setGeometry(QRect(QPoint((width() - card.width()) / 2, (height() - card.height()) / 2), card));
}

void SetupWizard::next()
{
    if (_state.step >= steps - 1) {
        finish();
        return;
    }
    enter(_state.step + 1);
}

void SetupWizard::back()
{
    if (_state.step > 0)
        enter(_state.step - 1);
}

// Goes to any step, in this order: the new step is stored, its page is built because mountPanel()
// needs the page's slot, the panel is mounted, and sync() shows the page last. The old step is
// kept in `from`, since the choice between a new and a moved panel depends on it.
void SetupWizard::enter(int step)
{
    const int from = _state.step;
    _state.step = step;
    buildPage(step);
    const QList<ComponentGroup> baseGroups = {ComponentGroup::base, ComponentGroup::capture};
    const QList<ComponentGroup> agentGroups = {ComponentGroup::agent};
    // Components from Welcome and Agent from Languages show a new panel; between the two
    // steps the same panel moves along with its results and running work.
    if (step == 1)
        mountPanel(_componentsSlot, baseGroups, true, from == 0 || !_panel);
    else if (step == 2)
        mountPanel(_agentSlot, agentGroups, false, from == 3 || !_panel);
    sync();
}

// Puts the panel into `slot`, either as a new one or as the existing one with other groups.
// `replace` tells what a completed check does to the stored statuses: the components step
// overwrites them, the agent step merges its results into them.
void SetupWizard::mountPanel(QVBoxLayout* slot, QList<ComponentGroup> groups, bool replace, bool fresh)
{
    // `replace` is captured by value, so it stays tied to the step that mounted the panel until
    // the next mount hands over another callback. sync() then updates the warning from the new
    // statuses.
    auto onChanged = [this, replace](const StatusMap& map) {
        if (replace)
            _state.statuses = map;
        else
            _state.statuses.merge(map);
        sync();
    };
    if (fresh) {
        // Deleting the widget also takes it out of the layout it was in, so no empty item is left
        // in the other slot.
        delete _panel;
        _panel = new ComponentsPanel(groups, onChanged, _options.services);
    } else {
        _panel->configure(groups, onChanged);
    }
    slot->addWidget(_panel); // takes it from the other step's page
    // Changing a widget's parent hides it, so it must be shown again. The page around it is still
    // hidden at this point when a step is entered, and the panel appears only when sync() shows
    // that page.
    _panel->show();
}

// A widget made later (a step's contents, the components panel, its rows) joins the focus
// chain at its end; the panel follows the controls of the pages, and Back and Next stay
// last, as they stand on screen.
void SetupWizard::keepButtonsLast()
{
    // The stops are collected first and relinked afterwards, because setTabOrder() changes the
    // very chain that the loop walks along.
    QWidgetList pageStops, panelStops;
    const QWidget* start = window(); // the chain runs from the window round to it
    // Controls of hidden pages are collected too, since only ancestry and focus policy are tested;
    // Qt passes over hidden widgets when Tab is pressed. Widgets that take focus by click alone
    // are left out.
    for (QWidget* w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain())
        if (_pages->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            (_panel && _panel->isAncestorOf(w) ? panelStops : pageStops) << w;
    // Each stop is hung behind the one before it. With page controls A and B and panel controls P
    // and Q, the end of the chain becomes B, P, Q, Back, Next. Without page controls the first
    // panel control becomes the starting point, and with no stops at all the order is left alone.
    QWidget* last = pageStops.isEmpty() ? nullptr : pageStops.last();
    for (QWidget* w : std::as_const(panelStops)) {
        if (last)
            QWidget::setTabOrder(last, w);
        last = w;
    }
    if (last) {
        QWidget::setTabOrder(last, _back);
        QWidget::setTabOrder(_back, _next);
    }
}

// Keeps at least one default language. Switching off the only one leaves an empty list, which is
// not stored; with two, switching one off stores the other. A newly chosen language goes to the
// end, and an unchanged list is not written.
void SetupWizard::setLang(const QString& code, bool on)
{
    const QStringList was = AppSettings::instance().defaultLangs();
    QStringList langs = was;
    if (!on)
        langs.removeAll(code);
    else if (!langs.contains(code))
        langs << code;
    if (!langs.isEmpty() && langs != was)
        AppSettings::instance().setDefaultLangs(langs);
    sync(); // the only language stays selected
}

// The flag is stored before the callback, so whatever _onDone runs already finds the wizard marked
// as done. An empty callback is allowed.
void SetupWizard::finish()
{
    AppSettings::instance().setWizardDone(true);
    if (_onDone)
        _onDone();
}

// Brings the view in line with the state, the settings and the account. It may run at any time and
// any number of times, so it must stay free of lasting effects: it sets texts, visibility and tab
// order and writes no settings.
void SetupWizard::sync()
{
    keepButtonsLast();
    const int step = _state.step;
    _stepOf->setText(l10n::tr(QStringLiteral("Шаг %1 из %2"), QStringLiteral("Step %1 of %2")).arg(step + 1).arg(steps));
    _progress->setValue(step + 1);
    _stepTitle->setText(stepTitle(step));
    for (qsizetype i = 0; i < _pageList.size(); ++i)
        _pageList[i]->setVisible(i == step);
    _back->setText(l10n::tr(QStringLiteral("Назад"), QStringLiteral("Back")));
    _back->setVisible(step > 0);
    _warning->setText(l10n::tr(QStringLiteral("Не всё установлено — можно продолжить и доустановить позже"),
                               QStringLiteral("Not everything is installed — you can continue and install later")));
    // Only informs: Next stays enabled, so the user can go on with required components missing.
    _warning->setVisible(step == 1 && !doctor::Doctor::requiredOk(_state.statuses));
    _next->setText(step < steps - 1 ? l10n::tr(QStringLiteral("Далее"), QStringLiteral("Next"))
                                    : l10n::tr(QStringLiteral("Начать"), QStringLiteral("Start")));

    // The steps not entered yet have no contents to fill.
    if (_built[0])
        syncWelcome();
    if (_built[1])
        syncComponents();
    if (_built[2])
        syncAgent();
    if (_built[3])
        syncLanguages();
    if (_built[4])
        syncYandex();
}

void SetupWizard::syncWelcome()
{
    const AppSettings& s = AppSettings::instance();
    // The label shows rich text for the sake of the line height, so the sentence is escaped before
    // it goes into the markup; a < or & in a translation then appears as typed.
    _intro->setText(QStringLiteral("<div style=\"line-height: 140%;\">%1</div>")
                        .arg(l10n::tr(QStringLiteral("Clipforge делает ролики и шортсы к вашим продуктам с помощью ИИ-агента. "
                                                     "Откройте папку проекта, опишите, что нужно, выберите языки — агент изучит "
                                                     "продукт, снимет экран, смонтирует ролик, напишет описания и предложит "
                                                     "расписание. Сейчас настроим всё за пару минут."),
                                      QStringLiteral("Clipforge makes videos and shorts for your products with an AI agent. "
                                                     "Open a project folder, describe what you need, pick languages — the agent "
                                                     "studies the product, records the screen, edits a video, writes "
                                                     "descriptions and proposes a schedule. Let's set everything up in a "
                                                     "couple of minutes."))
                                 .toHtmlEscaped()));
    _langCaption->setText(l10n::tr(QStringLiteral("Язык интерфейса"), QStringLiteral("Interface language")));
    const QString system = l10n::tr(QStringLiteral("Как в системе"), QStringLiteral("System"));
    // A stored language that is not in the list gives -1, which is raised to 0, so "System" is
    // shown as selected. The theme below is treated the same way.
    _lang->sync({system, QStringLiteral("Русский"), QStringLiteral("English")},
                std::max<qsizetype>(0, languageChoices().indexOf(s.lang())));
    _themeCaption->setText(l10n::tr(QStringLiteral("Тема"), QStringLiteral("Theme")));
    _theme->sync({system, l10n::tr(QStringLiteral("Светлая"), QStringLiteral("Light")),
                  l10n::tr(QStringLiteral("Тёмная"), QStringLiteral("Dark"))},
                 std::max<qsizetype>(0, themeChoices().indexOf(s.themeMode())));
}

void SetupWizard::syncComponents()
{
    _componentsText->setText(l10n::tr(
        QStringLiteral("Проверяем, что на компьютере есть всё для съёмки и монтажа. Недостающее можно поставить отсюда."),
        QStringLiteral("Checking that this computer has everything for capturing and editing. Missing parts can be "
                       "installed from here.")));
}

void SetupWizard::syncAgent()
{
    const AppSettings& s = AppSettings::instance();
    _agentText->setText(l10n::tr(
        QStringLiteral("Выберите, кто будет делать ролики. Агента можно сменить в любой момент — и для каждого ролика "
                       "отдельно."),
        QStringLiteral("Choose who will make the videos. You can change the agent at any time — even per video.")));
    const AgentKind chosen = parseAgentKind(s.agent());
    for (AgentKind kind : agentKinds()) {
        _agentLines[int(kind)]->setText(agentLine(kind));
        // Qt ignores unchecking the checked button of an exclusive group, so the old choice goes
        // off when the new one is checked. If Claude is checked and Codex is stored, the call for
        // Claude has no effect and the call for Codex switches both. Buttons that are already
        // right are not touched.
        if (QAbstractButton* b = _agents->button(int(kind)); b && b->isChecked() != (kind == chosen))
            b->setChecked(kind == chosen);
    }
}

void SetupWizard::syncLanguages()
{
    const AppSettings& s = AppSettings::instance();
    _langsText->setText(l10n::tr(
        QStringLiteral("Всё хранится в папке проекта: база, тексты и ролики — в .clipforgenorvik внутри неё. Если "
                       "проект в git, при создании Clipforge предложит добавить её в .gitignore."),
        QStringLiteral("Everything is kept in the project folder: the database, texts and videos live in "
                       ".clipforgenorvik inside it. If the project is in git, Clipforge offers to add it to .gitignore "
                       "when you create the project.")));
    _langsCaption->setText(l10n::tr(QStringLiteral("Языки роликов по умолчанию"), QStringLiteral("Default video languages")));
    const QStringList langs = s.defaultLangs();
    // A chip takes its selection from the stored list, not from the click, so a language that
    // setLang() refused to remove is shown as selected again.
    for (qsizetype i = 0; i < _langChips.size(); ++i)
        _langChips[i]->sync(videoLangs()[i].nativeName, langs.contains(videoLangs()[i].code));
}

void SetupWizard::syncYandex()
{
    _yandexText->setText(l10n::tr(
        QStringLiteral("Войдите через Яндекс, чтобы готовые ролики копировались на Диск: так их можно смотреть, "
                       "скачивать и отправлять с телефона, и видно, сколько места занимает каждый проект."),
        QStringLiteral("Sign in with Yandex so finished videos are copied to Disk: then you can watch, download and "
                       "share them from your phone, and see how much space each project takes.")));
    // No function given means signed out. An empty name still shows the signed-in row, with a
    // blank name above "Signed in", until the account's details are there.
    const std::optional<QString> name =
        _options.account.signedInName ? _options.account.signedInName() : std::nullopt;
    _yandexSignIn->setVisible(!name);
    _yandexSignIn->setText(l10n::tr(QStringLiteral("Войти через Яндекс"), QStringLiteral("Sign in with Yandex")));
    // Made anew on each sync, because the colour is drawn into the icon and has to follow a change
    // of theme.
    _yandexSignIn->setIcon(ui::materialIcon(QStringLiteral("login"), 18, ThemeX::current().cs.onPrimary));
    _yandexSignedIn->setVisible(name.has_value());
    _yandexName->setText(name.value_or(QString()));
    _yandexState->setText(l10n::tr(QStringLiteral("Вход выполнен"), QStringLiteral("Signed in")));
    _yandexSkip->setText(l10n::tr(QStringLiteral("Можно пропустить: без входа всё работает на этом компьютере."),
                                  QStringLiteral("You can skip this: without signing in everything works on this computer.")));
}

} // namespace ui
