#include "app/ui/shell/clipforge_app.h"

#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/core/detached.h"
#include "app/core/platform/termination_signals.h"
#include "app/core/platform/window_close.h"
#include "app/core/theme.h"
#include "app/data/busy_retry.h"
#include "app/ui/common/app_style.h"
#include "app/l10n/tr.h"
#include "app/services/promo/sets/quit_sequence.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/editing/cut_screen.h"
#include "app/ui/shell/desktop_shell.h"
#include "app/ui/setup/setup_wizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QLibraryInfo>
#include <QScreen>
#include <QStackedLayout>
#include <QTranslator>
#include <utility>

using namespace core;
using namespace promo;

namespace shell_detail {

DesktopRoot::DesktopRoot(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("desktopRoot"));
    _stack = new QStackedLayout(this);
    _wizardDone = AppSettings::instance().wizardDone();
    connect(&AppSettings::instance(), &AppSettings::changed, this, &DesktopRoot::onSettings);
    build();
}

ui::SetupWizard* DesktopRoot::wizard() const
{
    return _wizard;
}

ui::DesktopShell* DesktopRoot::shell() const
{
    return _shell;
}

void DesktopRoot::onSettings()
{
    const bool done = AppSettings::instance().wizardDone();
    if (done == _wizardDone)
        return;
    _wizardDone = done;
    build();
}

// Takes a page off the stack; it is deleted once the event that got here is done
// (the wizard's own button may be what called).
template <typename T>
void DesktopRoot::retire(QPointer<T>& page)
{
    if (!page)
        return;
    _stack->removeWidget(page);
    page->hide();
    page->deleteLater();
    page = nullptr;
}

void DesktopRoot::build()
{
    if (_wizardDone) {
        if (!_shell) {
            _shell = new ui::DesktopShell(this);
            _stack->addWidget(_shell);
        }
        _stack->setCurrentWidget(_shell);
        retire(_wizard);
    } else {
        if (!_wizard) {
            _wizard = new ui::SetupWizard(
                [this] {
                    _wizardDone = true;
                    build();
                },
                this);
            _stack->addWidget(_wizard);
        }
        _stack->setCurrentWidget(_wizard);
        retire(_shell);
    }
}

// The quit sequence: asks first while agents run, then stops the work and closes the window.
QCoro::Task<void> DesktopRoot::quit()
{
    QPointer<DesktopRoot> self(this);
    // Unsaved cut-screen edits are asked about first; Cancel keeps the program open.
    for (const QPointer<ui::CutScreen> screen : ui::CutScreen::openScreens()) {
        if (!screen)
            continue;
        const bool go = co_await screen->askToLeave();
        if (!self)
            co_return;
        if (!go) {
            _quitting = false;
            co_return;
        }
    }
    if (_shell && !_shell->saveBeforeLeaving()) {
        // Unsaved video texts could not be written: the window stays.
        _quitting = false;
        co_return;
    }
    const qsizetype running = SetQueue::instance().running().size();
    if (running > 0) {
        const QString count = QString::number(running);
        const bool confirmed = co_await ui::confirm(
            this, l10n::tr(QStringLiteral("Выйти из Clipforge?"), QStringLiteral("Quit Clipforge?")),
            l10n::tr(QStringLiteral("Работают агенты: ") + count
                         + QStringLiteral(". Они остановятся; «Продолжить» в наборе поднимет их с того же места."),
                     QStringLiteral("Agents working: ") + count
                         + QStringLiteral(". They will stop; \"Continue\" in a set picks them up from the same place.")),
            l10n::tr(QStringLiteral("Выйти"), QStringLiteral("Quit")), true);
        if (!self)
            co_return;
        if (!confirmed) {
            _quitting = false;
            co_return;
        }
    }
    if (const int waiting = data::writesWaiting(); waiting > 0) {
        const bool confirmed = co_await ui::confirm(
            this, l10n::tr(QStringLiteral("Выйти из Clipforge?"), QStringLiteral("Quit Clipforge?")),
            l10n::tr(QStringLiteral("Изменения ждут базу проекта, которую держит другая программа: %1. Если выйти сейчас, "
                                    "они не сохранятся — закройте ту программу или подождите."),
                     QStringLiteral("Changes wait for a project's database that another program holds: %1. Quitting now "
                                    "drops them — close that program or wait."))
                .arg(waiting),
            l10n::tr(QStringLiteral("Выйти без них"), QStringLiteral("Quit without them")), true);
        if (!self)
            co_return;
        if (!confirmed) {
            _quitting = false;
            co_return;
        }
    }
    co_await stopWorkForQuit();
    if (!self)
        co_return;
    _quitting = false;
    if (auto* app = qobject_cast<ui::ClipforgeApp*>(window()))
        app->destroyWindow();
}

void DesktopRoot::onWindowClose()
{
    if (_quitting)
        return;
    _quitting = true;
    startDetached(quit(), QStringLiteral("quit sequence"));
}

} // namespace shell_detail

namespace {
QPointer<ui::ClipforgeApp> g_app;
std::optional<Brightness> g_startBrightness; // applied by applyStartTheme, for the next window
}

namespace ui {

ClipforgeApp::ClipforgeApp(QWidget* parent) : QMainWindow(parent)
{
    g_app = this;
    setObjectName(QStringLiteral("clipforgeApp"));
    setWindowTitle(QStringLiteral("Clipforge"));
    _brightness = std::exchange(g_startBrightness, std::nullopt); // the start's theme is applied already
    // Theme and language first, and first again at every change: the screens' own
    // settings handlers then read the new theme when they colour themselves.
    connect(&AppSettings::instance(), &AppSettings::changed, this, &ClipforgeApp::sync);
    sync();
    // The stack first and the root inside it: every screen is built in the window it shows in.
    _pages = new ui::PageStack;
    setCentralWidget(_pages);
    _root = new shell_detail::DesktopRoot(_pages);
    _pages->setFirst(_root);
    ui::SnackHost::install(this);
}

ClipforgeApp::~ClipforgeApp()
{
    if (_qtTranslator)
        QCoreApplication::removeTranslator(_qtTranslator);
}

ClipforgeApp* ClipforgeApp::instance()
{
    return g_app;
}

void ClipforgeApp::applyWindowOptions()
{
    if (isFullScreen() || isMaximized() || isMinimized())
        showNormal();
    resize(initialWidth, initialHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        QRect frame(QPoint(), size());
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
    setMinimumSize(minimumWidth, minimumHeight);
    setWindowTitle(QStringLiteral("Clipforge"));
    platform::watchWindowClose(winId(), [self = QPointer<ClipforgeApp>(this)] {
        // Later, not inside the window system's event.
        if (self)
            QMetaObject::invokeMethod(self, &ClipforgeApp::closeOverModalDialogs, Qt::QueuedConnection);
    });
}

void ClipforgeApp::closeOverModalDialogs()
{
    if (_root->quitting() || !QApplication::activeModalWidget())
        return;
    // Top first; a bound, should a dialog refuse to go.
    for (int i = 0; i < 16; ++i) {
        QWidget* top = QApplication::activeModalWidget();
        if (!top)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(top))
            dialog->reject();
        else
            top->close();
    }
    _root->onWindowClose();
}

void ClipforgeApp::applyStartTheme()
{
    const Brightness brightness = brightnessFor(AppSettings::instance().themeMode());
    applyTheme(buildTheme(brightness));
    g_startBrightness = brightness;
}

void ClipforgeApp::sync()
{
    const AppSettings& s = AppSettings::instance();
    const Brightness brightness = brightnessFor(s.themeMode());
    if (!_brightness || *_brightness != brightness) {
        const bool fade = _brightness.has_value();
        _brightness = brightness;
        if (fade)
            fadeOut();
        applyTheme(buildTheme(brightness));
    }
    const QString lang = s.localeCode();
    if (lang != _translatorLang) {
        _translatorLang = lang;
        applyLanguage(s.locale());
    }
}

// A picture of the window as it was, laid over it and faded out, so that the new theme
// appears gradually.
void ClipforgeApp::fadeOut()
{
    if (!isVisible() || width() <= 0 || height() <= 0)
        return;
    auto* cover = new ui::PlainLabel(this);
    cover->setObjectName(QStringLiteral("themeFade"));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setPixmap(grab());
    cover->setGeometry(rect());
    auto* effect = new QGraphicsOpacityEffect(cover);
    cover->setGraphicsEffect(effect);
    cover->show();
    cover->raise();
    auto* animation = new QPropertyAnimation(effect, "opacity", cover);
    animation->setDuration(themeFadeMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    connect(animation, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    animation->start();
}

void ClipforgeApp::applyLanguage(const QLocale& locale)
{
    QLocale::setDefault(locale);
    setLocale(locale);
    if (_qtTranslator) {
        QCoreApplication::removeTranslator(_qtTranslator);
        delete _qtTranslator;
        _qtTranslator = nullptr;
    }
    if (_translatorLang == u"ru") {
        auto* translator = new QTranslator(this);
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator);
            _qtTranslator = translator;
        } else {
            delete translator;
        }
    }
    // Every open screen sets its texts again, also when no Qt translation changed (the
    // first language is set before there is any screen).
    if (_root)
        ui::announceLanguageChange();
}

void ClipforgeApp::destroyWindow()
{
    _closeAllowed = true;
    close();
    deleteLater();
}

int ClipforgeApp::run(ClipforgeApp* window)
{
    // Not the toolkit's last-window rule: any other top-level window left over (a dialog, a
    // page shown on its own) would keep the program running without its main window.
    QObject::connect(window, &QObject::destroyed, qApp, [] { QCoreApplication::exit(0); });
    platform::quitOnTerminationSignals();
    const int code = QApplication::exec();
    core::ChildProcess::endAllNow();
    return code;
}

void ClipforgeApp::closeEvent(QCloseEvent* event)
{
    if (_closeAllowed) {
        event->accept();
        return;
    }
    event->ignore();
    _root->onWindowClose();
}

} // namespace ui
