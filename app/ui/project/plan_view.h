#pragma once
// The Plan tab of a set view: one launch date for the set and, per video, whether it goes
// out, on which day after the launch, at what time and on which of the project's channels.
// Saving replaces the set's planned placements. Each channel chip counts what other sets
// send on that channel the same day and warns when one lies less than two hours away.
//
// The tab follows the store: a change of the set's videos, placements or the project's
// channels (another window, the posting queue) is shown at once unless the plan holds
// unsaved edits, which stay; after its own save the tab shows what the store holds. The
// chips' counts of other sets follow a change of any known project's store (at most once a
// second), edits or not. A save
// writes only over the placements the tab read: when they changed meanwhile it asks first
// (keep mine / load the new one).
// Days are calendar days: a row's date is the launch date plus its day, and a time joins
// a date in local time, so daylight-saving changes keep the wall-clock time.
#include "app/ui/common/look_stamp.h"
#include "app/core/utils.h"
#include "app/models/channel.h"
#include "app/models/set_video.h"
#include "app/services/calendar_data.h"
#include "app/services/publish/queue/placements.h"

#include <QDate>
#include <QFrame>
#include <QHash>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace ui {

class EmptyState;
class KnownStoresWatch;
class FilterChip;
class Pager;
class PosterBox;

} // namespace ui

namespace project_detail {

// One video of the plan.
struct PlanRow {
    models::SetVideo video;
    bool enabled = true;
    int day = 0;                      // calendar days after the launch date
    std::optional<core::HourMinute> time;   // overrides every channel's default time
    QSet<QString> channelIds;
    int otherDays = 0;  // further days the row's placements stand on (a calendar move)
    bool moved = false; // its day or time was set: its placements take the row's moment
};

// What a channel chip shows.
struct PlanChip {
    bool selected = false;
    QDateTime at;
    QString label;   // "<channel label> · HH:MM" and " (+N)" when other sets post that day
    bool warn = false; // selected and another set's post lies less than 2 hours away
    QString tooltip;
};

// The plan of one set and what it is worked out from.
class PlanViewState {
public:
    static constexpr int othersBefore = 1; // days before the launch searched for other sets
    static constexpr int othersAfter = 70; // days after it
    static constexpr qint64 nearMs = 2 * 3600 * 1000;

    PlanViewState(QString projectDir, QString setId);

    // Reads channels, videos and placements, proposes the rows, then loadOthers().
    void init();
    // Reads the plan again when the store's channels, videos or placements of the set differ
    // from those read and the plan holds no unsaved edits; true when it did.
    bool follow();
    // The placements of other sets (another set id, or the same id in another project)
    // from the day before the launch to 70 days after it, across the known projects.
    void loadOthers();
    // Reads them again (a store of a known project changed); true when what the chips
    // show of them differs. The rows and their unsaved edits stay.
    bool followOthers();

    QDate rowDate(const PlanRow& row) const { return launch.addDays(row.day); }
    // The row's time on the channel: its override, else the channel's time for the video's
    // kind, else 18:00; on the row's date, local time.
    QDateTime at(const PlanRow& row, const models::Channel& channel) const;
    PlanChip chip(const PlanRow& row, const models::Channel& channel) const;

    void setLaunch(const QDate& date);
    // Main videos to day 0, enabled shorts to days 1, 2, … in order; disabled ones stay.
    void spread();
    // Whether "Save plan" is offered: a change, or a set without any placement.
    bool canSave();
    // Replaces the set's planned placements with one per enabled row and chosen channel
    // through the placement service (pairs with a kept scheduled, published, skipped or
    // in-flight placement are left out; a row whose day and time were not set keeps its
    // placements' moments). A failure keeps the plan dirty. `waiting` is told when the write
    // waits for a database another program holds. Nothing is written when the set's
    // placements differ from those read (changedOutside), unless `overwrite`.
    QCoro::Task<publish::PlacementsResult> save(std::function<void()> waiting = {}, bool overwrite = false);

    QString projectDir;
    QString setId;
    QList<models::Channel> channels;
    QList<PlanRow> rows;
    QDate launch;
    bool dirty = false;

    // The entries of other sets, by time.
    QList<const services::CalendarEntry*> others() const;

private:
    // What the plan was made from, as read.
    QList<models::SetVideo> _videos;
    QList<models::Placement> _placements;
    QList<services::CalendarEntry> _calendar; // the whole window, this set's entries included
    // What the chips compare of an entry of another set, worked out once per load (local
    // time conversions are dear): by channel key, by time.
    struct OtherPost {
        qsizetype index;
        qint64 ms;
        QDate day;
        bool skipped;
    };
    QHash<QString, QList<OtherPost>> _othersByKey;
    // What the chips read of the other sets' entries, one line each.
    QStringList othersRead() const;
};

// "Mon".."Sun" (or the list's names) of the date; empty unless `names` has seven parts.
QString weekdayOf(const QString& names, const QDate& date);

class PlanRowCard;

} // namespace project_detail

namespace ui {

// A plan of many videos or channels shows them a page at a time: the cards of
// `rowsPerPage` videos, and in each the chips of `chipsPerPage` channels, with a pager for
// each part that has more. A card's controls are made when it comes into the list's view
// (or takes the focus, or is asked for them); until then it stands in at the height a
// card of its kind (main video or short) was last laid out at.
class PlanView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowsPerPage = 25;
    static constexpr int chipsPerPage = 12;

    // What "Add channel" opens: the project's properties; completes when they close.
    using ChannelEditor = std::function<QCoro::Task<void>(QWidget* context, QString projectDir)>;

    // Without `channelEditor`, "Add channel" opens the project properties dialog.
    PlanView(QString projectDir, QString setId, QWidget* parent = nullptr, ChannelEditor channelEditor = {});
    ~PlanView() override;

    // Makes the widgets show the state.
    void sync();
    // The actions of the tool row.
    QCoro::Task<void> pickLaunch();
    void spread();
    QCoro::Task<void> save();
    QCoro::Task<void> addChannel();
    // Reads the plan again when the store changed it and nothing is edited (the store's
    // notice, coalesced to one per turn of the event loop).
    void follow();

    project_detail::PlanViewState& state() { return _state; }
    // The cards of the page shown, from the row `firstRow()`.
    const QList<project_detail::PlanRowCard*>& cards() const { return _cards; }
    int firstRow() const;
    // The first of the channels whose chips the cards show.
    int firstChannel() const;
    ui::Pager* rowPager() const { return _rowPager; }
    ui::Pager* channelPager() const { return _channelPager; }
    QPushButton* launchButton() const { return _launch; }
    QPushButton* saveButton() const { return _save; }

    // The height a made card of the kind was last laid out at (0 before one was made), and
    // its note, which the stand-ins of the kind follow.
    int rowHeight(bool isShort) const { return _rowHeights[isShort]; }
    void noteRowHeight(bool isShort, int height);

protected:
    void changeEvent(QEvent* event) override; // a language or theme switch: sync()
    bool eventFilter(QObject* watched, QEvent* event) override; // the list's view resized

private:
    void syncCards();
    void buildShown();
    void read();

    ui::LookStamp _look;
    ChannelEditor _channelEditor;
    project_detail::PlanViewState _state;
    QStackedLayout* _stack;
    ui::EmptyState* _noVideos;
    ui::EmptyState* _noChannels;
    QWidget* _main;
    QPushButton* _launch;
    QPushButton* _spread;
    QPushButton* _save;
    QScrollArea* _scroll;
    QVBoxLayout* _list;
    QList<project_detail::PlanRowCard*> _cards;
    int _rowHeights[2] = {0, 0}; // of a main video's card, of a short's
    ui::Pager* _rowPager;
    ui::Pager* _channelPager;
    QTimer* _follow;
    ui::KnownStoresWatch* _others; // the stores whose placements the chips count
};

} // namespace ui

namespace project_detail {

// One row of the plan: checkbox, poster, title, day and time controls and channel chips.
// It is made as a stand-in of its kind's height (and no width of its own), named as its
// check box, that takes the Tab; build() makes its controls, as the accessors do.
class PlanRowCard : public QFrame {
    Q_OBJECT
public:
    PlanRowCard(ui::PlanView* view, QWidget* parent = nullptr);
    // Shows the plan's row `index`.
    void sync(int index);
    // Makes the controls and shows the row in them; false when they were made before.
    bool build();
    bool isBuilt() const { return _check; }

    QCheckBox* check() { return built(_check); }
    QLabel* dayLabel() { return built(_day); }
    QToolButton* minus() { return built(_minus); }
    QToolButton* plus() { return built(_plus); }
    QLabel* dateLabel() { return built(_date); }
    QPushButton* timeButton() { return built(_time); }
    QToolButton* undoTime() { return built(_undo); }
    QLabel* suggestion() { return built(_suggest); }
    const QList<ui::FilterChip*>& chips() { return built(_chips); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // `member` once the controls are made.
    template <class T>
    const T& built(const T& member)
    {
        build();
        return member;
    }
    bool isShort() const;
    void orderTabs();
    PlanRow& row();
    void changed();
    void elideTitle();
    QCoro::Task<void> pickTime();

    ui::PlanView* _view;
    int _index = 0;
    QCheckBox* _check = nullptr; // null while the card stands in
    ui::PosterBox* _poster = nullptr;
    QLabel* _title = nullptr;
    QString _fullTitle;
    QLabel* _day = nullptr;
    QToolButton* _minus = nullptr;
    QToolButton* _plus = nullptr;
    QLabel* _date = nullptr;
    QPushButton* _time = nullptr;
    QToolButton* _undo = nullptr;
    QLabel* _suggest = nullptr;
    QWidget* _chipRow = nullptr;
    QList<ui::FilterChip*> _chips;
};

} // namespace project_detail
