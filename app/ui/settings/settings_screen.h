#pragma once
// The settings page, pushed over the shell as a full page: seven sections chosen from a
// list on the left (General, Agent, Video, Templates, Yandex, Components, About), the
// chosen one on the right. Every control stores its setting the moment it changes; there
// is nothing to save.
//
// The page follows AppSettings and the Yandex account: every notification runs sync(),
// which updates the existing widgets in place. Fields that store on each keystroke (the
// agent cards', Client ID, Client secret) are never recreated or refilled by it.
#include "app/ui/settings/about_section.h"
#include "app/ui/setup/components_panel.h"
#include "app/ui/settings/update_dialogs.h"
#include "app/ui/cloud/yandex_login.h"

#include "app/ui/common/look_stamp.h"

#include <QList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QStackedWidget;
namespace ui {

class AgentCard;
class TemplateEditor;
class YandexSettings;
class FilterChip;
class PageBar;
class SectionTitle;
class SegmentedButton;
class SwitchRow;

} // namespace ui
namespace yandex {
class YandexAccount;
}

namespace ui {

struct SettingsScreenState {
    int section = 0; // the chosen entry of the list; General when the page opens
};

} // namespace ui

namespace settings_detail {

// Interface language and theme, the setup wizard, posting on schedule.
class GeneralSection : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSection(QWidget* parent = nullptr);
    void sync();
    // Stores wizard_done = false, then closes the pages above the first of the window.
    void runWizardAgain();

private:
    ui::SectionTitle* _langTitle;
    ui::SegmentedButton* _lang;
    ui::SectionTitle* _themeTitle;
    ui::SegmentedButton* _theme;
    ui::SectionTitle* _wizardTitle;
    QPushButton* _wizard;
    ui::SectionTitle* _postingTitle;
    ui::SwitchRow* _autoPublish;
};

// The default agent, one card per agent kind, the number of agents at once and the
// resume after a usage limit.
class AgentSection : public QWidget {
    Q_OBJECT
public:
    explicit AgentSection(QWidget* parent = nullptr);
    void sync();
    // The text beside the slider: the number, or "Auto (N)" at 0.
    static QString limitText(int maxAgents);

private:
    void slid(int value);

    ui::SectionTitle* _agentTitle;
    ui::SegmentedButton* _agent;
    QList<ui::AgentCard*> _cards;
    ui::SectionTitle* _limitTitle;
    QSlider* _slider;
    QLabel* _limit;
    ui::SwitchRow* _resume;
};

// Where the videos are kept, and the default video languages.
class VideoSection : public QWidget {
    Q_OBJECT
public:
    explicit VideoSection(QWidget* parent = nullptr);
    void sync();

private:
    void toggle(const QString& code, bool on);

    ui::SectionTitle* _placeTitle;
    QLabel* _place;
    ui::SectionTitle* _langsTitle;
    QList<ui::FilterChip*> _chips;
};

} // namespace settings_detail

namespace ui {

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    enum Section { general, agent, video, templates, yandex, components, about };
    static constexpr int sectionCount = 7;

    // What the sections reach outside; tests put stand-ins in.
    struct Options {
        yandex::YandexAccount* account = nullptr; // none: the program's account
        ui::OpenUrl openUrl;                      // the sign-in dialogs' browser; none: the system's
        LinkOpener openLink;                      // About's links; none: the system's
        ComponentsServices components;
        ui::UpdateServices updates;
    };

    explicit SettingsScreen(QWidget* parent = nullptr);
    explicit SettingsScreen(Options options, QWidget* parent = nullptr);

    const SettingsScreenState& state() const { return _state; }
    // Chooses entry `index` of the list (out of range: nothing changes).
    void select(int index);
    void sync();

    // The content of a section (for looking at in tests).
    QWidget* section(int index) const;
    QListWidget* list() const { return _list; }

protected:
    void changeEvent(QEvent* event) override; // a language or theme switch: sync()

private:
    Options _options;
    ui::LookStamp _look;
    SettingsScreenState _state;
    ui::PageBar* _bar;
    QListWidget* _list;
    QStackedWidget* _pages;
    settings_detail::GeneralSection* _general;
    settings_detail::AgentSection* _agent;
    settings_detail::VideoSection* _video;
    TemplateEditor* _templates;
    YandexSettings* _yandex;
    ComponentsPanel* _components;
    AboutSection* _about;
    QList<QWidget*> _sections;
};

} // namespace ui
