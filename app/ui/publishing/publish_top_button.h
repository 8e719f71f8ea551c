#pragma once
// The top bar's posting button. While the queue uploads or holds jobs: a ring with the
// current progress (spinning without one), the whole percent and "+N" waiting. Idle: a
// send icon (an amber pause icon while posting is paused) with a red badge of the
// placements that need attention. With no channel connected anywhere and nothing
// queued it takes no space at all. Pressing it opens (or closes) a popup with the
// compact posting queue view, whose bottom button pushes the posting queue page.
//
// The counts that read every project (any channel connected, the attention count) are
// refreshed when the queue's change counter moved, when the open projects change, at most
// once a second while a known project's store changes (KnownStoresWatch) and every 30
// seconds; a progress notification only redraws the button from the queue. The queue is
// first taken after the window's first frame (it reads the data folder's records when
// made); until then the button takes no space.
#include "app/ui/common/look_stamp.h"
#include "app/ui/publishing/publish_queue_view.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QFrame;

namespace publishing_detail {

class QueueRing;

struct PublishTopButtonState {
    bool anyConnected = false;
    qint64 version = -1; // the queue's counter as last seen
    int attention = 0;
};

} // namespace publishing_detail

namespace ui {

class PublishTopButton : public QWidget {
    Q_OBJECT
public:
    explicit PublishTopButton(ShowProject showProject, QWidget* parent = nullptr);
    PublishTopButton(ShowProject showProject, PublishQueueViewOptions options, QWidget* parent = nullptr);
    ~PublishTopButton() override;

    // Shows the state with the queue's live progress and counts.
    void sync();
    // Reads the counts anew when the change counter moved, or always with `force`.
    void refresh(bool force = false);
    // Opens the popup, or closes it when it is open.
    void togglePopup();
    // Closes the popup and pushes the posting queue page.
    void openPage();

    const publishing_detail::PublishTopButtonState& state() const { return _state; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // For tests and shots.
    bool takesSpace() const { return _shown; }
    bool busyLook() const;
    bool spinning() const;
    QLabel* percentLabel() const { return _percent; }
    QLabel* plusLabel() const { return _plus; }
    QLabel* badgeLabel() const { return _badge; }
    QString idleIconName() const { return _idleIconName; }
    QColor idleIconColor() const;
    QFrame* popup() const { return _popup; }
    PublishQueueView* popupView() const { return _popupView; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void build();
    // Takes the queue and follows it from here on.
    void attach();
    void queueChanged();
    bool busy() const;

    ShowProject _showProject;
    PublishQueueViewOptions _options;
    publish::PublishQueue* _queue = nullptr; // once attached
    publishing_detail::PublishTopButtonState _state;
    ui::LookStamp _look;
    bool _shown = false;
    bool _hover = false;
    QString _idleIconName;

    QWidget* _busyRow = nullptr;
    publishing_detail::QueueRing* _ring = nullptr;
    QLabel* _percent = nullptr;
    QLabel* _plus = nullptr;
    QWidget* _idle = nullptr;
    QLabel* _idleIcon = nullptr;
    QLabel* _badge = nullptr;
    QPointer<QFrame> _popup;
    QPointer<PublishQueueView> _popupView;
};

} // namespace ui
