/*
 * Shows the settings as a list of sections on the left and a stack of scrolling pages on the
 * right, with _state.section as the one index both follow. A control in the general, agent or
 * video section writes straight to AppSettings; its changed signal then runs SettingsScreen::sync,
 * which refreshes the list, the stack and every section from the stored values. The section
 * constructors here only build and connect widgets and leave the texts empty, so a section is not
 * ready to show before its first sync. Since sync also runs after the program's own writes, it
 * must not trigger the handlers meant for the user's changes.
 */
#include "app/ui/settings/settings_screen.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/models/agent_kind.h"
#include "app/models/video_lang.h"
#include "app/services/agents/lm_studio_run.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"
#include "app/ui/settings/agent_card.h"
#include "app/ui/setup/appearance_choices.h"
#include "app/ui/settings/template_editor.h"
#include "app/ui/settings/yandex_settings.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

using namespace agents;
using namespace core;
using namespace models;
using namespace promo;

namespace {

// Used for both the language and the theme choice. It is looked up at each sync, so it follows a
// change of the interface language.
QString systemLabel()
{
    return l10n::tr(QStringLiteral("Как в системе"), QStringLiteral("System"));
}

QVBoxLayout* sectionLayout(QWidget* section)
{
    auto* layout = new QVBoxLayout(section);
    // No margins here, because scrolled puts them around the whole section.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

QLabel* mutedText(QWidget* parent, const char* name)
{
    // The label is returned without a text; the caller's sync supplies it.
    auto* label = new ui::PlainLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setProperty("role", "muted");
    label->setWordWrap(true);
    ui::setTextSize(label, 12.5);
    return label;
}

// The scrolling column of a section, at most 760 wide.
QScrollArea* scrolled(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(area);
    holder->setObjectName(QStringLiteral("settingsColumn"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(32, 16, 32, 32);
    // The content grows up to its maximum and the stretch at the end of the row takes the rest,
    // which keeps the column at the left. In a viewport 1000 wide the margins leave 1000 - 64 =
    // 936, of which 760 go to the content and 176 stay empty. The stretch under the content does
    // the same for the height, so a short section stays at the top.
    content->setMaximumWidth(760);
    // The sections are created without a parent; from here on the holder owns them, and the scroll
    // area owns the holder.
    content->setParent(holder);
    auto* column = new QVBoxLayout;
    column->addWidget(content);
    column->addStretch(1);
    row->addLayout(column, 1);
    row->addStretch(0);
    area->setWidget(holder);
    return area;
}

// One row of the section list. Both languages are kept as plain strings and the choice is made in
// sync, so the table itself does not depend on the current language.
struct Entry {
    const char* icon;
    const char* ru;
    const char* en;
};
// The order must match _sections in the SettingsScreen constructor, as one index is used for both:
// index 3 is "Templates" here and _templates there. A new section needs an entry, a widget at the
// same place and a higher sectionCount.
const Entry entries[ui::SettingsScreen::sectionCount] = {
    {"tune", "Общие", "General"},       {"smart_toy", "Агент", "Agent"},
    {"video_library", "Видео", "Video"}, {"description", "Шаблоны", "Templates"},
    {"cloud", "Яндекс", "Yandex"},      {"build_circle", "Компоненты", "Components"},
    {"info", "О программе", "About"},
};

} // namespace

namespace settings_detail {

// ---- General

GeneralSection::GeneralSection(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("generalSection"));
    QVBoxLayout* layout = sectionLayout(this);
    _langTitle = new ui::SectionTitle(QString(), nullptr, this);
    _lang = new ui::SegmentedButton(this);
    _lang->setObjectName(QStringLiteral("settingsLang"));
    _themeTitle = new ui::SectionTitle(QString(), nullptr, this);
    _theme = new ui::SegmentedButton(this);
    _theme->setObjectName(QStringLiteral("settingsTheme"));
    _wizardTitle = new ui::SectionTitle(QString(), nullptr, this);
    _wizard = new QPushButton(this);
    _wizard->setObjectName(QStringLiteral("runWizardAgain"));
    _postingTitle = new ui::SectionTitle(QString(), nullptr, this);
    _autoPublish = new ui::SwitchRow(this);
    _autoPublish->setObjectName(QStringLiteral("autoPublish"));
    layout->addWidget(_langTitle);
    layout->addWidget(_lang, 0, Qt::AlignLeft);
    layout->addWidget(_themeTitle);
    layout->addWidget(_theme, 0, Qt::AlignLeft);
    layout->addWidget(_wizardTitle);
    layout->addWidget(_wizard, 0, Qt::AlignLeft);
    layout->addWidget(_postingTitle);
    layout->addWidget(_autoPublish);
    // The button reports a position, not a value. It is looked up in languageChoices, so the
    // labels given in sync must stand in the same order as that list; the theme button depends on
    // themeChoices in the same way.
    connect(_lang, &ui::SegmentedButton::selected, this,
            [](int i) { AppSettings::instance().setLang(ui::languageChoices().value(i)); });
    connect(_theme, &ui::SegmentedButton::selected, this,
            [](int i) { AppSettings::instance().setThemeMode(ui::themeChoices().value(i, ThemeMode::system)); });
    connect(_wizard, &QPushButton::clicked, this, &GeneralSection::runWizardAgain);
    connect(_autoPublish, &ui::SwitchRow::toggled, this, [](bool on) { AppSettings::instance().setAutoPublish(on); });
}

void GeneralSection::runWizardAgain()
{
    // Storing the setting notifies its listeners, and one of them may remove or hide this page
    // before the call returns. The guarded pointer is tested first, since isVisible and the search
    // for the page stack both need a living widget.
    QPointer<GeneralSection> self(this);
    AppSettings::instance().setWizardDone(false); // written when the call returns
    if (!self || !isVisible())
        return;
    if (ui::PageStack* stack = ui::PageStack::of(this))
        stack->popToFirst();
}

void GeneralSection::sync()
{
    const AppSettings& s = AppSettings::instance();
    _langTitle->setText(l10n::tr(QStringLiteral("Язык интерфейса"), QStringLiteral("Interface language")));
    // The selected position is found by looking the stored language up in the list that the click
    // handler indexes, so reading and writing agree.
    _lang->sync({systemLabel(), QStringLiteral("Русский"), QStringLiteral("English")}, int(ui::languageChoices().indexOf(s.lang())));
    _themeTitle->setText(l10n::tr(QStringLiteral("Тема"), QStringLiteral("Theme")));
    _theme->sync({systemLabel(), l10n::tr(QStringLiteral("Светлая"), QStringLiteral("Light")),
                  l10n::tr(QStringLiteral("Тёмная"), QStringLiteral("Dark"))},
                 int(ui::themeChoices().indexOf(s.themeMode())));
    _wizardTitle->setText(l10n::tr(QStringLiteral("Мастер настройки"), QStringLiteral("Setup wizard")));
    _wizard->setText(l10n::tr(QStringLiteral("Пройти мастер ещё раз"), QStringLiteral("Run the wizard again")));
    _wizard->setIcon(ui::materialIcon(QStringLiteral("auto_fix_high"), 18, ThemeX::current().cs.primary));
    _postingTitle->setText(l10n::tr(QStringLiteral("Выкладка в каналы"), QStringLiteral("Posting to channels")));
    _autoPublish->sync(
        l10n::tr(QStringLiteral("Публиковать по расписанию, пока Clipforge открыт"),
                 QStringLiteral("Post on schedule while Clipforge is open")),
        l10n::tr(QStringLiteral("Ролики уходят в подключённые каналы в назначенное время. Подключить канал — «Свойства "
                                "проекта → Каналы → Выкладка». YouTube выпускает загруженное заранее сам, даже если "
                                "приложение закрыто."),
                 QStringLiteral("Videos go to connected channels at the set time. Connect a channel in “Project properties → "
                                "Channels → Publishing”. YouTube releases what was uploaded in advance by itself, even "
                                "with the app closed.")),
        s.autoPublish());
}

// ---- Agent

AgentSection::AgentSection(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("agentSection"));
    QVBoxLayout* layout = sectionLayout(this);
    _agentTitle = new ui::SectionTitle(QString(), nullptr, this);
    _agent = new ui::SegmentedButton(this);
    _agent->setObjectName(QStringLiteral("settingsAgent"));
    layout->addWidget(_agentTitle);
    layout->addWidget(_agent, 0, Qt::AlignLeft);
    layout->addSpacing(8);
    // One card for each kind, whichever is the default: the button above chooses the default
    // agent, while the cards hold the settings of all of them.
    for (AgentKind kind : agentKinds()) {
        auto* card = new ui::AgentCard(kind, this);
        _cards << card;
        layout->addWidget(card);
    }
    _limitTitle = new ui::SectionTitle(QString(), nullptr, this);
    layout->addWidget(_limitTitle);
    auto* row = new QHBoxLayout;
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("maxAgentsSlider"));
    // Position 0 stands for the automatic limit and 1 to 8 are explicit limits.
    _slider->setRange(0, 8);
    _slider->setSingleStep(1);
    _slider->setPageStep(1);
    _slider->setTickPosition(QSlider::TicksBelow);
    _slider->setTickInterval(1);
    _limit = new ui::PlainLabel(this);
    _limit->setObjectName(QStringLiteral("maxAgentsText"));
    _limit->setFixedWidth(140);
    row->addWidget(_slider, 1);
    row->addWidget(_limit);
    layout->addLayout(row);
    _resume = new ui::SwitchRow(this);
    _resume->setObjectName(QStringLiteral("resumeOnLimit"));
    layout->addWidget(_resume);

    // An index outside the list falls back to Claude. For LM Studio the model task is started
    // detached, so the click does not wait for it to finish.
    connect(_agent, &ui::SegmentedButton::selected, this, [](int i) {
        const AgentKind kind = agentKinds().value(i, AgentKind::claude);
        AppSettings::instance().setAgent(agentKindInfo(kind).id);
        if (kind == AgentKind::lmstudio)
            startDetached(ensureLmStudioModel(), QStringLiteral("LM Studio model"));
    });
    // valueChanged covers dragging, keys and clicks on the groove alike, so the value is stored
    // through it. sliderMoved comes only from dragging and just shows the value at the pointer.
    connect(_slider, &QSlider::valueChanged, this, &AgentSection::slid);
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) {
        const QString shown = value == 0 ? l10n::tr(QStringLiteral("Авто"), QStringLiteral("Auto")) : QString::number(value);
        QToolTip::showText(QCursor::pos(), shown, _slider);
    });
    connect(_resume, &ui::SwitchRow::toggled, this, [](bool on) { AppSettings::instance().setResumeOnLimit(on); });
}

QString AgentSection::limitText(int maxAgents)
{
    // An explicit limit is shown as it is, so 3 gives "3". For 0 the number the queue reports is
    // added: if that is 4, the text is "Auto (4)".
    if (maxAgents > 0)
        return QString::number(maxAgents);
    return l10n::tr(QStringLiteral("Авто (%1)"), QStringLiteral("Auto (%1)")).arg(SetQueue::instance().maxAgents());
}

// Every change while dragging stores the value and lets the queue start up to it.
void AgentSection::slid(int value)
{
    // The value is stored before the queue is resumed, so the queue does not start work while the
    // old limit is still in the settings. The text beside the slider is not touched here; it is
    // set in sync.
    AppSettings::instance().setMaxAgents(value);
    SetQueue::instance().resumeQueue();
}

void AgentSection::sync()
{
    const AppSettings& s = AppSettings::instance();
    _agentTitle->setText(l10n::tr(QStringLiteral("Агент по умолчанию"), QStringLiteral("Default agent")));
    QStringList labels;
    for (AgentKind kind : agentKinds())
        labels << agentKindInfo(kind).label;
    // The stored id is parsed into a kind and then turned into a position in agentKinds, the same
    // list that supplies the labels and that the click handler indexes.
    _agent->sync(labels, int(agentKinds().indexOf(parseAgentKind(s.agent()))));
    for (ui::AgentCard* card : _cards)
        card->sync();
    const QString limitTitle = l10n::tr(QStringLiteral("Агентов одновременно"), QStringLiteral("Agents at once"));
    _limitTitle->setText(limitTitle);
    _slider->setAccessibleName(limitTitle);
    const int max = s.maxAgents();
    // Without the blocker setValue would call slid, which stores the value and resumes the queue,
    // although nobody moved the slider. It matters most for a stored value above 8: the slider
    // stops at 8, and that 8 would be written over the setting. The text below is taken from the
    // setting, not from the slider.
    if (_slider->value() != max) {
        const QSignalBlocker quiet(_slider);
        _slider->setValue(max);
    }
    _limit->setText(limitText(max));
    _resume->sync(l10n::tr(QStringLiteral("Продолжать после лимита"), QStringLiteral("Continue after a limit")),
                  l10n::tr(QStringLiteral("Когда подписка агента сбросит лимит, прерванные наборы продолжатся сами"),
                           QStringLiteral("When the agent's subscription limit resets, interrupted sets continue by "
                                          "themselves")),
                  s.resumeOnLimit());
}

// ---- Video

VideoSection::VideoSection(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoSection"));
    QVBoxLayout* layout = sectionLayout(this);
    _placeTitle = new ui::SectionTitle(QString(), nullptr, this);
    _place = mutedText(this, "videoPlace");
    _langsTitle = new ui::SectionTitle(QString(), nullptr, this);
    layout->addWidget(_placeTitle);
    layout->addWidget(_place);
    layout->addWidget(_langsTitle);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const VideoLang& lang : videoLangs()) {
        auto* chip = new ui::FilterChip(lang.nativeName, this);
        chip->setObjectName(QStringLiteral("defaultLang_") + lang.code);
        // The handler outlives the loop, so it captures its own copy of the code instead of a
        // reference to the list element.
        const QString code = lang.code;
        connect(chip, &ui::FilterChip::switched, this, [this, code](bool on) { toggle(code, on); });
        chips->addWidget(chip);
        _chips << chip;
    }
    chips->addStretch(1);
    layout->addLayout(chips);
}

// The chip's code joins the end of the list or leaves it; the last one cannot leave.
void VideoSection::toggle(const QString& code, bool on)
{
    QStringList langs = AppSettings::instance().defaultLangs();
    // Removing the code before adding it keeps it from appearing twice. From "ru, en", switching
    // "ru" on gives "en, ru", and switching it off gives "en".
    langs.removeAll(code);
    if (on)
        langs << code;
    // Switching off the only language leaves an empty list, which is not stored. No change signal
    // follows from here, so sync is called directly to turn the chip back on.
    if (!langs.isEmpty())
        AppSettings::instance().setDefaultLangs(langs);
    else
        sync();
}

void VideoSection::sync()
{
    _placeTitle->setText(l10n::tr(QStringLiteral("Где лежат ролики"), QStringLiteral("Where videos are kept")));
    _place->setText(l10n::tr(
        QStringLiteral("Всё хранится в папке проекта: база, тексты и ролики — в .clipforgenorvik внутри неё. Если "
                       "проект в git, при создании Clipforge предложит добавить её в .gitignore."),
        QStringLiteral("Everything is kept in the project folder: the database, texts and videos live in "
                       ".clipforgenorvik inside it. If the project is in git, Clipforge offers to add it to .gitignore "
                       "when you create the project.")));
    _langsTitle->setText(l10n::tr(QStringLiteral("Языки роликов по умолчанию"), QStringLiteral("Default video languages")));
    const QStringList langs = AppSettings::instance().defaultLangs();
    // Chips and languages are matched by position: the constructor added one chip per entry of
    // videoLangs in the same order.
    for (qsizetype i = 0; i < _chips.size(); ++i)
        _chips[i]->sync(videoLangs()[i].nativeName, langs.contains(videoLangs()[i].code));
}

} // namespace settings_detail

// ---- the page

namespace ui {

SettingsScreen::SettingsScreen(QWidget* parent) : SettingsScreen(Options{}, parent) {}

SettingsScreen::SettingsScreen(Options options, QWidget* parent) : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("settingsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    // An account passed in the options replaces the shared one. The same object goes to the Yandex
    // section, to its login options and to the changed connection below, so all of them follow one
    // account. It is used by reference and must outlive the screen.
    yandex::YandexAccount& account = _options.account ? *_options.account : yandex::YandexAccount::instance();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _bar = new ui::PageBar(this);
    layout->addWidget(_bar);
    auto* line = new QFrame(this);
    line->setProperty("role", "divider");
    layout->addWidget(line);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("settingsSections"));
    _list->setFixedWidth(220);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setIconSize(QSize(20, 20));
    _list->setFocusPolicy(Qt::StrongFocus); // Tab in, the arrows pick a section
    // The items are empty at first; sync gives them text and icon, which depend on the language,
    // the theme and the selection.
    for (int i = 0; i < sectionCount; ++i)
        _list->addItem(new QListWidgetItem);
    body->addWidget(_list);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    divider->setFixedWidth(1);
    body->addWidget(divider);

    _general = new settings_detail::GeneralSection;
    _agent = new settings_detail::AgentSection;
    _video = new settings_detail::VideoSection;
    _templates = new TemplateEditor;
    _yandex = new YandexSettings(account, ui::YandexLoginOptions{&account, _options.openUrl});
    _components = new ComponentsPanel({doctor::ComponentGroup::base, doctor::ComponentGroup::capture,
                                       doctor::ComponentGroup::agent},
                                      {}, _options.components);
    _about = new AboutSection(_options.openLink, _options.updates);
    // This order decides which page an index opens. The stack is filled from it, so page i always
    // holds section i.
    _sections = {_general, _agent, _video, _templates, _yandex, _components, _about};
    _pages = new QStackedWidget(this);
    for (QWidget* section : _sections)
        _pages->addWidget(scrolled(section, _pages));
    body->addWidget(_pages, 1);
    layout->addLayout(body, 1);

    // The connections come after the sections and the stack are built, because select calls sync,
    // which uses all of them.
    connect(_list, &QListWidget::currentRowChanged, this, &SettingsScreen::select);
    // A section chosen by any means shows its page: the arrows move the current row, a
    // screen reader selects one (its toggle) without moving it.
    connect(_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A selection can be empty while it changes, so only a single selected row counts. The
        // comparison with _state.section ends the chain when sync itself moves the row: the list's
        // signals are blocked there, but its selection model is a separate object and still emits.
        const QModelIndexList rows = _list->selectionModel()->selectedRows();
        if (rows.size() == 1 && rows.first().row() != _state.section)
            select(rows.first().row());
    });
    connect(&AppSettings::instance(), &AppSettings::changed, this, &SettingsScreen::sync);
    connect(&account, &yandex::YandexAccount::changed, this, &SettingsScreen::sync);
    sync();
}

void SettingsScreen::select(int index)
{
    // The list reports -1 when it has no current row; such an index leaves the open section as it
    // is.
    if (index < 0 || index >= sectionCount)
        return;
    // The index is set before sync, which reads it to move the list, colour the icons and switch
    // the page.
    _state.section = index;
    sync();
}

QWidget* SettingsScreen::section(int index) const
{
    // Returns null for an index outside the list.
    return _sections.value(index);
}

void SettingsScreen::changeEvent(QEvent* event)
{
    // Colours are written into style sheets and icons as fixed values, so they do not follow a new
    // look until sync runs again.
    if (_look.changed(event))
        sync();
    QWidget::changeEvent(event);
}

void SettingsScreen::sync()
{
    const ThemeX t = ThemeX::current();
    _bar->setTitle(l10n::tr(QStringLiteral("Настройки"), QStringLiteral("Settings")));
    _list->setAccessibleName(l10n::tr(QStringLiteral("Разделы настроек"), QStringLiteral("Settings sections")));
    // The two backgrounds are named in the HexArgb form because name() alone gives only red, green
    // and blue and would drop the opacity. All three colours go into one arg call, where %1 is
    // replaced in both places it occurs.
    _list->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; border: none; padding: 8px; outline: 0; }"
                       "QListWidget::item { padding: 10px 8px; border-radius: 8px; color: %1; }"
                       "QListWidget::item:selected { background: %2; color: %1; }"
                       "QListWidget::item:hover:!selected { background: %3; }")
            .arg(t.cs.onSurface.name(), withOpacity(t.cs.primary, 0.14).name(QColor::HexArgb),
                 withOpacity(t.cs.onSurface, 0.05).name(QColor::HexArgb)));
    // The divider has no member, so it is found by name. The result is used without a test, which
    // makes the object name set in the constructor part of the contract: renaming it there means
    // renaming it here.
    findChild<QFrame*>(QStringLiteral("settingsDivider"))
        ->setStyleSheet(QStringLiteral("background: %1;").arg(withOpacity(t.cs.onSurface, 0.08).name(QColor::HexArgb)));
    for (int i = 0; i < sectionCount; ++i) {
        QListWidgetItem* item = _list->item(i);
        // The Russian names are not Latin-1, so the texts are read as UTF-8; the icon names are
        // plain ASCII.
        item->setText(l10n::tr(QString::fromUtf8(entries[i].ru), QString::fromUtf8(entries[i].en)));
        const QColor color = i == _state.section ? t.cs.primary : t.muted;
        item->setIcon(ui::materialIcon(QString::fromLatin1(entries[i].icon), 20, color));
    }
    // Brings the list in line when the section was changed by something other than its current
    // row. Blocking the list's signals keeps currentRowChanged from calling select, which would
    // run sync again inside this one.
    if (_list->currentRow() != _state.section) {
        const QSignalBlocker quiet(_list);
        _list->setCurrentRow(_state.section);
    }
    _pages->setCurrentIndex(_state.section);
    // Hidden sections are refreshed too, so switching pages never shows an old language or value.
    // The cost is that every settings change, even a single typed letter in an agent field, can
    // run all of this, so the section syncs should stay cheap and must not store anything.
    _general->sync();
    _agent->sync();
    _video->sync();
    _templates->sync();
    _yandex->sync();
    _components->sync();
    _about->sync();
}

} // namespace ui
