#pragma once
// The workspace of one open project: a header (colour, name, folder, the cloud backup,
// the videos folder and the properties), the composer, the paused-queue banner and the
// list of sets (set_list.h) on the left, and the selected set's view on the right.
//
// The list is a model of one card per set and a view that paints only the cards on
// screen; selecting a set scrolls the column to its card. The sets and the marks of all
// their videos are read in two queries at each change of the store, and the model takes
// them as the rows that changed; a change of the set queue only computes again the cards
// of the sets that have (or had) a job, and the model changes those that differ.
//
// The screen reloads its sets on every change of the project's store and redraws on every
// change of the set queue and the cloud backup. While the project has a queued or running
// set it scans the set folders every 5 s and imports each set whose folder changed; the
// scanning starts at the first queue or backup notification that finds the project busy
// and ends, after one last scan, at the first that finds it idle. A folder's stamp is
// remembered before its import is awaited, so overlapping scans never import an unchanged
// folder twice; a failed import or an unreadable folder ends that scan (logged). An import
// notifies only when it changed the rows, so after each the card's poster and the set's
// pane look at the folder's files again (a poster rewritten, a screenshot added).
#include "app/models/set_video.h"
#include "app/models/video_set.h"
#include "app/ui/common/look_stamp.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
namespace ui {

class Composer;
class ElidedLabel;
class ProjectLostNotice;

} // namespace ui
namespace data {
class ProjectStore;
} // namespace data
namespace ui {

class SetListView;
struct SetCardData;

} // namespace ui

namespace yandex {
class CloudSync;
class YandexAccount;
}
namespace ui {

class ColorDot;
class EmptyState;

struct ProjectScreenOptions {
    yandex::YandexAccount* account = nullptr; // null: the program's own
    yandex::CloudSync* sync = nullptr;        // null: the program's own
    std::chrono::milliseconds scanEvery{5000};
    // The project properties dialog; empty: the program's own.
    std::function<QCoro::Task<void>(QWidget* context, QString folder)> projectSettings;
};

} // namespace ui

namespace project_detail {

enum class SetTab;

// Where the user is in a set's view: the set, the view's tab and the video it shows.
struct SetViewPlace {
    QString set;
    std::optional<SetTab> tab;
    std::optional<QString> video;
};

struct ProjectScreenState {
    QList<models::VideoSet> sets; // newest first, as of the last reload
    QHash<QString, QList<models::SetVideo>> videos; // by set, their marks as of the last reload
    std::optional<QString> selected;
    QString readFailure; // why the last reload failed (said once)
    // The set view's place while no view is made (the folder lost, the screen of the
    // project's new place not yet showing its set): the view made next for that set takes it.
    std::optional<SetViewPlace> place;
};

} // namespace project_detail

namespace ui {

class ProjectScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProjectScreen(QString folder, QWidget* parent = nullptr, ProjectScreenOptions options = {});

    const QString& folder() const { return _folder; }
    const project_detail::ProjectScreenState& state() const { return _state; }

    // Reads the sets anew and keeps (or makes) a selection.
    void reload();
    // A change of the set queue or the backup: starts or ends the scanning, then redraws.
    void onQueue();
    void sync();
    // Asks the set view's video pane, when one shows, to save its unsaved texts; false
    // when the screen must stay as it is.
    bool saveBeforeLeaving();
    void select(const QString& setId);
    // Looks at every set folder and imports those whose stamp changed.
    QCoro::Task<void> scan();
    // The files of the set's folder changed: its card and its pane show them anew.
    void folderChanged(const QString& setId);
    // Backs the project up and tells how it went.
    QCoro::Task<void> toDisk();

    bool scanning() const { return _scanTimer != nullptr; }
    // Imports the scans have started since the screen was made.
    int imports() const { return _imports; }

    Composer* composer() const { return _composer; }
    QLabel* nameLabel() const { return _name; }
    QPushButton* toDiskButton() const { return _toDisk; }
    // The copying block and the paused queue's banner, made when first shown (or asked for).
    QWidget* copyingBlock();
    QWidget* banner();
    QLabel* bannerText();
    QPushButton* resumeButton();
    QLabel* noSets() const { return _noSets; }
    // The list of the sets' cards, in the sets' order.
    SetListView* setList() const { return _list; }
    // The card of the set as the list shows it, or null.
    const SetCardData* cardOf(const QString& setId) const;
    QScrollArea* leftColumn() const { return _leftColumn; }
    // The set view of the selected set, or null while the empty state shows.
    QWidget* setView() const { return _setView; }
    // The pane's empty state and the lost folder's notice, made when first shown (or asked for).
    ui::EmptyState* emptyState();
    ProjectLostNotice* lostNotice();

protected:
    // A language change: sync() sets every text anew.
    void changeEvent(QEvent* event) override;

private:
    data::ProjectStore& store() const;
    void startScan();
    void syncHeader();
    void syncCloud();
    void syncBanner();
    void syncCards();
    void syncPane();
    void syncPaneOnce();
    // Shows the notice in place of the project once its folder is lost; true then.
    bool syncLost();
    // The place (project_screen_place.cpp): noted before the set view goes, shown again by
    // the next view of its set, and handed over to the screen of a new place.
    void keepPlace();
    void restorePlace(QWidget* setView);
    void takeHandedOverPlace();
    void handOverPlace(const QString& oldPath, const QString& newPath);

    QString _folder;
    ProjectScreenOptions _options;
    ui::LookStamp _look;
    project_detail::ProjectScreenState _state;
    QTimer* _scanTimer = nullptr;
    QHash<QString, qint64> _stamps;
    int _imports = 0;

    ui::ColorDot* _dot;
    QLabel* _name;
    ElidedLabel* _path;
    QHBoxLayout* _head;
    QWidget* _copying = nullptr;
    ElidedLabel* _copyingText = nullptr;
    QProgressBar* _copyingBar = nullptr;
    QPushButton* _toDisk;
    QToolButton* _videos;
    QToolButton* _properties;
    Composer* _composer;
    QVBoxLayout* _column;
    QWidget* _banner = nullptr;
    QLabel* _bannerText = nullptr;
    QPushButton* _resume = nullptr;
    QWidget* _setsTitle;
    QLabel* _noSets;
    SetListView* _list;
    bool _cardsStale = true; // the store or the look changed: every card is made again
    QSet<QString> _jobSets;  // the sets that had a job in the queue when the cards were made
    std::optional<QString> _cardSelected; // the set whose card was made selected
    QVBoxLayout* _pane;
    QScrollArea* _leftColumn;
    QWidget* _paneHolder;
    QHBoxLayout* _body;
    ProjectLostNotice* _lost = nullptr;
    QPointer<QWidget> _setView;
    QString _setViewId;
    bool _syncingPane = false;
    bool _paneStale = false;
    ui::EmptyState* _empty = nullptr;
};

} // namespace ui
