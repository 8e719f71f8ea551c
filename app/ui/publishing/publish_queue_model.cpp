#include "app/ui/publishing/publish_queue_model.h"

#include <algorithm>
#include <vector>

namespace queue_model_parts {

// The members of a longest rising run of `values` (distinct numbers).
std::vector<bool> longestRising(const std::vector<int>& values)
{
    std::vector<int> tails; // per run length, the index of the smallest value ending such a run
    std::vector<int> previous(values.size(), -1);
    for (int i = 0; i < int(values.size()); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[size_t(i)],
                                         [&](int index, int value) { return values[size_t(index)] < value; });
        if (at != tails.begin())
            previous[size_t(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> keep(values.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[size_t(i)])
        keep[size_t(i)] = true;
    return keep;
}

} // namespace queue_model_parts

using namespace queue_model_parts;

namespace ui {

int QueueListModel::blockStart(int block) const
{
    int start = 0;
    for (int b = 0; b < block; ++b)
        start += _sizes[size_t(b)];
    return start;
}

void QueueListModel::setBlock(int block, QList<QueueListRow> rows)
{
    const int start = blockStart(block);
    const int count = _sizes[size_t(block)];
    bool same = count == rows.size(); // the same rows in the same order, as after most reloads
    for (int i = 0; same && i < count; ++i)
        same = _rows[start + i].id == rows[i].id;
    if (same) {
        takeChanged(start, rows, nullptr, block);
        return;
    }
    if (count == 0) { // a block shown first: its rows in one insert
        beginInsertRows({}, start, start + int(rows.size()) - 1);
        _rows.insert(start, rows.size(), QueueListRow{});
        std::move(rows.begin(), rows.end(), _rows.begin() + start);
        _sizes[size_t(block)] = int(rows.size());
        _tileRowsStale = true;
        endInsertRows();
        return;
    }
    QHash<QString, int> wanted;
    wanted.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        wanted.insert(rows[i].id, i);
    Q_ASSERT(wanted.size() == rows.size());
    removeLeft(start, wanted, block);
    moveIntoOrder(start, wanted, block);
    takeChanged(start, rows, &wanted, block);
    insertNew(start, rows, block);
}

// The rows of the block that the new rows lack, in runs from the end.
void QueueListModel::removeLeft(int start, const QHash<QString, int>& wanted, int block)
{
    for (int i = _sizes[size_t(block)] - 1; i >= 0; --i) {
        if (wanted.contains(_rows[start + i].id))
            continue;
        const int last = i;
        while (i > 0 && !wanted.contains(_rows[start + i - 1].id))
            --i;
        beginRemoveRows({}, start + i, start + last);
        _rows.remove(start + i, last - i + 1);
        _sizes[size_t(block)] -= last - i + 1;
        _tileRowsStale = true;
        endRemoveRows();
    }
}

// The block's rows (all wanted) in the new order: the rows of the longest run already in
// order stay, each other one moves after the row that comes before it in the new order.
void QueueListModel::moveIntoOrder(int start, const QHash<QString, int>& wanted, int block)
{
    const int count = _sizes[size_t(block)];
    std::vector<int> order(static_cast<size_t>(count)); // each row's place in the new order
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = wanted.value(_rows[start + i].id);
    const std::vector<bool> keep = longestRising(order);
    std::vector<int> moving;
    for (int i = 0; i < count; ++i)
        if (!keep[size_t(i)])
            moving.push_back(order[size_t(i)]);
    std::sort(moving.begin(), moving.end());
    for (const int place : moving) {
        int from = -1, after = -1;
        for (int i = 0; i < count; ++i) {
            const int o = order[size_t(i)];
            if (o == place)
                from = i;
            else if (o < place && (after < 0 || o > order[size_t(after)]))
                after = i;
        }
        const int to = after + 1; // the row it goes before, counted before the move
        if (to == from)
            continue;
        beginMoveRows({}, start + from, start + from, {}, start + to);
        const int landing = from < to ? to - 1 : to;
        _rows.move(start + from, start + landing);
        const auto first = order.begin();
        if (from < landing)
            std::rotate(first + from, first + from + 1, first + landing + 1);
        else
            std::rotate(first + landing, first + from, first + from + 1);
        _tileRowsStale = true;
        endMoveRows();
    }
}

// The rows that stayed take their new look; each run of changed rows is one dataChanged.
// Without `wanted` the new rows stand in the rows' order.
void QueueListModel::takeChanged(int start, QList<QueueListRow>& rows, const QHash<QString, int>* wanted, int block)
{
    int first = -1;
    const int count = _sizes[size_t(block)];
    for (int i = 0; i <= count; ++i) {
        bool changed = false;
        if (i < count) {
            QueueListRow& now = _rows[start + i];
            QueueListRow& next = rows[wanted ? wanted->value(now.id) : i];
            changed = !(now == next);
            if (changed)
                now = std::move(next);
        }
        if (changed && first < 0)
            first = i;
        if (!changed && first >= 0) {
            Q_EMIT dataChanged(index(start + first), index(start + i - 1));
            first = -1;
        }
    }
}

// The new rows, in runs, where the rows that stayed leave room for them.
void QueueListModel::insertNew(int start, QList<QueueListRow>& rows, int block)
{
    QHash<QString, int> stayed;
    for (int i = 0; i < _sizes[size_t(block)]; ++i)
        stayed.insert(_rows[start + i].id, i);
    for (int i = 0; i < rows.size();) {
        if (stayed.contains(rows[i].id)) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < rows.size() && !stayed.contains(rows[end].id))
            ++end;
        beginInsertRows({}, start + i, start + end - 1);
        for (int j = i; j < end; ++j)
            _rows.insert(start + j, std::move(rows[j]));
        _sizes[size_t(block)] += end - i;
        _tileRowsStale = true;
        endInsertRows();
        i = end;
    }
}

int QueueListModel::rowOf(const QString& key) const
{
    if (_tileRowsStale) {
        _tileRows.clear();
        for (int i = int(_rows.size()) - 1; i >= 0; --i)
            if (_rows[i].isTile())
                _tileRows.insert(_rows[i].id, i);
        _tileRowsStale = false;
    }
    return _tileRows.value(key, -1);
}

bool QueueListModel::hasTiles() const
{
    return std::any_of(_rows.begin(), _rows.end(), [](const QueueListRow& r) { return r.isTile(); });
}

void QueueListModel::setFocusName(int row, const QString& name)
{
    const QString key = row >= 0 && row < _rows.size() && _rows[row].isTile() ? _rows[row].id : QString();
    if (key == _focusKey && name == _focusName)
        return;
    const QString old = std::exchange(_focusKey, key);
    _focusName = name;
    for (const QString& k : {old, key})
        if (const int r = rowOf(k); r >= 0)
            Q_EMIT dataChanged(index(r), index(r), {Qt::AccessibleTextRole});
}

int QueueListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant QueueListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const QueueListRow& r = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.isTile() ? r.look.title : r.text;
    case Qt::AccessibleTextRole:
        if (!r.isTile())
            return r.text;
        if (r.id == _focusKey && !_focusName.isEmpty())
            return _focusName;
        return QueueTilePainter::partName(r.look, TilePart::body);
    default:
        return {};
    }
}

Qt::ItemFlags QueueListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= _rows.size() || !_rows.at(index.row()).isTile())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace ui
