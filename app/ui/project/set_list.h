#pragma once
// The project screen's list of sets: a model of one card per set (set_card.h), newest
// first, kept in place row by row as the store and the set queue change, and the view in
// the screen's scrolling column that paints the cards. A click on a card, or Enter or
// Space on the current card, taps its set; the list is one Tab stop whose arrows move
// between the cards, and each card is named for assistive technology by its title and
// line.
#include "app/ui/common/column_list_view.h"
#include "app/ui/common/row_model.h"
#include "app/ui/project/set_card.h"

class QTimer;

namespace ui {

class ListPosters;

class SetListModel final : public RowModel<SetCardRow> {
    Q_OBJECT
public:
    static constexpr int setIdRole = Qt::UserRole;

    explicit SetListModel(QObject* parent = nullptr);
    // The card of the set, or null when the list has none.
    const SetCardData* card(const QString& setId) const;

    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

class SetListView final : public ColumnListView {
    Q_OBJECT
public:
    explicit SetListView(QWidget* parent = nullptr);

    SetListModel* cards() const { return _model; }
    ListPosters* posters() const { return _posters; }
    // Makes the set's card the current one, where the keyboard goes on from; `show` also
    // scrolls the column to it.
    void setCurrentSet(const QString& setId, bool show);
    // Whether the ring of a running set turns (while one shows).
    bool spinning() const;

    QRect hitRect(const QModelIndex& index) const override;

Q_SIGNALS:
    void tapped(const QString& setId);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // Repaints the rings of the running sets shown; stops when none shows.
    void turnRings();

    SetListModel* _model;
    ListPosters* _posters;
    QTimer* _rings;
};

} // namespace ui
