/*
 * Backs the list of set cards and keeps the rings of running sets turning. The model answers roles
 * from the card each row holds, and the view turns a chosen row back into a set id for `tapped`.
 * The ring timer follows painting: the delegate's callback starts it when a running card is
 * painted, each tick repaints the running cards in sight, and it stops once none is in sight or
 * the list is hidden.
 */
#include "app/ui/project/set_list.h"

#include "app/ui/common/accessible_actions.h"
#include "app/ui/common/list_posters.h"
#include "app/ui/common/status_chip.h"

#include <QTimer>

using namespace models;

namespace ui {

namespace {

QString keyOf(const SetCardRow& row)
{
    return row.card.setId;
}

} // namespace

SetListModel::SetListModel(QObject* parent) : RowModel<SetCardRow>(&keyOf, parent) {}

// The pointer leads into the model's own row, so use it at once and do not keep it across a change
// of the rows.
const SetCardData* SetListModel::card(const QString& setId) const
{
    const int at = rowOf(setId);
    return at < 0 ? nullptr : &row(at).card;
}

QVariant SetListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SetCardData& d = row(index.row()).card;
    switch (role) {
    case Qt::DisplayRole:
        return d.title;
    case Qt::AccessibleTextRole:
        return d.name();
    case Qt::AccessibleDescriptionRole:
        return d.label.isEmpty() ? statusLabel(d.status) : d.label;
    case setIdRole:
        return d.setId;
    case accessibleSelectedRole:
        return d.selected;
    default:
        return {};
    }
}

Qt::ItemFlags SetListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

SetListView::SetListView(QWidget* parent)
    : ColumnListView(parent), _model(new SetListModel(this)), _posters(new ListPosters(this)), _rings(new QTimer(this))
{
    setObjectName(QStringLiteral("setList"));
    _rings->setInterval(16);
    connect(_rings, &QTimer::timeout, this, &SetListView::turnRings);
    setItemDelegate(new SetCardDelegate(
        _posters, [this] {
            // Painting calls this again and again, and start() on a ticking timer would begin its
            // 16 ms anew each time.
            if (!_rings->isActive())
                _rings->start();
        },
        this));
    setModel(_model);
    connect(_posters, &ListPosters::arrived, viewport(), qOverload<>(&QWidget::update));
    connect(this, &ColumnListView::chosen, this, [this](const QModelIndex& index) {
        Q_EMIT tapped(index.data(SetListModel::setIdRole).toString());
    });
    setName(QStringLiteral("Наборы"), QStringLiteral("Sets"));
}

QRect SetListView::hitRect(const QModelIndex& index) const
{
    return SetCardDelegate::cardRect(visualRect(index), index);
}

void SetListView::setCurrentSet(const QString& setId, bool show)
{
    const int row = _model->rowOf(setId);
    if (row < 0)
        return;
    const QModelIndex index = _model->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (show)
        scrollTo(index);
}

bool SetListView::spinning() const
{
    return _rings->isActive();
}

void SetListView::turnRings()
{
    const QRect shown = shownRect();
    QModelIndex at;
    // Probes down the middle in steps of 8 px until a point meets a row, so the scan below need
    // not begin at row 0. When no point does, the scan starts at rowCount(), finds nothing and the
    // timer stops.
    for (int y = shown.top(); y < shown.bottom() && !at.isValid(); y += SetCardDelegate::gap)
        at = indexAt(QPoint(shown.center().x(), y));
    bool any = false;
    for (int row = at.isValid() ? at.row() : _model->rowCount(); row < _model->rowCount(); ++row) {
        const QRect r = visualRect(_model->index(row));
        if (r.top() > shown.bottom())
            break;
        if (_model->row(row).card.status == SetStatus::running) {
            any = true;
            viewport()->update(r);
        }
    }
    if (!any)
        _rings->stop();
}

void SetListView::hideEvent(QHideEvent* event)
{
    // Nothing has to restart it on show: the next painted running card does.
    _rings->stop();
    ColumnListView::hideEvent(event);
}

} // namespace ui
