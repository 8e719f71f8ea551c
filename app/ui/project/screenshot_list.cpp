/*
 * Lays the screenshots out as a wrapping grid of equal cells and paints them. `setShots` hands the
 * paths to the model; the delegate reads a path back through `pathRole` while painting and asks
 * the shared `ListPosters` for its picture. When a picture arrives the viewport is repainted, and
 * the same path finds it. A chosen cell leaves as `opened` with its path.
 */
#include "app/ui/project/screenshot_list.h"

#include "app/ui/common/list_posters.h"
#include "app/ui/common/poster.h"

#include <QFileInfo>
#include <QPainter>
#include <QStyledItemDelegate>

namespace ui {

namespace {

QString keyOf(const QString& path)
{
    return path;
}

constexpr int boxRadius = 8; // the poster box's corners

// A screenshot's cell: the box and the gap at its right and below it.
class ScreenshotDelegate final : public QStyledItemDelegate {
public:
    ScreenshotDelegate(ListPosters* posters, QObject* parent) : QStyledItemDelegate(parent), _posters(posters) {}

    // The same for all cells, as `setUniformItemSizes` requires: 208 by 121, the box of 200 by 113
    // plus the gap of 8.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {ScreenshotList::boxWidth + ScreenshotList::gap, ScreenshotList::boxHeight + ScreenshotList::gap};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect box(option.rect.topLeft(), QSize(ScreenshotList::boxWidth, ScreenshotList::boxHeight));
        paintPoster(*p, box, _posters->image(index.data(ScreenshotModel::pathRole).toString()));
        paintRowFocus(*p, option, QRectF(box), boxRadius);
    }

private:
    ListPosters* _posters;
};

} // namespace

ScreenshotModel::ScreenshotModel(QObject* parent) : RowModel<QString>(&keyOf, parent) {}

QVariant ScreenshotModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QFileInfo(row(index.row())).fileName();
    case pathRole:
        return row(index.row());
    default:
        return {};
    }
}

Qt::ItemFlags ScreenshotModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

ScreenshotList::ScreenshotList(QWidget* parent)
    : ColumnListView(parent), _model(new ScreenshotModel(this)), _posters(new ListPosters(this))
{
    setObjectName(QStringLiteral("filesScreenshots"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    // The gap is part of the cell, so the view adds none. Three boxes need 616 pixels but their
    // cells 624; with the viewport 9 pixels wider than the column, a column of 616 still holds
    // three.
    setSpacing(0);
    // The cells hold their gap at the right: the last one of a row may leave it outside.
    setViewportMargins(0, 0, -(gap + 1), 0);
    setItemDelegate(new ScreenshotDelegate(_posters, this));
    setModel(_model);
    connect(_posters, &ListPosters::arrived, viewport(), qOverload<>(&QWidget::update));
    connect(this, &ColumnListView::chosen, this,
            [this](const QModelIndex& index) { Q_EMIT opened(index.data(ScreenshotModel::pathRole).toString()); });
    setName(QStringLiteral("Скриншоты"), QStringLiteral("Screenshots"));
}

// `fittedHeight` reads the size of the laid-out contents, so the layout follows the new rows at
// once.
void ScreenshotList::setShots(const QStringList& paths)
{
    _posters->restamp();
    _model->setRows(paths);
    layoutNow();
}

// Leaves out the gap, so the area matches the box that the delegate paints.
QRect ScreenshotList::hitRect(const QModelIndex& index) const
{
    const QRect cell = visualRect(index);
    return QRect(cell.topLeft(), QSize(boxWidth, boxHeight));
}

// Two rows of cells are 242 high and give 234. The empty list is handled apart, as it would
// otherwise come out as -8.
int ScreenshotList::fittedHeight() const
{
    return _model->rowCount() == 0 ? 0 : contentsSize().height() - gap; // no gap below the last row
}

} // namespace ui
