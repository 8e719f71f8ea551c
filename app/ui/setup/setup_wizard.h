#pragma once
// The first-run setup wizard: five steps (welcome with language and theme, components,
// agent, default video languages, Yandex Disk) in one centred card. Every choice is
// stored the moment it is made; "Start" on the last step stores `wizard_done` and calls
// onDone. Missing components never hold the user back.
#include "app/ui/setup/components_panel.h"

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
namespace ui {

class FilterChip;
class SegmentedButton;

// What the Yandex step needs of the account: who is signed in, and the sign-in itself.
// The wizard redraws on every settings notification and every change of the account.
struct WizardAccount {
    // The display name (else the login) while signed in; none while signed out.
    std::function<std::optional<QString>()> signedInName;
    std::function<QCoro::Task<void>(QWidget*)> signIn;
    // The Yandex account whose changes redraw the step; none for a stand-in.
    QObject* notifier = nullptr;
    // The program's Yandex account and its sign-in dialogs.
    static WizardAccount stored();
};

struct SetupWizardState {
    int step = 0;               // 0 to 4
    doctor::StatusMap statuses; // what the wizard's panels reported last
};

class SetupWizard : public QWidget {
    Q_OBJECT
public:
    static constexpr int steps = 5;
    static constexpr QSize maxCard{760, 720};
    struct Options {
        ComponentsServices services;
        WizardAccount account = WizardAccount::stored();
    };

    explicit SetupWizard(std::function<void()> onDone, QWidget* parent = nullptr);
    SetupWizard(std::function<void()> onDone, Options options, QWidget* parent = nullptr);

    const SetupWizardState& state() const { return _state; }
    // The forward button: the next step, or on the last one the end of the setup.
    void next();
    void back();
    // Stores wizard_done = true, then calls onDone.
    void finish();
    void sync();

    // The components panel of the Components and Agent steps while one exists.
    ComponentsPanel* panel() const { return _panel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A step's contents, made into its page when it is first entered.
    void buildPage(int step);
    void buildWelcome(QWidget* page);
    void buildComponents(QWidget* page);
    void buildAgent(QWidget* page);
    void buildLanguages(QWidget* page);
    void buildYandex(QWidget* page);
    void syncWelcome();
    void syncComponents();
    void syncAgent();
    void syncLanguages();
    void syncYandex();
    void enter(int step);
    void mountPanel(QVBoxLayout* slot, QList<doctor::ComponentGroup> groups, bool replace, bool fresh);
    void keepButtonsLast();
    void setLang(const QString& code, bool on);
    QLabel* muted(QWidget* parent, const char* name);
    QLabel* caption(QWidget* parent);

    std::function<void()> _onDone;
    Options _options;
    SetupWizardState _state;
    QPointer<ComponentsPanel> _panel;

    QWidget* _card;
    QLabel* _stepOf;
    QProgressBar* _progress;
    QLabel* _stepTitle;
    QWidget* _pages;
    QList<QWidget*> _pageList;
    std::array<bool, steps> _built{};
    QPushButton* _back;
    QLabel* _warning;
    QPushButton* _next;

    // A step's controls, made when it is first entered.
    QLabel* _intro = nullptr;
    QLabel* _langCaption = nullptr;
    ui::SegmentedButton* _lang = nullptr;
    QLabel* _themeCaption = nullptr;
    ui::SegmentedButton* _theme = nullptr;
    QLabel* _componentsText = nullptr;
    QVBoxLayout* _componentsSlot = nullptr;
    QLabel* _agentText = nullptr;
    QButtonGroup* _agents = nullptr;
    QList<QLabel*> _agentLines;
    QVBoxLayout* _agentSlot = nullptr;
    QLabel* _langsText = nullptr;
    QLabel* _langsCaption = nullptr;
    QList<ui::FilterChip*> _langChips;
    QLabel* _yandexText = nullptr;
    QPushButton* _yandexSignIn = nullptr;
    QWidget* _yandexSignedIn = nullptr;
    QLabel* _yandexName = nullptr;
    QLabel* _yandexState = nullptr;
    QLabel* _yandexSkip = nullptr;
};

} // namespace ui
