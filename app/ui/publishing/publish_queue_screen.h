#pragma once
// The posting queue page: a title bar with the way back over the full posting queue
// view. "Open project" from a placement dialog opened here first closes every page above
// the main window, then shows the project.
#include "app/ui/common/look_stamp.h"
#include "app/ui/publishing/publish_queue_view.h"

namespace ui {

class PageBar;

class PublishQueueScreen : public QWidget {
    Q_OBJECT
public:
    explicit PublishQueueScreen(ShowProject onOpenProject, PublishQueueViewOptions options = {},
                                QWidget* parent = nullptr);

    PublishQueueView* view() const { return _view; }
    ui::PageBar* bar() const { return _bar; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    ui::LookStamp _look;
    ui::PageBar* _bar;
    PublishQueueView* _view;
};

} // namespace ui
