#pragma once
// The root of the interface: the main window, which applies theme and language from the
// settings, and inside it the desktop root, which shows the setup wizard until it has
// been completed and the desktop shell after. Full pages (settings, the Disk) are pushed
// on the window's page stack over the root; the window stays the host of the notices.
#include <QMainWindow>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class QStackedLayout;
class QTranslator;
namespace core {
enum class Brightness;
} // namespace core
namespace ui {

class SetupWizard;
class DesktopShell;
class PageStack;

} // namespace ui

namespace shell_detail {

class DesktopRoot : public QWidget {
    Q_OBJECT
public:
    explicit DesktopRoot(QWidget* parent = nullptr);

    bool wizardDone() const { return _wizardDone; }
    ui::SetupWizard* wizard() const;
    ui::DesktopShell* shell() const;

    // The close button of the window was pressed.
    void onWindowClose();
    bool quitting() const { return _quitting; }

private:
    QCoro::Task<void> quit();
    bool _quitting = false; // a quit sequence is under way
    void onSettings();
    void build();
    template <typename T>
    void retire(QPointer<T>& page);

    bool _wizardDone = false;
    QStackedLayout* _stack;
    QPointer<ui::SetupWizard> _wizard;
    QPointer<ui::DesktopShell> _shell;
};

} // namespace shell_detail

namespace ui {

class ClipforgeApp : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int initialWidth = 1360;
    static constexpr int initialHeight = 860;
    static constexpr int minimumWidth = 1040;
    static constexpr int minimumHeight = 660;

    explicit ClipforgeApp(QWidget* parent = nullptr);
    ~ClipforgeApp() override;

    // The main window while it exists; code outside the view tree shows notices on it.
    static ClipforgeApp* instance();

    shell_detail::DesktopRoot* root() const { return _root; }
    // The page stack whose first page is the root.
    ui::PageStack* pages() const { return _pages; }

    // Size, centring on the screen, minimum size and title.
    void applyWindowOptions();
    static constexpr int themeFadeMs = 200;

    // Theme, language and the toolkit's own texts from the settings: the theme is applied
    // (with a fade) only when the brightness changes, the language only when it changes.
    void sync();
    // The settings' theme for the whole application before the window is made, so that
    // setting the style, palette and style sheet reaches no widget yet; the next window
    // made takes it as applied.
    static void applyStartTheme();
    // Closes and destroys the window for good (the end of the quit sequence).
    void destroyWindow();
    // The window system's close request while a modal dialog blocks the window (the toolkit
    // drops it): the dialogs close as cancelled, then the quit sequence runs, as from the
    // close button. Nothing while the quit sequence is under way or no dialog is up.
    void closeOverModalDialogs();
    // Runs the interface until `window` is destroyed, also while a render's after-work, a
    // coroutine or a timer is still pending, then ends every child still running; answers
    // the exit code.
    static int run(ClipforgeApp* window);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fadeOut();
    void applyLanguage(const QLocale& locale);

    shell_detail::DesktopRoot* _root = nullptr;
    ui::PageStack* _pages;
    std::optional<core::Brightness> _brightness;
    QTranslator* _qtTranslator = nullptr;
    QString _translatorLang;
    bool _closeAllowed = false;
};

} // namespace ui
