#pragma once
// The pane of one video set on the project screen: its title, status, language, template,
// date, agent and brief, an error banner when the set failed, hit a limit or was
// interrupted, the actions on the set, and four tabs: Videos, Log, Plan and Files.
//
// The pane owns no data: it reads the set and its videos from the project store, asks the
// set queue for the live status and job, and hands each action to the queue, the store,
// the cloud backup or the set deletion. It follows the store and the queue. A tab page
// exists only while its tab is shown.
#include "app/ui/common/look_stamp.h"
#include "app/models/agent_kind.h"
#include "app/models/set_status.h"
#include "app/models/set_video.h"
#include "app/models/video_set.h"
#include "app/services/promo/prompts/run_mode.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace data {
class ProjectStore;
} // namespace data
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabBar;
class QToolButton;
class QVBoxLayout;
namespace promo {
struct SetJob;
} // namespace promo

namespace ui {

class StatusChip;

} // namespace ui

namespace project_detail {

class FilesTab;
class LogView;
class VideosTab;

enum class SetTab { videos, log, plan, files };

struct SetViewState {
    std::optional<models::VideoSet> set;
    QList<models::SetVideo> videos;
    std::optional<QString> selected; // vid of the video the Videos tab shows
    SetTab tab = SetTab::videos;
};

// The banner's text for a status and a set's error; empty for statuses without a banner.
QString bannerText(models::SetStatus status, const QString& error);
// The banner of a set another copy of the program holds, queued or running there.
QString elsewhereText(models::SetStatus stored);
// The agent kind whose sign-in the banner offers: the kind named after "login:" when it
// has a command-line program.
std::optional<models::AgentKind> signInKind(const QString& error);
// A drop-down of the four agent kinds starting at `kind`; `onChange` gets the choice.
QComboBox* agentField(models::AgentKind kind, std::function<void(models::AgentKind)> onChange, QWidget* parent);

} // namespace project_detail

namespace ui {

class SetView : public QWidget {
    Q_OBJECT
public:
    // `read`: the set's row as the caller has just read it, taken in place of reading it again.
    SetView(QString projectDir, QString setId, QWidget* parent = nullptr, std::optional<models::VideoSet> read = {});
    ~SetView() override;

    const QString& projectDir() const { return _projectDir; }
    const QString& setId() const { return _setId; }
    const project_detail::SetViewState& state() const { return _state; }

    // Reads the set and its videos again (keeping the selection while it exists), then sync().
    void reload();
    // Makes the widgets show the state and the queue's status.
    void sync();
    void showTab(project_detail::SetTab tab);
    void select(const QString& vid);
    // Asks the video pane, when one shows, to save its unsaved texts; false when the view
    // must stay as it is (the save failed).
    bool saveBeforeLeaving();

    // The actions.
    void continueSet();
    QCoro::Task<void> revise(std::optional<QString> text = std::nullopt);
    QCoro::Task<void> makeShorts();
    QCoro::Task<void> restart();
    QCoro::Task<void> deleteSet();
    QCoro::Task<void> backUp();
    void setAgent(models::AgentKind kind);
    void stop();
    void signIn();

    // The queue's status of the set (interrupted for a stored running set without a job).
    models::SetStatus queueStatus() const;
    models::AgentKind agent() const;
    // The file's modification time in milliseconds since the epoch; 0 when unreadable.
    static qint64 stampOf(const QString& path);

    QWidget* page() const { return _page; }
    QTabBar* tabBar() const { return _tabs; }
    QFrame* banner() const { return _banner; }
    QLabel* bannerLabel() const { return _bannerText; }
    QPushButton* signInButton() const { return _signIn; }
    QPushButton* action(const char* objectName) const;

protected:
    // A language change: sync() sets every text anew.
    void changeEvent(QEvent* event) override;

private:
    data::ProjectStore& store() const;
    void syncHeader(models::SetStatus status, bool active);
    void syncBanner(models::SetStatus status);
    void syncActions(models::SetStatus status, bool active);
    void syncPage();
    void buildPage();
    QString templateName() const;
    QPushButton* addAction(const char* objectName, const QString& role, std::function<void()> run);
    void enqueue(models::AgentKind agent, const QString& model, promo::RunMode mode, const QString& extra = {}, int shorts = 0);

    QString _projectDir;
    QString _setId;
    ui::LookStamp _look;
    project_detail::SetViewState _state;
    std::optional<models::VideoSet> _read; // the row the first reload takes

    QWidget* _body;
    QLabel* _title;
    ui::StatusChip* _status;
    QLabel* _info;
    QToolButton* _agentMenu;
    QLabel* _brief;
    QFrame* _banner;
    QLabel* _bannerText;
    QPushButton* _signIn;
    QHBoxLayout* _actions;
    QList<QPushButton*> _actionButtons;
    QTabBar* _tabs;
    QVBoxLayout* _pageHolder;
    QWidget* _page = nullptr;
    std::optional<project_detail::SetTab> _pageTab;
};

} // namespace ui
