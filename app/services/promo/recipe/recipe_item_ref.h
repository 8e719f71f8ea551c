#pragma once
// Where an item of one of a recipe's lists (texts, transitions, parameters, audio tracks)
// is found again, also in a recipe parsed anew (undo, redo): by its id when that is a
// text no earlier item of the list has, otherwise (no id, an id that is not a text, a
// repeated id) by its place in the list. Editors address items this way; the file keeps
// its ids as they are. Recipe::text(ref) and its siblings look them up.
#include <QString>

namespace promo {

struct RecipeItemRef {
    QString id;
    int place = -1; // the index in the list; -1 when the id finds the item
    bool operator==(const RecipeItemRef&) const = default;
};

} // namespace promo
