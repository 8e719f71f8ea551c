#pragma once
// What the project screen says while the folder's own schedule waits for the user: the
// planned posts on the user's connected channels that came with the folder (made
// elsewhere, by another user, or changed outside the program; publish::HeldPosts), how
// many there are and on which channels, and the one way to let them go out on schedule.
// Hidden while none waits. It follows the project's store, the record of allowed posts
// and the channel connections, from the window's first frame on (the record is read when
// first taken).
#include "app/models/placement.h"
#include "app/ui/common/look_stamp.h"

#include <QFrame>
#include <QList>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace publish {
class HeldPosts;
class PublishQueue;
} // namespace publish

namespace ui {

struct HeldPostsNoticeOptions {
    publish::HeldPosts* held = nullptr;    // null: the program's record
    publish::PublishQueue* queue = nullptr; // tells which channels are connected; null: the program's
};

class HeldPostsNotice : public QFrame {
    Q_OBJECT
public:
    explicit HeldPostsNotice(QString folder, QWidget* parent = nullptr, HeldPostsNoticeOptions options = {});
    void sync();

    // The waiting posts shown: those the button allows.
    const QList<models::Placement>& shown() const { return _shown; }
    // Made with the notice's contents when it first has posts (or when asked for).
    QPushButton* allowButton();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Takes the record and the queue and follows them from here on.
    void attach();
    // The title, the text and the button.
    void build();
    // Allows the shown posts; asks first when the data folder knows some went out already.
    QCoro::Task<void> allow();

    QString _folder;
    HeldPostsNoticeOptions _options;
    QList<models::Placement> _shown;
    bool _attached = false;
    QLabel* _title = nullptr;
    QLabel* _text = nullptr;
    QPushButton* _allow = nullptr;
    LookStamp _look;
};

} // namespace ui
