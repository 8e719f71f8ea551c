#pragma once
// The rows of a long list as a list model kept in place: a new set of rows reaches the
// model as the removals, a reorder, the inserts and the data changes that turn the old
// rows into the new ones, never as a reset, so a view keeps its current row, its scroll
// position and the rows it has laid out. Rows are matched by a key (a set's id, a file's
// path), unique among the rows; `Row` is a value with ==.
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <algorithm>
#include <numeric>

namespace ui {

template <class Row>
class RowModel : public QAbstractListModel {
public:
    using Key = QString (*)(const Row&);

    explicit RowModel(Key key, QObject* parent = nullptr) : QAbstractListModel(parent), _key(key) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    const Row& row(int index) const { return _rows.at(index); }
    const QList<Row>& rows() const { return _rows; }
    // The row of `key`, or -1.
    int rowOf(const QString& key) const
    {
        if (_indexStale) {
            _index.clear();
            _index.reserve(_rows.size());
            for (qsizetype i = 0; i < _rows.size(); ++i)
                _index.insert(_key(_rows[i]), int(i));
            _indexStale = false;
        }
        return _index.value(key, -1);
    }

    // Takes the new rows: the rows whose key went are removed, those that stay are put in
    // the new order (a layout change), new ones are inserted where they stand and the
    // rows that differ change; runs of neighbours go in one signal.
    void setRows(QList<Row> next)
    {
        QHash<QString, qsizetype> wanted;
        wanted.reserve(next.size());
        for (qsizetype i = 0; i < next.size(); ++i)
            wanted.insert(_key(next[i]), i);
        removeUnwanted(wanted);
        if (!inOrder(wanted))
            reorder(wanted);
        insertAndChange(next);
    }

    // Changes the row with the key of `row` when it differs; false when there is none.
    bool setRow(const Row& row)
    {
        const int at = rowOf(_key(row));
        if (at < 0)
            return false;
        if (!(_rows[at] == row)) {
            _rows[at] = row;
            Q_EMIT dataChanged(index(at), index(at));
        }
        return true;
    }

private:
    void removeUnwanted(const QHash<QString, qsizetype>& wanted)
    {
        for (qsizetype end = _rows.size() - 1; end >= 0;) {
            if (wanted.contains(_key(_rows[end]))) {
                --end;
                continue;
            }
            qsizetype start = end;
            while (start > 0 && !wanted.contains(_key(_rows[start - 1])))
                --start;
            beginRemoveRows({}, int(start), int(end));
            _rows.remove(start, end - start + 1);
            _indexStale = true;
            endRemoveRows();
            end = start - 1;
        }
    }

    bool inOrder(const QHash<QString, qsizetype>& wanted) const
    {
        qsizetype last = -1;
        for (const Row& r : _rows) {
            const qsizetype at = wanted.value(_key(r));
            if (at < last)
                return false;
            last = at;
        }
        return true;
    }

    void reorder(const QHash<QString, qsizetype>& wanted)
    {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        QList<qsizetype> order(_rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](qsizetype a, qsizetype b) { return wanted.value(_key(_rows[a])) < wanted.value(_key(_rows[b])); });
        QList<int> newRowOf(_rows.size());
        QList<Row> sorted;
        sorted.reserve(_rows.size());
        for (qsizetype i = 0; i < order.size(); ++i) {
            newRowOf[order[i]] = int(i);
            sorted << std::move(_rows[order[i]]);
        }
        _rows = std::move(sorted);
        _indexStale = true;
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& i : from)
            to << index(newRowOf.value(i.row(), i.row()), i.column());
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // The rows kept stand in `next`'s order now, so a key that differs from the old row's
    // at the same place begins a run of new rows.
    void insertAndChange(QList<Row>& next)
    {
        qsizetype i = 0;
        while (i < next.size()) {
            const bool kept = i < _rows.size() && _key(_rows[i]) == _key(next[i]);
            if (!kept) {
                qsizetype end = i + 1;
                if (i < _rows.size()) {
                    const QString stop = _key(_rows[i]);
                    while (end < next.size() && _key(next[end]) != stop)
                        ++end;
                } else {
                    end = next.size();
                }
                beginInsertRows({}, int(i), int(end - 1));
                _rows.insert(i, end - i, Row{});
                for (qsizetype j = i; j < end; ++j)
                    _rows[j] = std::move(next[j]);
                _indexStale = true;
                endInsertRows();
                i = end;
                continue;
            }
            qsizetype end = i;
            while (end < next.size() && end < _rows.size() && _key(_rows[end]) == _key(next[end]) &&
                   !(_rows[end] == next[end])) {
                _rows[end] = std::move(next[end]);
                ++end;
            }
            if (end > i)
                Q_EMIT dataChanged(index(int(i)), index(int(end - 1)));
            i = std::max(end, i + 1);
        }
    }

    Key _key;
    QList<Row> _rows;
    mutable QHash<QString, int> _index;
    mutable bool _indexStale = true;
};

} // namespace ui
