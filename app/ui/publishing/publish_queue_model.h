#pragma once
// The rows of the posting queue list, in blocks: the header (on the page), then for each
// section its caption, its tiles and its "and N more" line. A block takes its new rows in
// place: a row that stays keeps its place (a changed one is one dataChanged), rows that
// left are removed, new ones inserted and reordered ones moved (the fewest moves: the
// rows of the longest run already in order stay), never a reset, so the view's current
// row, its scroll position and its focus survive every reload.
#include "app/ui/publishing/publish_queue_tile.h"

#include <QAbstractListModel>
#include <QHash>
#include <array>
#include <memory>

namespace ui {

struct QueueListRow {
    enum class Kind { header, caption, tile, more, footer };

    Kind kind = Kind::tile;
    QString id;         // a tile's job key; what the row is for the others (unique in its block)
    QString text;       // a caption ("Queued · 6") or the "and 2 more" line
    QueueTileLook look; // a tile's

    bool isTile() const { return kind == Kind::tile; }
    bool operator==(const QueueListRow& o) const
    {
        return kind == o.kind && id == o.id && text == o.text && look == o.look;
    }

    // The tile laid out at its last width (once painted), and its height at the last
    // width it was asked at; both go with the row when the row changes.
    mutable std::shared_ptr<const TileLayout> laidOut;
    mutable int heightWidth = -1;
    mutable int height = 0;
};

class QueueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The header, the six sections in order, and the room below them.
    static constexpr int blockCount = 8;

    using QAbstractListModel::QAbstractListModel;

    // Takes `rows` as the rows of `block`.
    void setBlock(int block, QList<QueueListRow> rows);
    const QueueListRow& row(int index) const { return _rows.at(index); }
    int blockStart(int block) const;
    int blockSize(int block) const { return _sizes[size_t(block)]; }
    // The row of the tile of the job `key`, -1 when none.
    int rowOf(const QString& key) const;
    bool hasTiles() const;

    // While a control of the tile in `row` has the keyboard's focus, assistive technology
    // reads `name` for the row; an empty name or -1 gives the tiles their own names back.
    void setFocusName(int row, const QString& name);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void removeLeft(int start, const QHash<QString, int>& wanted, int block);
    void moveIntoOrder(int start, const QHash<QString, int>& wanted, int block);
    void takeChanged(int start, QList<QueueListRow>& rows, const QHash<QString, int>* wanted, int block);
    void insertNew(int start, QList<QueueListRow>& rows, int block);

    QList<QueueListRow> _rows;
    std::array<int, blockCount> _sizes{};
    mutable QHash<QString, int> _tileRows; // job key to row, made again after a change of the rows
    mutable bool _tileRowsStale = true;
    QString _focusKey;
    QString _focusName;
};

} // namespace ui
