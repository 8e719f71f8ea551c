#pragma once
// The Texts section of the video editor pane: the texts that go with one video when it is
// posted (title, description, tags and their hashtags, pinned comment, hook, one post
// per platform), read-only with copy buttons or, after Edit, as fields.
//
// The section holds the pane's current record `v` and the text editors, made once. What
// it shows read-only and what Save writes is always the collected record (texts trimmed,
// tags parsed, empty posts left out, `edited` set). Save writes the video's .md file, then
// the database row, then asks for the cloud index rewrite. A failed save shows its error
// in the window's snack bar and keeps the editing mode and the edits. The section follows
// the video's row in the store (another window, an import): the row's other fields at
// once, its texts while nothing is edited; a save writes only the texts over the stored row
// (services::saveVideoTexts). Reload .md takes the
// texts from the file (a missing or unreadable file does nothing); Open .md writes a
// missing file from `v` first.
#include "support/file_stamp.h"
#include "app/models/set_video.h"
#include "app/ui/common/look_stamp.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ui {

class CopyBlock;
class SectionTitle;

} // namespace ui

namespace editing_detail {

// The tags field's text as tags: split at ",", trimmed, empty pieces dropped, one leading
// "#" removed from each.
QStringList parseTags(const QString& text);

struct VideoTextsState {
    models::SetVideo v;
    bool changed = false; // a field edited, a post added or removed since the last save
    bool editing = false;
};

class VideoTexts : public QWidget {
    Q_OBJECT
public:
    using PushIndex = std::function<void(const QString& projectDir)>;

    VideoTexts(QString projectDir, models::SetVideo video, PushIndex pushIndex, QWidget* parent = nullptr);

    const VideoTextsState& state() const { return _state; }
    const models::SetVideo& video() const { return _state.v; }

    // A copy of `v` with the editors' texts; changes nothing.
    models::SetVideo collect() const;

    void edit();
    // Collects, writes the file and the row, asks for the index rewrite. With `quiet` no
    // notice and the mode stays; else it leaves editing and says "Saved". On failure the
    // error (also in the snack bar unless quiet), the mode and the edits stay.
    // `notify` false stores the row without telling the store's listeners (the closing
    // save of a pane whose screen is going away).
    // The store is asked first: a set that was deleted is not written again, and the edits
    // of a project whose folder went are held for its new place (holdForNewPlace).
    std::optional<QString> save(bool quiet = false, bool notify = true);
    // Holds the unsaved texts in memory until the lost project's new place is chosen; they
    // become a version of the texts file there (data::LostProjects).
    void holdForNewPlace();
    void reloadMd();
    QCoro::Task<void> openMd();
    QCoro::Task<void> addPost();
    void removePost(const QString& platform);
    // The platforms the add dialog offers.
    QStringList postCandidates() const;

    QLineEdit* titleField() const { return _title; }
    QPlainTextEdit* descriptionField() const { return _desc; }
    QLineEdit* tagsField() const { return _tags; }
    QPlainTextEdit* postField(const QString& platform) const;

    void sync();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct PostEditor {
        QString platform;
        QWidget* row;
        QLabel* label;
        QPlainTextEdit* field;
        QToolButton* remove;
    };

    void build();
    void retranslate();
    void markChanged();
    void fillEditors(const models::SetVideo& v);
    void addPostEditor(const QString& platform, const QString& text);
    QString textsDir() const;
    QString mdPath() const;
    // Follows a change of the .md file made outside: loaded while nothing is edited.
    void onMdTouched();
    // Follows the store's row: its other fields always, its texts while nothing is edited.
    void followRow();
    // Shows the texts in the editors; with `dropOthers` the editors of posts `v` lacks go.
    void showTexts(const models::SetVideo& v, bool dropOthers);
    QCoro::Task<void> settleMd();

    QString _projectDir;
    PushIndex _pushIndex;
    VideoTextsState _state;
    bool _filling = false;
    support::FileStamp _mdSeen; // what the .md file held when this view last read or wrote it
    bool _askingMd = false;
    ui::LookStamp _look;

    ui::SectionTitle* _header;
    QToolButton* _open;
    QToolButton* _reload;
    QPushButton* _editSave;
    QWidget* _readView;
    QList<ui::CopyBlock*> _blocks; // title, description, tags, hashtags, pinned, hook
    QVBoxLayout* _postBlocks;
    QList<ui::CopyBlock*> _postCopies;
    QLabel* _noTexts;
    QWidget* _editView;
    QList<QLabel*> _fieldLabels; // title, description, tags, pinned, hook
    QLabel* _titleCount;
    QLabel* _tagsHint;
    QLineEdit* _title;
    QPlainTextEdit* _desc;
    QLineEdit* _tags;
    QPlainTextEdit* _pinned;
    QLineEdit* _hook;
    QVBoxLayout* _postRows;
    QList<PostEditor> _posts;
    QPushButton* _add;
};

} // namespace editing_detail
