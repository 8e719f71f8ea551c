#pragma once
// The cards of the cut screen's inspector: one per text, transition, parameter and sound
// track of the recipe, and the length card with the cuts. A card is made for one item
// (its kind, id and place, CutSelection) and shows whatever object sync() hands it; every
// change goes to the host's edit() and finds its item again by the card's reference.
#include "app/services/promo/recipe/recipe.h"
#include "app/ui/editing/cut_inspector.h"

#include <QFrame>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace editing_detail {

// The frame of every card: a bordered box, tinted while selected, tappable when `tap` is set.
class CutCard : public QFrame {
public:
    CutCard(CutInspectorHost& host, ui::CutSelection item, QWidget* parent);
    // Shows `object`, the card's item in the current recipe (the length card reads the recipe).
    virtual void sync(promo::Recipe& recipe, promo::RecipeJson& object) = 0;
    void setSelected(bool on);

    std::function<void()> tap;
    CutInspectorHost& host;
    const ui::CutSelection item;
    const QString key;
    const promo::RecipeItemRef ref; // finds the item when a change runs
    QVBoxLayout* column;
    bool selected = false;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    // A title row: the title taking the free width, then `trailing`.
    QLabel* titleRow(QWidget* trailing = nullptr);
};

// A new card for `item` (kind "text", "tr", "param", "audio" or "length").
CutCard* makeCutCard(CutInspectorHost& host, const ui::CutSelection& item, QWidget* parent);
// Emphasises the card when it is the selected one (parameter and length cards never are);
// the length card also marks the selected cut's row.
void setCutCardSelection(CutCard* card, const std::optional<ui::CutSelection>& selection);

} // namespace editing_detail
