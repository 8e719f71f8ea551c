#pragma once
// The shell's home tab: the publishing calendar across all known projects. A grid of one
// row per channel and one column per day (one or two weeks), or a four-week list by day;
// filters by project and by status; a chip opens its placement's dialog and drags to
// another day (and to another channel of its own project). Without a known project it
// shows the welcome state.
//
// It reloads (loadCalendar, on the interface thread) when shown after a change, on the
// header's actions, a filter change, a drop, a dialog that saved, a change of the known
// projects, and at most once a second while the posting queue reports changes.
#include "app/ui/publishing/calendar_state.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QToolButton;

namespace calendar {
class CalendarCell;
class CalendarListView;
} // namespace calendar

namespace ui {

class EmptyState;
class FilterChip;
class FlowLayout;
class SegmentedButton;

using ShowProject = std::function<void(const QString& folder)>;
using OpenFolder = std::function<void()>;

struct CalendarScreenOptions {
    std::function<QDateTime()> now;         // the wall clock when not given
    publish::PublishQueue* queue = nullptr; // the program's queue (and its index pusher) when null
};

class CalendarScreen : public QWidget {
    Q_OBJECT
public:
    // The week grids show the channels' rows this many at a time, with a pager when there are more.
    static constexpr int gridRowsPerPage = 25;

    // `showProject` switches the shell to a project; `openFolder` asks for a folder to open.
    CalendarScreen(ShowProject showProject, OpenFolder openFolder, QWidget* parent = nullptr);
    CalendarScreen(ShowProject showProject, OpenFolder openFolder, CalendarScreenOptions options,
                   QWidget* parent = nullptr);

    // Shows the state (no loading).
    void sync();
    // Loads the days shown and shows them; only marks the data stale while hidden.
    void reload();

    // The header's and the filters' actions.
    void shift(int weeks);
    void today();
    void setMode(services::CalendarMode mode);
    void setPlannedOnly(bool on);
    void showAllProjects();
    void toggleProject(const QString& dir, bool selected);
    // Opens the dialog of the visible entry at `index`.
    void openEntry(int index);
    // The drop of the visible entry at `index` on `day` in the row `rowKey`.
    void dropEntry(int index, const QDate& day, const QString& rowKey, const QString& rowChannelId);

    const calendar::CalendarState& state() const { return _state; }
    ui::EmptyState* emptyState() const { return _empty; }
    QLabel* rangeLabel() const { return _range; }
    ui::FilterChip* allChip() const { return _all; }
    QList<ui::FilterChip*> projectChips() const { return _projectChips; }
    QWidget* body() const { return _body; }
    calendar::CalendarListView* list() const { return _list; }
    bool reloadPending() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void retranslate();
    // The project chips, made anew only when the projects, their names or colours changed.
    void syncProjects();
    ui::FilterChip* projectChip(const QString& dir, const models::ProjectMeta& meta);
    void syncBody();
    void showBody(QWidget* next);
    // The grid, built anew only when its rows changed; other days or another column width
    // date and size its cells again (and add or remove some); else only its cells take the
    // new entries.
    QWidget* syncGrid();
    // `rows`: the page of the channels' rows shown, of `total`.
    QWidget* buildGrid(const QList<services::CalendarRow>& rows, bool noChannelRow, int width, int total);
    // The days' heading, made in `parent`.
    QWidget* buildHead(QWidget* parent, int width);
    // A channel's row, made in `parent`; `today` marks its cell of that day.
    QWidget* buildRow(QWidget* parent, const QString& key, const QString& label, const QString& times,
                      const QString& channelId, int width, const QDate& today);
    // The cell of the row `key` for the day at `index`, made in the row.
    calendar::CalendarCell* addCell(const QString& key, int index, int width, const QDate& today);
    // The grid's heading and cells for the days of the state, `width` wide each.
    void redateGrid(int width);
    // `entries`: indices into the visible entries, in time order.
    void fillRow(const QList<calendar::CalendarCell*>& cells, const QList<int>& entries);
    // The list, kept for the life of the screen; a load updates only its changed rows.
    QWidget* syncList();
    int visibleIndexOf(const QString& entryKey) const;
    QWidget* emptyBody(const QString& icon, const QString& title, const QString& text = {});
    QDate todayDate() const;
    const services::CalendarEntry& visibleEntry(int index) const { return _entries.at(_visible.at(index)); }
    void queueChanged();

    ShowProject _showProject;
    OpenFolder _openFolder;
    CalendarScreenOptions _options;
    calendar::CalendarState _state;
    QList<services::CalendarEntry> _entries; // the last load's entries, shared with it
    QList<int> _visible;           // indexes into _entries of those shown

    bool _stale = true;
    int _builtWidth = 0;

    QStackedLayout* _pages = nullptr;
    ui::EmptyState* _empty = nullptr;
    QWidget* _main = nullptr;
    QLabel* _title = nullptr;
    QToolButton* _previous = nullptr;
    QPushButton* _today = nullptr;
    QToolButton* _next = nullptr;
    QLabel* _range = nullptr;
    ui::FilterChip* _planned = nullptr;
    ui::SegmentedButton* _mode = nullptr;
    QToolButton* _refresh = nullptr;
    QLabel* _projectsLabel = nullptr;
    ui::FilterChip* _all = nullptr;
    ui::FlowLayout* _chipRow = nullptr;
    QList<ui::FilterChip*> _projectChips;
    QStringList _projectChipLooks; // folder, name and colour of each
    QLabel* _legendVideo = nullptr;
    QLabel* _legendShort = nullptr;
    QLabel* _legendVideoIcon = nullptr;
    QLabel* _legendShortIcon = nullptr;
    QColor _iconText, _iconMuted; // the colours the header's icons were drawn in
    QWidget* _bodyHost = nullptr;
    QWidget* _body = nullptr;
    // A row of the grid: its line of cells after the channel's labels.
    struct GridRow {
        QHBoxLayout* line = nullptr;
        QString channelId;
        QList<calendar::CalendarCell*> cells;
    };
    QWidget* _grid = nullptr;                          // the grid while it is the body
    QString _gridShape;                                // the rows it was built for
    QString _gridDays;                                 // the days and the column width it shows
    QWidget* _gridContent = nullptr;                   // the box of its heading and rows
    QWidget* _gridHead = nullptr;                      // the days' heading
    QScrollArea* _gridRowsArea = nullptr;              // where its rows scroll
    QHash<QString, GridRow> _gridRows;                 // its rows by row key
    int _firstGridRow = 0;                             // the first channel's row of the page shown
    calendar::CalendarListView* _list = nullptr;
    QDate _listStart;                                  // the first day the list showed
    QTimer* _reloadTimer = nullptr;
};

} // namespace ui
