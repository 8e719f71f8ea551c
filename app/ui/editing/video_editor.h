#pragma once
// The pane of one video beside the set view's video list, top to bottom: the video
// preview, one wrapping row of the facts line and the actions (Edit video, the publish
// area, Export, Open in player, Show in folder, and always Copy all), then the Texts
// section. The set view makes a new pane whenever the video's identity changes, so the
// pane reads its video once, when it is made; afterwards only the Texts section replaces
// the current record (on save and reload), and every action uses that record.
//
// The publish area follows the posting queue and the store's placements and channels (this
// window's or another's): while a placement of the video is queued or
// uploading a disabled "Posting n%" button, else "Publish to channels (n)" for the planned
// placements on connected channels, else the links of the posted placements (only http
// and https addresses open; any other shows as plain text).
//
// Every path that ends a pane asks saveBeforeLeaving() first: unsaved texts are written
// while the pane exists, and a failed save keeps the pane.
#include "app/models/channel.h"
#include "app/models/placement.h"
#include "app/models/set_video.h"
#include "app/ui/common/look_stamp.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QTimer;

namespace publish {
class PublishQueue;
}
namespace ui {

class Pager;
class VideoPreview;

} // namespace ui
namespace editing_detail {
class VideoTexts;
}

namespace ui {

struct VideoEditorOptions {
    publish::PublishQueue* queue = nullptr; // the program's queue (and its index pusher) when null
};

// The posted links show `linksPerPage` at a time, with a pager when there are more.
class VideoEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int linksPerPage = 12;

    VideoEditor(QString projectDir, models::SetVideo video, QWidget* parent = nullptr, VideoEditorOptions options = {});
    ~VideoEditor() override;

    // The pane's current record.
    const models::SetVideo& video() const;
    // Saves unsaved texts (without a notice). False when the pane must stay: the save
    // failed (its error in the snack bar), or failed again and the user chose to stay.
    bool saveBeforeLeaving();

    editing_detail::VideoTexts* texts() const { return _texts; }
    ui::VideoPreview* preview() const { return _preview; }
    QLabel* factsLine() const { return _facts; }
    // The file as a path when it is a file of the set (promo::setFileOf; relative records are
    // read inside the set folder); empty otherwise.
    QString filePath() const;
    QString setDir() const;

    // Re-reads the file, its size and the recipe file, and updates the row.
    void sync();
    // Rebuilds the publish area from the queue.
    void syncPublish();

    // The posting button's text for a progress (Waiting… at 0).
    static QString postingText(double progress);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void retranslate();
    void syncProgress();
    void rebuildLinks();
    void syncPublishArea();
    // The store changed (this window or another): the publish area is made again when the
    // video's placements or the project's channels differ from those last seen.
    void followStore();
    QCoro::Task<void> publishNow(int count);
    publish::PublishQueue& queue() const;
    bool recordExists() const;
    // Asked after a save failed again: leave without saving?
    bool leaveWithoutSaving(const QString& error);

    QString _projectDir;
    models::SetVideo _given;
    VideoEditorOptions _options;
    ui::LookStamp _look;
    qint64 _seenVersion = -1;
    QList<models::Placement> _seenPlacements;
    QList<models::Channel> _seenChannels;
    std::optional<QString> _lastSaveError;
    bool _discard = false;

    ui::VideoPreview* _preview;
    QLabel* _facts;
    QPushButton* _edit;
    QWidget* _publishArea;
    QPushButton* _posting;
    QPushButton* _publish;
    QWidget* _links;
    ui::Pager* _linkPages;
    int _firstLink = 0;
    QPushButton* _export;
    QPushButton* _player;
    QPushButton* _reveal;
    QPushButton* _copyAll;
    QTimer* _spin;
    int _spinAngle = 0;
    double _progress = 0;
    int _ready = 0;
    bool _fileExists = false;
    editing_detail::VideoTexts* _texts = nullptr;
};

} // namespace ui
