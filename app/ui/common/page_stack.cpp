/*
 * Keeps pages in a stacked layout whose last index is the top and whose index 0 is the content
 * page. push() appends and shows a page, pop() and popToFirst() hand the top to retire(), and
 * changed is emitted once the layout is settled. A PageBar looks for its stack when its arrow is
 * clicked, not when it is built, so it can be made before its page is pushed.
 */
#include "app/ui/common/page_stack.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>

namespace ui {

// Delegating first makes the layout exist before setFirst() uses it.
PageStack::PageStack(QWidget* first, QWidget* parent) : PageStack()
{
    setParent(parent);
    setFirst(first);
}

PageStack::PageStack() : _first(nullptr)
{
    setObjectName(QStringLiteral("pageStack"));
    _layout = new QStackedLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
}

void PageStack::setFirst(QWidget* first)
{
    if (_first || !first)
        return;
    _first = first;
    _layout->insertWidget(0, first);
}

// A dialog's parent chain runs on past its own window, so root ends up as a window other than
// context->window(), and the stack is searched inside it. Within a single window no downward
// search is made and the result is null, as it is for a null context.
PageStack* PageStack::of(const QWidget* context)
{
    const QWidget* root = nullptr;
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(const_cast<QWidget*>(w)))
            return stack;
        root = w;
    }
    // The walk went from a dialog on to the window it stands over: the stack is that
    // window's content.
    if (root && root != context->window())
        return root->findChild<PageStack*>();
    return nullptr;
}

void PageStack::push(QWidget* page)
{
    // A page already in the stack is ignored, not raised.
    if (!page || _layout->indexOf(page) >= 0)
        return;
    _layout->addWidget(page);
    _layout->setCurrentWidget(page);
    page->setFocus();
    Q_EMIT changed();
}

void PageStack::pop()
{
    if (depth() <= 1)
        return;
    retire(top());
    Q_EMIT changed();
}

void PageStack::popToFirst()
{
    if (depth() <= 1)
        return;
    while (depth() > 1)
        retire(top());
    Q_EMIT changed();
}

QWidget* PageStack::top() const
{
    return _layout->widget(_layout->count() - 1);
}

int PageStack::depth() const
{
    return _layout->count();
}

// Removal comes first: it lowers depth() at once, which ends the loop in popToFirst() although
// deletion waits for the event loop, and it makes the last index name the page below.
void PageStack::retire(QWidget* page)
{
    _layout->removeWidget(page);
    page->hide();
    page->deleteLater();
    _layout->setCurrentIndex(_layout->count() - 1);
}

PageBar::PageBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pageBar")); // the style sheet's app bar rule names it
    setAttribute(Qt::WA_StyledBackground);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(8, 6, 16, 6);
    _row->setSpacing(8);
    _back = new QToolButton(this);
    _back->setObjectName(QStringLiteral("pageBack"));
    _back->setIconSize(QSize(22, 22));
    _back->setAutoRaise(true);
    _back->setToolTip(l10n::tr(QStringLiteral("Назад"), QStringLiteral("Back")));
    _back->setShortcut(QKeySequence::Back);
    _title = new ui::PlainLabel(this);
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setProperty("role", "title");
    _row->addWidget(_back);
    _row->addWidget(_title, 1);
    connect(_back, &QToolButton::clicked, this, [this] {
        if (PageStack* stack = PageStack::of(this))
            stack->pop();
    });
}

// Also redraws the arrow in the current theme and language (pages call it at every sync).
void PageBar::setTitle(const QString& title)
{
    _title->setText(title);
    _back->setIcon(materialIcon(QStringLiteral("arrow_back"), 22));
    _back->setToolTip(l10n::tr(QStringLiteral("Назад"), QStringLiteral("Back")));
}

QString PageBar::title() const
{
    return _title->text();
}

void PageBar::addTrailing(QWidget* widget)
{
    _row->addWidget(widget);
}

} // namespace ui
