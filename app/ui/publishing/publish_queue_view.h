#pragma once
// What the posting queue does across all known projects, and its controls: pause or
// resume, what uploads now (progress, speed, time left), what waits, needs attention,
// comes next, was uploaded and went out this week; a tile opens its placement's dialog,
// its buttons post, retry, remove or open the post on the platform. Compact in the
// posting button's popup (limited sections, a line for the uploaded ones, a button to
// the page), full on the posting queue page.
//
// The overview, which reads every known project's database, is read only when the
// queue's change counter moved, after a dialog of the view closed, and every 15 seconds,
// and only while the view is shown (a hidden view reads when it shows again). A progress
// notification only updates the current tile. Tiles are kept by job key and updated in
// place; the page builds the tiles in view and a screen more, the rest as they scroll in
// (their room kept meanwhile, so the scroll bar tells the whole length; see RowBudget). Placement errors are shown without the channel's secrets; a post's link opens
// only as a web address.
#include "app/services/publish/queue/publish_job.h"
#include "app/ui/common/look_stamp.h"

#include <QHash>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>

namespace publish {
class PublishConnections;
} // namespace publish
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
namespace ui {

class QueueTile;
struct QueueTileLook;
class RowBudget;

} // namespace ui

namespace publish {
class PublishQueue;
}
namespace ui {

class SectionTitle;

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

namespace detail {

struct PublishQueueViewState {
    publish::PublishOverview overview;
    qint64 version = -1; // the queue's counter when the overview was read
    bool stale = false;  // a read was due while hidden
    QHash<QString, QString> names; // project folder to project name
};

// A section: its caption, its tiles by job key and the "and N more" line.
struct QueueSection {
    QWidget* box = nullptr;
    ui::SectionTitle* title = nullptr;
    QVBoxLayout* tiles = nullptr;
    QLabel* more = nullptr;
    QWidget* rest = nullptr; // on the page: the room of the tiles not built yet
    QHash<QString, ui::QueueTile*> byKey;
    QStringList order;
};

} // namespace detail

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

    const detail::PublishQueueViewState& state() const { return _state; }
    bool compact() const { return _compact; }

    // For tests and shots.
    QList<QueueTile*> tiles(Section section) const;
    QueueTile* tile(const QString& key) const;
    QString caption(Section section) const;
    QLabel* moreLine(Section section) const;
    bool sectionShown(Section section) const;
    QLabel* statusLine() const { return _status; }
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
    void syncChips();
    void syncNow();
    void syncSection(Section section, const QList<publish::PublishJob>& jobs, int limit,
                     const std::function<QueueTileLook(const publish::PublishJob&, int index)>& lookOf);
    // On the page: the room of the first shown section's unbuilt tiles, or null.
    QWidget* firstRoom() const;
    void orderTabChain();
    QueueTileLook baseLook(const publish::PublishJob& job);
    QString projectName(const QString& dir);
    QString redacted(const publish::PublishJob& job, const QString& text) const;
    QDate today() const;
    const publish::PublishJob* jobOf(const QString& key) const;
    QWidget* rootWindow() const;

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
    detail::PublishQueueViewState _state;
    ui::LookStamp _look;
    RowBudget* _budget = nullptr; // on the page: the tiles built at most, in the order of the sections
    int _unspent = 0;  // what the sections of this sync left of it
    bool _reordered = false; // a section's tiles changed: the Tab chain is ordered again

    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _column = nullptr;
    QLabel* _title = nullptr;
    QPushButton* _pause = nullptr;
    QPushButton* _resume = nullptr;
    QLabel* _status = nullptr;
    QWidget* _pausedBox = nullptr;
    QLabel* _pausedText = nullptr;
    QWidget* _chips = nullptr;
    QStringList _chipTexts;
    std::array<detail::QueueSection, sectionCount> _sections;
    QLabel* _summary = nullptr;
    QLabel* _empty = nullptr;
    QPushButton* _pageButton = nullptr;
};

} // namespace ui
