#pragma once
// The Videos tab of a set view: the list of the set's videos beside the editor pane of
// the shown one, or an empty state. The editor pane is made anew exactly when the shown
// video's identity (set, vid, duration, file stamp) changes. The list is a painted list
// (video_list.h): an entry is chosen by a click, or by Enter or Space on the current one.
#include "app/models/set_status.h"
#include "app/models/set_video.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
namespace ui {

class VideoEditor;
class VideoListView;
class EmptyState;

} // namespace ui

namespace project_detail {

class VideosTab : public QWidget {
    Q_OBJECT
public:
    using SelectCallback = std::function<void(const QString& vid)>;

    VideosTab(QString projectDir, SelectCallback onSelect, QWidget* parent = nullptr);

    // `storedStatus`: the set's stored status (an empty list says the agent works while it
    // is queued or running). `selected`: the vid shown; the first video when none matches.
    void sync(const QList<models::SetVideo>& videos, const QString& selected, models::SetStatus storedStatus);

    // "<set>/<vid>/<duration>/<file stamp>".
    static QString identityOf(const models::SetVideo& video);

    ui::VideoEditor* editor() const { return _editor; }
    const QString& identity() const { return _identity; }
    ui::EmptyState* emptyState() const { return _empty; }
    ui::VideoListView* list() const { return _list; }

private:
    void syncList(const QList<models::SetVideo>& videos, const QString& shown);
    void select(const QString& vid);
    // Asks the pane to save before it goes. A sync that comes while it saves (the store's
    // notice) is kept and run after it.
    bool leavePane();
    void runPending();

    QString _projectDir;
    SelectCallback _onSelect;
    QStackedLayout* _stack;
    ui::EmptyState* _empty;
    QWidget* _row;
    QScrollArea* _column;
    ui::VideoListView* _list;
    QVBoxLayout* _editorHolder;
    ui::VideoEditor* _editor = nullptr;
    QString _identity;
    struct PendingSync {
        QList<models::SetVideo> videos;
        QString selected;
        models::SetStatus status;
    };
    bool _leaving = false;
    std::optional<PendingSync> _pending;
};

} // namespace project_detail
