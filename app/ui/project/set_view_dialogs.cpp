// The set view's two dialogs that choose the agent of the next run: Make shorts and Start over.
#include "app/ui/common/plain_label.h"
#include "app/ui/project/set_view.h"

#include "app/data/project_store.h"
#include "app/l10n/app_l10n.h"
#include "app/l10n/tr.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/common/dialog_parts.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace l10n;
using namespace models;
using namespace promo;

namespace project_detail {

// Each entry shows the kind's label but carries its agentKindName as item data. A choice is turned
// back into a kind from that data, so the label's wording can change without affecting the result.
QComboBox* agentField(AgentKind kind, std::function<void(AgentKind)> onChange, QWidget* parent)
{
    auto* field = new QComboBox(parent);
    field->setObjectName(QStringLiteral("agentField"));
    field->setAccessibleName(l10n::tr(QStringLiteral("Агент"), QStringLiteral("Agent")));
    for (AgentKind k : agentKinds())
        field->addItem(agentKindInfo(k).label, agentKindName(k));
    // Runs before the connection below. A kind missing from agentKinds() gives index -1, which
    // leaves the box with nothing selected.
    field->setCurrentIndex(int(agentKinds().indexOf(kind)));
    // QComboBox::activated fires for a choice made by the user, not for setCurrentIndex(). The
    // starting kind is therefore not reported through onChange, and a caller has to hold it as its
    // own initial value.
    QObject::connect(field, &QComboBox::activated, field, [field, kind, onChange](int index) {
        // A negative index has no item data to parse, so the kind the field started with is
        // reported instead.
        onChange(index < 0 ? kind : parseAgentKind(field->itemData(index).toString()));
    });
    return field;
}

} // namespace project_detail

namespace {

constexpr int dialogWidth = 440;
constexpr int minShorts = 1;
constexpr int maxShorts = 14;

// A modal dialog with its title, a body filled by the caller and Cancel / `ok` at the foot.
QDialog* agentDialog(QWidget* context, const QString& name, const QString& title, QVBoxLayout*& body)
{
    // The parent is the window, not the view inside it, so replacing the view does not by itself
    // destroy an open dialog.
    auto* dialog = new QDialog(context->window());
    dialog->setObjectName(name);
    // The dialog and its child widgets are destroyed once it closes. Answers needed afterwards
    // must be kept outside them.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setFixedWidth(dialogWidth);
    // Handed back through the reference so that the caller can add its own rows between the
    // heading and the foot.
    body = new QVBoxLayout(dialog);
    body->setContentsMargins(24, 20, 24, 16);
    body->setSpacing(14);
    auto* heading = new ui::PlainLabel(title, dialog);
    heading->setProperty("role", "title");
    body->addWidget(heading);
    return dialog;
}

// Call this after the body's other rows have been added, because the layout places items in the
// order they arrive.
void addFoot(QDialog* dialog, QVBoxLayout* body, const QString& ok)
{
    QPushButton* confirm = ui::addActions(dialog, body, ok);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
}

} // namespace

namespace ui {

// Collects the count, wishes and agent in one shared Choice, and touches the set only after a
// confirmation: the agent is stored first, then a shorts run is queued.
QCoro::Task<void> SetView::makeShorts()
{
    // The view can be deleted while the coroutine waits for the answer. The guard is checked
    // before any member is used again.
    QPointer<SetView> self(this);
    struct Choice {
        int count = 3;
        QString wishes;
        AgentKind agent;
    };
    // Shared between this coroutine and the dialog's handlers, so the answers outlast the widgets
    // that gathered them.
    auto choice = std::make_shared<Choice>(Choice{.agent = agent()});

    QVBoxLayout* body = nullptr;
    QDialog* dialog = agentDialog(this, QStringLiteral("shortsDialog"),
                                  l10n::tr(QStringLiteral("Шортсы к набору"), QStringLiteral("Shorts for the set")), body);
    auto* countRow = new QHBoxLayout;
    auto* count = new ui::PlainLabel(dialog);
    count->setObjectName(QStringLiteral("shortsCount"));
    auto* minus = new QToolButton(dialog);
    minus->setObjectName(QStringLiteral("shortsMinus"));
    minus->setText(QStringLiteral("−"));
    minus->setAccessibleName(l10n::tr(QStringLiteral("Меньше шортсов"), QStringLiteral("Fewer shorts")));
    auto* plus = new QToolButton(dialog);
    plus->setObjectName(QStringLiteral("shortsPlus"));
    plus->setText(QStringLiteral("+"));
    plus->setAccessibleName(l10n::tr(QStringLiteral("Больше шортсов"), QStringLiteral("More shorts")));
    countRow->addWidget(count, 1);
    countRow->addWidget(minus);
    countRow->addWidget(plus);
    body->addLayout(countRow);
    // Captures by value copy the pointers and the shared_ptr, so each handler works on the same
    // Choice. At 1 the minus button is disabled, at 14 the plus button.
    const auto syncCount = [=] {
        count->setText(AppL10n::current().shortsCount(choice->count));
        minus->setEnabled(choice->count > minShorts);
        plus->setEnabled(choice->count < maxShorts);
    };
    QObject::connect(minus, &QToolButton::clicked, dialog, [=] {
        // Clamped as well as disabled at the limit: from 1, qMax(1, 0) stays 1.
        choice->count = qMax(minShorts, choice->count - 1);
        syncCount();
    });
    QObject::connect(plus, &QToolButton::clicked, dialog, [=] {
        choice->count = qMin(maxShorts, choice->count + 1);
        syncCount();
    });
    // Fills the label and sets the buttons for the starting count of 3; nothing has done so before
    // this.
    syncCount();
    auto* wishes = new QPlainTextEdit(dialog);
    wishes->setObjectName(QStringLiteral("shortsWishes"));
    wishes->setAccessibleName(l10n::tr(QStringLiteral("Пожелания к шортсам"), QStringLiteral("Wishes for the shorts")));
    wishes->setPlaceholderText(l10n::tr(QStringLiteral("О чём шортсы: какие моменты взять, какой тон…"),
                                        QStringLiteral("What the shorts are about: which moments, which tone…")));
    ui::fitToLines(wishes, 3, 6);
    body->addWidget(wishes);
    // The pick goes into Choice alone, so cancelling leaves the set's agent as it was.
    body->addWidget(project_detail::agentField(choice->agent, [choice](AgentKind k) { choice->agent = k; }, dialog));
    addFoot(dialog, body, l10n::tr(QStringLiteral("Сделать шортсы"), QStringLiteral("Make shorts")));
    // Named first: GCC 12 destroys temporaries of a co_await expression twice.
    std::function<void()> keepWishes = [choice, wishes] { choice->wishes = wishes->toPlainText(); };
    // The wishes are copied out by the callback, since the text box may no longer exist when the
    // await below returns.
    QCoro::Task<bool> asking = ui::runDialog(dialog, std::move(keepWishes));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    setAgent(choice->agent);
    // Read again after the wait, so the model is the one stored now rather than when the dialog
    // opened. If the set is gone, the model is empty.
    const auto set = store().setById(_setId);
    enqueue(choice->agent, set ? set->model : QString(), RunMode::shorts, choice->wishes, choice->count);
}

// After a confirmation the order matters: check that the set is not running elsewhere, store the
// agent, clear the session id, then queue a full run.
QCoro::Task<void> SetView::restart()
{
    QPointer<SetView> self(this);
    // Lives apart from the dialog because the choice is read after the dialog has closed.
    auto chosen = std::make_shared<AgentKind>(agent());
    QVBoxLayout* body = nullptr;
    QDialog* dialog = agentDialog(this, QStringLiteral("restartDialog"),
                                  l10n::tr(QStringLiteral("Сделать набор заново?"), QStringLiteral("Start the set over?")), body);
    auto* text = new ui::PlainLabel(l10n::tr(QStringLiteral("Агент начнёт набор с нуля по той же заявке. Уже снятые файлы останутся в папке — он может их переиспользовать."),
                                              QStringLiteral("The agent starts the set from scratch with the same brief. Files already recorded stay in the folder — it may reuse them.")),
                                     dialog);
    text->setWordWrap(true);
    body->addWidget(text);
    body->addWidget(project_detail::agentField(*chosen, [chosen](AgentKind k) { *chosen = k; }, dialog));
    addFoot(dialog, body, l10n::tr(QStringLiteral("Заново"), QStringLiteral("Start over")));
    const bool yes = co_await ui::runDialog(dialog);
    if (!self || !yes)
        co_return;
    // Another copy took the set while the question was open: its run keeps its session.
    if (const auto now = store().setById(_setId); now && SetQueue::instance().runsElsewhere(_projectDir, *now)) {
        // Leaves before the first write, so the agent and session id in the store stay untouched.
        ui::snack(this, SetQueue::elsewhereText(now->status));
        co_return;
    }
    setAgent(*chosen);
    // Cleared before the run is queued, so the stored row no longer names the old session by then.
    // The callback gets a const row and returns an edited copy, which keeps the other fields.
    store().updateSet(_setId, [](const VideoSet& s) {
        VideoSet u = s;
        u.sessionId.clear();
        return u;
    });
    const auto set = store().setById(_setId);
    // Extra text and the shorts count stay at their defaults, empty and 0, since this run repeats
    // the whole set.
    enqueue(*chosen, set ? set->model : QString(), RunMode::full);
}

} // namespace ui
