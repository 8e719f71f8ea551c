/*
 * Stacks a title bar over the queue view, which takes all the remaining height, and wraps the
 * caller's project callback so that the page stack is unwound before it runs.
 */
#include "app/ui/publishing/publish_queue_screen.h"

#include "app/l10n/tr.h"
#include "app/ui/common/page_stack.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace ui {

PublishQueueScreen::PublishQueueScreen(ShowProject onOpenProject, PublishQueueViewOptions options, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("publishQueueScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _bar = new ui::PageBar(this);
    layout->addWidget(_bar);
    QPointer<PublishQueueScreen> self(this);
    // The guarded pointer reads null once the page is gone. Then only the unwinding is skipped,
    // and the project is still shown through the callback held in the lambda itself.
    ShowProject open = [self, show = std::move(onOpenProject)](const QString& folder) {
        if (self)
            if (ui::PageStack* stack = ui::PageStack::of(self))
                stack->popToFirst();
        if (show)
            show(folder);
    };
    _view = new PublishQueueView(false, std::move(open), {}, {}, std::move(options), this);
    layout->addWidget(_view, 1);
    retranslate();
}

void PublishQueueScreen::retranslate()
{
    _bar->setTitle(l10n::tr(QStringLiteral("Очередь выкладки"), QStringLiteral("Posting queue")));
}

void PublishQueueScreen::changeEvent(QEvent* event)
{
    // The title is set again only when the look stamp reports a change; the base class gets the
    // event either way.
    if (_look.changed(event))
        retranslate();
    QWidget::changeEvent(event);
}

} // namespace ui
