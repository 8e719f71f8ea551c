#pragma once
// What the posting queue does across all known projects, and its controls: pause or
// resume, the posts of this run whose placement another program deleted while they went
// out (PublishQueue::lostPosts), what uploads now (progress, speed, time left), what
// waits, needs attention, comes next, was uploaded and went out this week; a tile opens
// its placement's dialog, its buttons post, retry, remove or open the post on the
// platform. Compact in the posting button's popup (limited sections, a line for the
// uploaded ones, a button to the page), full on the posting queue page.
//
// The overview, which reads every known project's database, is read only when the
// queue's change counter moved, after a dialog of the view closed, at most once a second
// while a known project's store changes (a write of this window or another,
// KnownStoresWatch), and every 15 seconds, and only while the view is shown (a hidden view
// reads when it shows again); the selection and the scroll stay. A progress
// notification only updates the current tile. The sections are rows of one list
// (publish_queue_list.h), each section a block of its model that a sync updates in place by
// job key, so a queue of thousands opens and scrolls at the cost of what is on screen.
// Placement errors are shown without the channel's secrets; a post's link opens only as a
// web address.
#include "app/services/publish/queue/publish_job.h"
#include "app/ui/common/look_stamp.h"

#include "app/ui/publishing/publish_queue_tile.h"

#include <QHash>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

namespace publish {
class PublishConnections;
} // namespace publish
class QLabel;
class QPushButton;

namespace publish {
class PublishQueue;
}
namespace ui {

class QueueListView;

using ShowProject = std::function<void(const QString& folder)>;

// The seams of the posting views (the view, its page and the posting button).
struct PublishQueueViewOptions {
    using TimerFactory =
        std::function<void(QObject* owner, std::chrono::milliseconds interval, std::function<void()> run)>;

    publish::PublishQueue* queue = nullptr;                   // the program's queue when null
    publish::PublishConnections* connections = nullptr;                // the program's connections when null
    std::function<QDateTime()> now;                           // the wall clock when not given
    TimerFactory startTimer;                                  // a QTimer owned by `owner` when not given
};

} // namespace ui

namespace publishing_detail {

struct PublishQueueViewState {
    publish::PublishOverview overview;
    qint64 version = -1; // the queue's counter when the overview was read
    bool stale = false;  // a read was due while hidden
    QHash<QString, QString> names; // project folder to project name
};

} // namespace publishing_detail

namespace ui {

class PublishQueueView : public QWidget {
    Q_OBJECT
public:
    enum Section { now, queued, attention, next, uploaded, published, sectionCount };

    // `onOpenPage` and `onClose` are empty on the page; `onClose` closes the popup and
    // runs before a dialog opens.
    PublishQueueView(bool compact, ShowProject onOpenProject, std::function<void()> onOpenPage,
                     std::function<void()> onClose, PublishQueueViewOptions options = {}, QWidget* parent = nullptr);

    // Shows the remembered overview with the live pause, progress and speed.
    void sync();
    // Reads the overview anew and shows it; only marks it due while hidden.
    void reload();

    const publishing_detail::PublishQueueViewState& state() const { return _state; }
    bool compact() const { return _compact; }

    // For tests and shots.
    QueueListView* list() const { return _list; }
    // The job keys of the section's tiles in order; a tile's look, none without a tile.
    QStringList keys(Section section) const;
    std::optional<QueueTileLook> look(const QString& key) const;
    // The caption as drawn and the "and N more" line; empty when there is none.
    QString caption(Section section) const;
    QString moreText(Section section) const;
    bool sectionShown(Section section) const;
    QLabel* statusLine() const { return _status; }
    // What was said of posts whose placement another program deleted while they went out.
    QLabel* lostLine() const { return _lost; }
    QWidget* pausedBox() const { return _pausedBox; }
    QPushButton* pauseButton() const { return _pause; }
    QPushButton* resumeButton() const { return _resume; }
    QStringList chipTexts() const { return _chipTexts; }
    QLabel* summaryLine() const { return _summary; }
    QLabel* emptyLine() const { return _empty; }
    QPushButton* pageButton() const { return _pageButton; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void retranslate();
    void read();
    void queueChanged();
    void syncLost();
    void syncChips();
    void syncNow();
    void syncSection(Section section, const QList<publish::PublishJob>& jobs, int limit,
                     const std::function<QueueTileLook(const publish::PublishJob&, int index)>& lookOf);
    QueueTileLook baseLook(const publish::PublishJob& job);
    QString projectName(const QString& dir);
    QString redacted(const publish::PublishJob& job, const QString& text) const;
    QDate today() const;
    const publish::PublishJob* jobOf(const QString& key) const;
    QWidget* rootWindow() const;

    void activate(const QString& key, TilePart part);
    void tileAction(const QString& key);
    void openDetails(const QString& key);
    void removeJob(const QString& key);
    void openLink(const QString& key);

    bool _compact;
    ShowProject _onOpenProject;
    std::function<void()> _onOpenPage;
    std::function<void()> _onClose;
    PublishQueueViewOptions _options;
    publish::PublishQueue& _queue;
    publish::PublishConnections& _connections;
    publishing_detail::PublishQueueViewState _state;
    ui::LookStamp _look;

    QueueListView* _list = nullptr;
    QLabel* _title = nullptr;
    QPushButton* _pause = nullptr;
    QPushButton* _resume = nullptr;
    QLabel* _status = nullptr;
    QLabel* _lost = nullptr;
    QWidget* _pausedBox = nullptr;
    QLabel* _pausedText = nullptr;
    QWidget* _chips = nullptr;
    QStringList _chipTexts;
    QLabel* _summary = nullptr;
    QLabel* _empty = nullptr;
    QPushButton* _pageButton = nullptr;
};

} // namespace ui
