#pragma once
// The outside components of chosen groups, one card each with its state (found with its
// version, missing, still being examined) and its action: install with a live log,
// prepare the capture browser, open a page, copy the install command, or sign in to an
// installed agent. "Check again" under the cards examines everything anew.
//
// The panel checks once when it is first shown, after every install and on "Check
// again". configure() shows other groups and moves the callback without a new check.
// A panel that is gone ignores the answers still under way.
#include "app/services/doctor/doctor.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
namespace ui {

class Spinner;

// The panel's state while it is shown.
struct ComponentsPanelState {
    doctor::StatusMap statuses; // of the last completed full check
    QSet<QString> busy;         // ids whose install or preparation runs
    bool checking = false;      // a full check runs
};

// The dialog that follows one install: the command, the newest log lines and, once the
// command has ended, "Done" (exit 0) or "Close". Clicks outside it do nothing.
class InstallDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int maxLines = 400;
    InstallDialog(const QString& title, const QString& command, QWidget* parent = nullptr);
    void appendLine(const QString& line);
    void finish(int exitCode);
    QPlainTextEdit* log() const { return _log; }
    QPushButton* closeButton() const { return _close; }

private:
    QPlainTextEdit* _log;
    ui::Spinner* _spinner;
    QPushButton* _close;
};

// The doctor's operations a components panel calls; tests put fakes in.
struct ComponentsServices {
    std::function<QCoro::Task<doctor::StatusMap>()> checkAll = [] { return doctor::Doctor::checkAll(); };
    std::function<QCoro::Task<int>(QString, std::function<void(const QString&)>)> runInstall =
        &doctor::Doctor::runInstall;
    std::function<QCoro::Task<bool>(QString)> act = &doctor::Doctor::act;
};

class ComponentsPanel : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const doctor::StatusMap&)>;
    using Services = ComponentsServices;

    explicit ComponentsPanel(QList<doctor::ComponentGroup> groups, OnChanged onChanged = {},
                             Services services = {}, QWidget* parent = nullptr);

    // Shows the components of `groups`; the next completed check calls `onChanged`.
    void configure(QList<doctor::ComponentGroup> groups, OnChanged onChanged);
    const QList<doctor::ComponentGroup>& groups() const { return _groups; }
    // Starts a full check (also while one runs).
    void recheck();
    const ComponentsPanelState& state() const { return _state; }
    void sync();

    // The row's parts by component id, for looking at in tests.
    QWidget* row(const QString& id) const;
    // The install dialog last opened (null once it closed and was deleted).
    InstallDialog* installDialog() const { return _dialog; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        doctor::Component component;
        QWidget* card = nullptr;
        ui::Spinner* pending = nullptr;
        QLabel* mark = nullptr;
        QLabel* title = nullptr;
        QLabel* required = nullptr;
        QLabel* detail = nullptr;
        ui::Spinner* busy = nullptr;
        QToolButton* copy = nullptr;
        QPushButton* install = nullptr;
        QPushButton* signIn = nullptr;
    };
    void buildRow(Row& row, QVBoxLayout* layout);
    void syncRow(Row& row);
    QCoro::Task<void> runCheck();
    QCoro::Task<void> install(QString id);

    QList<doctor::ComponentGroup> _groups;
    OnChanged _onChanged;
    Services _services;
    ComponentsPanelState _state;
    std::vector<Row> _rows;
    bool _shownOnce = false;
    int _checksRunning = 0;
    QPointer<InstallDialog> _dialog;
    ui::Spinner* _checkSpinner;
    QPushButton* _checkAgain;
};

// A row's title and explanation in the interface language.
QString componentTitle(const QString& id);
QString componentWhy(const QString& id);

} // namespace ui
