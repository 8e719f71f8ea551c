/*
 * Builds the update dialogs in code and runs them as coroutines that wait for the user's answer. A
 * check made by hand leads to the update dialog, whose button starts a download; once that version
 * is staged, the same entry point leads to the restart question instead, and a yes there stops the
 * running work before the update is applied. The dialogs only display values passed to their
 * constructors, while the free functions read and change the checker, the updater and the
 * settings. Since widgets can disappear while a coroutine is suspended, callers' widgets that are
 * needed after a wait are held through QPointer.
 */
#include "app/ui/settings/update_dialogs.h"

#include "app/core/app_settings.h"
#include "app/core/platform/system_open.h"
#include "app/l10n/tr.h"
#include "app/services/promo/sets/quit_sequence.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/update/self_update.h"
#include "app/services/update/whats_new.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

using namespace core;
using namespace promo;

namespace ui {

namespace {

// Common frame of the three dialogs: sets the window up and returns a vertical layout that already
// holds the title, so callers just append below it. The title is given twice, to the window frame
// and to the heading inside.
QVBoxLayout* dialogLayout(QDialog* dialog, const QString& name, const QString& title)
{
    dialog->setObjectName(name);
    // The dialog deletes itself when closed, so it has to be created with new and must not be
    // touched through a plain pointer after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(title);
    // Passing the dialog installs the layout at once, so widgets added later without a parent
    // become children of the dialog and are freed with it.
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    auto* heading = new ui::PlainLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setProperty("role", "title");
    heading->setWordWrap(true);
    layout->addWidget(heading);
    return layout;
}

// Appends a wrapping label and returns it, so that the caller can name or restyle it. A null role
// sets no property, and a px of 0 keeps the default text size.
QLabel* addText(QVBoxLayout* layout, const QString& text, const char* role = nullptr, qreal px = 0)
{
    auto* label = new ui::PlainLabel(text);
    label->setWordWrap(true);
    if (role)
        label->setProperty("role", role);
    if (px > 0)
        setTextSize(label, px);
    layout->addWidget(label);
    return label;
}

QPushButton* button(const QString& text, const char* name, const char* role = nullptr)
{
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    if (role)
        b->setProperty("role", role);
    return b;
}

// Wraps the content in a frameless, see-through scroll area that takes ownership of it. The result
// has no parent yet; adding it to a dialog's layout gives it one.
QScrollArea* scrolled(QWidget* content)
{
    auto* area = new QScrollArea;
    area->setWidget(content);
    // The content follows the width of the viewport, so long notes wrap; this is why the
    // horizontal scroll bar can be switched off below without cutting text.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    // This must come after setWidget(), which turns automatic background filling on for the widget
    // it receives; set earlier, it would be undone and the content would paint over the dialog's
    // background.
    content->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return area;
}

// A page that cannot be opened leaves just a warning in the log; the user gets no message.
void openPage(const QString& url)
{
    if (!platform::openWebAddress(url))
        qWarning() << "cannot open" << url;
}

} // namespace

// The results are lower-case phrases without a full stop because the settings block puts them
// after "The update failed: ". For example "http:404" gives kind "http" and detail "404", hence
// "the site answered 404".
QString updateErrorText(const QString& code)
{
    const qsizetype colon = code.indexOf(u':');
    const QString kind = colon < 0 ? code : code.left(colon);
    // Everything after the first colon is kept, so a detail may contain colons itself:
    // "perm:C:\Apps" gives the detail "C:\Apps". Without a colon the detail is empty and the whole
    // code is the kind.
    const QString detail = colon < 0 ? QString() : code.mid(colon + 1);
    // The literals are UTF-8 with Cyrillic text, so they are converted explicitly before the
    // language is chosen.
    const auto t = [](const char* ru, const char* en) { return l10n::tr(QString::fromUtf8(ru), QString::fromUtf8(en)); };
    if (kind == u"unsupported")
        return t("приложение запущено не из установленной копии", "the app is not running from an installed copy");
    if (kind == u"http")
        return t("сайт ответил ", "the site answered ") + detail;
    if (kind == u"unpack")
        return t("архив не распаковался", "the archive did not unpack");
    if (kind == u"foreign")
        return t("в архиве другое приложение", "the archive holds a different app");
    if (kind == u"noexe")
        return t("в архиве нет исполняемого файла", "there is no executable in the archive");
    if (kind == u"partial")
        return t("в архиве не всё приложение", "the archive holds only part of the app");
    if (kind == u"nothing")
        return t("нечего устанавливать", "nothing to install");
    if (kind == u"stalled")
        return t("загрузка остановилась — попробуйте ещё раз", "the download stalled — try again");
    if (kind == u"swap")
        return t("новую версию не удалось поставить на место; снова запущена старая",
                 "the new version could not be put in place; the old one was started again");
    if (kind == u"perm")
        return t("нет прав на запись в ", "no write access to ") + detail
            + t(" — поставьте новую версию вручную", " — install the new version manually");
    // Showing the raw code keeps a kind that has no message here visible instead of hiding the
    // failure.
    return code;
}

QString updateSitePage(bool ru)
{
    return update::UpdateChecker::site() + (ru ? QStringLiteral("/") : QStringLiteral("/en"));
}

QString updateChangelogPage(bool ru)
{
    return update::UpdateChecker::site() + (ru ? QStringLiteral("/changelog") : QStringLiteral("/en/changelog"));
}

// The versions are compared for difference, not order, so going back to an older version counts
// too. With nothing recorded the answer is false: "" and "2.1" give false, "2.0" and "2.1" give
// true.
bool shouldShowWhatsNew(const QString& lastSeen, const QString& running)
{
    return !lastSeen.isEmpty() && lastSeen != running;
}

// The version is taken by value because the coroutine keeps using it after it has been suspended.
// A null context still records the version but shows no dialog.
QCoro::Task<void> maybeShowWhatsNew(QWidget* context, QString running)
{
    QPointer<QWidget> guard(context);
    AppSettings& settings = AppSettings::instance();
    const QString lastSeen = settings.lastSeenVersion();
    if (!shouldShowWhatsNew(lastSeen, running)) {
        // Reached with a different version only when none was recorded yet. Storing it silently
        // gives the next update something to compare with; when the versions are equal, the write
        // is skipped.
        if (lastSeen != running)
            settings.setLastSeenVersion(running);
        co_return;
    }
    const auto notes = update::loadWhatsNew(running, settings.ru() ? QStringLiteral("ru") : QStringLiteral("en"));
    // Recorded before the dialog opens and whether or not notes were found, so the same version
    // does not come up again at the next start, even if the program ends while the dialog is open.
    settings.setLastSeenVersion(running);
    if (notes && guard)
        co_await runDialog(new WhatsNewDialog(running, notes->notes, guard->window()));
}

// Copies the values once; an open dialog does not follow later changes in the services. The
// initializer is positional, so its order has to match the order of the struct's members.
UpdateDialogState UpdateDialogState::of(const UpdateServices& services)
{
    const update::UpdateChecker& checker = services.checker;
    const update::SelfUpdate& self = services.self;
    return {checker.info(), checker.installedVersion(), checker.installedBuild(), self.supported(),
            self.unsupportedReason()};
}

QCoro::Task<void> showUpdateDialog(QWidget* context, UpdateServices services)
{
    // A copy of the offer, which the button handler below captures as well. If the checker finds
    // another version while the dialog is open, the download still starts for the one this call
    // read.
    const auto info = services.checker.info();
    if (info && services.self.isReadyFor(info->version)) {
        co_await showUpdateReadyDialog(context, services);
        co_return;
    }
    auto* dialog = new UpdateDialog(UpdateDialogState::of(services), context ? context->window() : nullptr);
    // Points at the updater itself, so the handler does not depend on the services parameter,
    // which lives in this coroutine's frame.
    update::SelfUpdate* self = &services.self;
    // The dialog is also the context object, so the connection ends with it. The handler merely
    // starts the download; the coroutine does not wait for it to finish.
    QObject::connect(dialog, &UpdateDialog::updateNow, dialog, [info, self] {
        if (info)
            self->startDownload(*info);
    });
    co_await runDialog(dialog);
}

// Declining returns before anything is stopped or applied, so the user can come back to the same
// question later.
QCoro::Task<void> showUpdateReadyDialog(QWidget* context, UpdateServices services)
{
    update::SelfUpdate& self = services.self;
    // Counted once, before the dialog opens; the number in the warning does not change while the
    // user decides.
    const int running = int(SetQueue::instance().running().size());
    const bool accepted
        = co_await runDialog(new UpdateReadyDialog(self.readyVersion(), running, context ? context->window() : nullptr));
    if (!accepted)
        co_return;
    // The work is stopped only after the user has agreed and before the update is applied, so that
    // jobs are not still running when the program restarts.
    co_await stopWorkForQuit();
    // An empty string means there is no failure to report. Otherwise the code goes to the updater,
    // where the settings block reads its error and turns it into text with updateErrorText().
    const QString error = co_await self.applyAndRestart();
    if (!error.isEmpty())
        self.failWith(error);
}

// The check has three outcomes: true for a newer version, false for none, and no value when the
// check itself failed.
QCoro::Task<void> checkUpdatesNow(QWidget* context, UpdateServices services)
{
    QPointer<QWidget> guard(context);
    const std::optional<bool> newer = co_await services.checker.checkNow();
    // The widget may have been destroyed during the check; then there is nowhere to show a result.
    if (!guard)
        co_return;
    // Compare with true and false explicitly: a plain test of the optional would also succeed when
    // it holds false, and an empty one equals neither, which leads to the last branch.
    if (newer == true) {
        const update::SelfUpdate& self = services.self;
        const bool busy = self.phase() == update::UpdatePhase::downloading || self.phase() == update::UpdatePhase::unpacking;
        // The offered version is already being downloaded or unpacked, so a dialog offering it
        // again would be pointless. If the work under way is for a different version, the dialog
        // does open.
        if (busy && self.targetVersion() == services.checker.offeredVersion())
            co_return;
        co_await showUpdateDialog(guard, services);
    } else if (newer == false) {
        snack(guard, l10n::tr(QStringLiteral("У вас последняя версия"), QStringLiteral("You have the latest version")));
    } else {
        snack(guard, l10n::tr(QStringLiteral("Не удалось связаться с сайтом — проверьте интернет"),
                              QStringLiteral("Could not reach the site — check the connection")));
    }
}

// Each note is a row of its own with the bullet in a separate label, so wrapped lines align under
// the note's text and not under the bullet.
UpdateNotes::UpdateNotes(const QStringList& notes, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("updateNotes"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const QString& note : notes) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        auto* bullet = new ui::PlainLabel(QStringLiteral("• "), this);
        bullet->setProperty("role", "muted");
        setTextSize(bullet, 13);
        auto* text = new ui::PlainLabel(this);
        text->setObjectName(QStringLiteral("note"));
        setTextSize(text, 13);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setText(note);
        row->addWidget(bullet, 0, Qt::AlignTop);
        // The text takes all the spare width and the bullet keeps its natural size.
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
    layout->addStretch(1); // spare height stays below the notes, not between them
}

// The width is fixed while the height is only capped: a short list stays small and a long one
// scrolls beyond 420 px.
WhatsNewDialog::WhatsNewDialog(const QString& version, const QStringList& notes, QWidget* parent)
    : QDialog(parent)
{
    QVBoxLayout* layout = dialogLayout(
        this, QStringLiteral("whatsNewDialog"), l10n::tr(QStringLiteral("Что нового в "), QStringLiteral("What is new in ")) + version);
    auto* area = scrolled(new UpdateNotes(notes));
    area->setFixedWidth(480);
    area->setMaximumHeight(420);
    layout->addWidget(area);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* all = button(l10n::tr(QStringLiteral("Все изменения"), QStringLiteral("All changes")), "allChangesButton", "text");
    auto* ok = button(l10n::tr(QStringLiteral("Понятно"), QStringLiteral("Got it")), "gotItButton", "filled");
    ok->setDefault(true);
    buttons->addWidget(all);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // Opens the changelog without closing the dialog. The language is read at the click, not when
    // the dialog is built.
    connect(all, &QPushButton::clicked, this, [] { openPage(updateChangelogPage(AppSettings::uiRu())); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Two values shape the dialog: info decides the title and the notes, supported decides the
// explanation. The button that updates in place needs both, while the link to the site is there in
// each case.
UpdateDialog::UpdateDialog(const UpdateDialogState& state, QWidget* parent) : QDialog(parent)
{
    // English needs words after the version and Russian does not, hence the empty Russian suffix:
    // "A new version 2.1 is out".
    const QString title = state.info
        ? l10n::tr(QStringLiteral("Вышла новая версия "), QStringLiteral("A new version ")) + state.info->version
            + l10n::tr(QString(), QStringLiteral(" is out"))
        : l10n::tr(QStringLiteral("Обновления"), QStringLiteral("Updates"));
    QVBoxLayout* layout = dialogLayout(this, QStringLiteral("updateDialog"), title);
    setMinimumWidth(440);
    if (!state.installedVersion.isEmpty()) {
        addText(layout,
                l10n::tr(QStringLiteral("Сейчас стоит %1 (сборка %2)"), QStringLiteral("Installed: %1 (build %2)"))
                    .arg(state.installedVersion, state.installedBuild),
                "muted", 12)
            ->setObjectName(QStringLiteral("installedLine"));
    }
    if (state.info && !state.info->notes.isEmpty()) {
        auto* heading = addText(layout, l10n::tr(QStringLiteral("Что нового"), QStringLiteral("What is new")));
        setTextSize(heading, 14, QFont::DemiBold);
        auto* area = scrolled(new UpdateNotes(state.info->notes));
        area->setMaximumHeight(260);
        layout->addWidget(area);
    }
    if (state.supported) {
        addText(layout, l10n::tr(QStringLiteral("Скачивание идёт в фоне — работать можно как обычно. Когда всё будет готово, "
                                                "вверху появится кнопка «Обновить»."),
                                 QStringLiteral("The download runs in the background — keep working as usual. When it is "
                                                "ready, an “Update” button appears at the top.")))
            ->setObjectName(QStringLiteral("explanation"));
    } else {
        addText(layout, l10n::tr(QStringLiteral("Обновиться на месте не выйдет: приложение запущено не из установленной "
                                                "копии. Скачайте новую версию с сайта."),
                                 QStringLiteral("An in-place update is not possible: the app is not running from an "
                                                "installed copy. Download the new version from the site.")))
            ->setObjectName(QStringLiteral("explanation"));
        auto* reason = addText(layout, state.unsupportedReason, "faint", 12);
        reason->setObjectName(QStringLiteral("unsupportedReason"));
        // Lets the user select the reason with the mouse and copy it.
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = button(l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")), "closeButton", "text");
    auto* site = button(l10n::tr(QStringLiteral("Скачать с сайта"), QStringLiteral("Download from the site")), "siteButton");
    buttons->addWidget(close);
    buttons->addWidget(site);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(site, &QPushButton::clicked, this, [this] {
        openPage(updateSitePage(AppSettings::uiRu()));
        // Going to the site closes the dialog as rejected, because no update was started from
        // here.
        reject();
    });
    // Without an offer or without support the pointer stays null, so users of updateNowButton()
    // must check it.
    if (state.supported && state.info) {
        _updateNow = button(l10n::tr(QStringLiteral("Обновить сейчас"), QStringLiteral("Update now")), "updateNowButton", "filled");
        _updateNow->setDefault(true);
        buttons->addWidget(_updateNow);
        connect(_updateNow, &QPushButton::clicked, this, [this] {
            // The signal goes out before the dialog is accepted, so the handler in
            // showUpdateDialog() has already started the download when the dialog reports its
            // result.
            Q_EMIT updateNow();
            accept();
        });
    }
    layout->addLayout(buttons);
}

// Only asks the question; stopping the work and applying the update are left to
// showUpdateReadyDialog(), which acts on the accepted result.
UpdateReadyDialog::UpdateReadyDialog(const QString& version, int runningJobs, QWidget* parent) : QDialog(parent)
{
    QVBoxLayout* layout = dialogLayout(this, QStringLiteral("updateReadyDialog"),
                                       l10n::tr(QStringLiteral("Новая версия готова"), QStringLiteral("The new version is ready")));
    setMinimumWidth(420);
    addText(layout, QStringLiteral("Clipforge ") + version)->setObjectName(QStringLiteral("readyVersion"));
    addText(layout, l10n::tr(QStringLiteral("Приложение закроется и откроется уже обновлённым."),
                             QStringLiteral("The app will close and open again already updated.")));
    // With a count of 0 the whole row is left out, so the warning appears only if there is
    // something to interrupt.
    if (runningJobs > 0) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* mark = iconLabel(QStringLiteral("warning"), 18);
        mark->setStyleSheet(QStringLiteral("color: %1;").arg(amber.name()));
        auto* warning = new ui::PlainLabel(
            l10n::tr(QStringLiteral("Сейчас работают агенты (%1) — они остановятся. Продолжить их можно будет кнопкой "
                                    "«Продолжить» в наборе."),
                     QStringLiteral("Agents are running (%1) — they will stop. You can resume them with “Continue” in the set."))
                .arg(runningJobs));
        warning->setObjectName(QStringLiteral("runningWarning"));
        warning->setWordWrap(true);
        warning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(mark, 0, Qt::AlignTop);
        row->addWidget(warning, 1);
        layout->addLayout(row);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* later = button(l10n::tr(QStringLiteral("Позже"), QStringLiteral("Later")), "laterButton", "text");
    auto* ok = button(l10n::tr(QStringLiteral("Обновить и перезапустить"), QStringLiteral("Update and restart")),
                      "updateRestartButton", "filled");
    ok->setDefault(true);
    buttons->addWidget(later);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace ui
