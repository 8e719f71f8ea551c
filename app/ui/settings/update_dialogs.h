#pragma once
// The update dialogs and the messages of update failures: the what's-new dialog shown
// once after an update, the update dialog, the dialog that applies a ready update and
// the manual check. The state comes from UpdateChecker and SelfUpdate.
#include "app/services/update/app_version.h"
#include "app/services/update/self_update.h"
#include "app/services/update/update_checker.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QPushButton;

namespace ui {

// The update services a view follows: the program's own unless a test gives others.
struct UpdateServices {
    update::UpdateChecker& checker = update::UpdateChecker::instance();
    update::SelfUpdate& self = update::SelfUpdate::instance();
};

// The message of a self-update error code: the code splits at its first ":" into a kind
// and a detail; an unknown kind gives the whole code unchanged.
QString updateErrorText(const QString& code);

// The update site's home page and full changelog, in the interface's language.
QString updateSitePage(bool ru);
QString updateChangelogPage(bool ru);

// Due when a version was recorded before and it is not the running one.
bool shouldShowWhatsNew(const QString& lastSeen, const QString& running);
// Records the running version and, when an update brought it, shows its notes from the
// shipped changelog once (nothing when the changelog has none).
QCoro::Task<void> maybeShowWhatsNew(QWidget* context, QString running = update::runningVersion());

// The ready dialog when the offered update is staged, else the update dialog.
QCoro::Task<void> showUpdateDialog(QWidget* context, UpdateServices services = {});
// Asks, then stops the work and applies the staged update; a failure goes to SelfUpdate.
QCoro::Task<void> showUpdateReadyDialog(QWidget* context, UpdateServices services = {});
// Checks at once and tells the outcome (a dialog for a newer version, else a notice).
QCoro::Task<void> checkUpdatesNow(QWidget* context, UpdateServices services = {});

// Release notes one per line, each behind a muted bullet, 6 px apart.
class UpdateNotes : public QWidget {
    Q_OBJECT
public:
    explicit UpdateNotes(const QStringList& notes, QWidget* parent = nullptr);
};

// "What is new in <version>": the notes, "All changes" and "Got it".
class WhatsNewDialog : public QDialog {
    Q_OBJECT
public:
    WhatsNewDialog(const QString& version, const QStringList& notes, QWidget* parent = nullptr);
};

// What the update dialog shows, taken when it opens.
struct UpdateDialogState {
    std::optional<update::UpdateInfo> info;
    QString installedVersion;
    QString installedBuild;
    bool supported = false;
    QString unsupportedReason;
    static UpdateDialogState of(const UpdateServices& services);
};

// The offered version with its notes and the way to get it.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateDialog(const UpdateDialogState& state, QWidget* parent = nullptr);
    // Present only when an in-place update is possible.
    QPushButton* updateNowButton() const { return _updateNow; }

Q_SIGNALS:
    // "Update now" was pressed.
    void updateNow();

private:
    QPushButton* _updateNow = nullptr;
};

// "The new version is ready", with a warning while set jobs run; accepted = update.
class UpdateReadyDialog : public QDialog {
    Q_OBJECT
public:
    UpdateReadyDialog(const QString& version, int runningJobs, QWidget* parent = nullptr);
};

} // namespace ui
