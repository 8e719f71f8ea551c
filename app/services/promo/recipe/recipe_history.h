#pragma once
// Undo and redo of one stay in the recipe editor, and whether the recipe differs
// from what was last saved. States are kept as compact JSON texts; the saved state is
// encoded only when the first change after it is marked (until then it is the current one).
#include "app/services/promo/recipe/recipe.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace promo {

class RecipeHistory {
public:
    static constexpr int maxUndo = 200;

    explicit RecipeHistory(Recipe recipe);

    // The current recipe; undo, redo and reset replace it, so views taken before
    // belong to the old object.
    Recipe& recipe() { return *_recipe; }
    const Recipe& recipe() const { return *_recipe; }

    // Called before each change; a run of marks with the same key is one undo step.
    void mark(const std::optional<QString>& key = std::nullopt);
    void undo();
    void redo();
    // The current state becomes the saved one.
    void saved();
    // Whether the recipe differs from the saved one (encodes the recipe).
    bool dirty() const;
    void reset(Recipe recipe);

    // The same as last compared, without encoding: after a change (`touched`) it is true
    // until `settle` compares the encoding (so an edit back to the saved state reads clean
    // again there); undo, redo, reset and saved compare at once. Screens that follow every
    // keystroke show this one and settle when they encode the recipe anyway.
    bool likelyDirty() const { return _likelyDirty; }
    void touched()
    {
        _likelyDirty = true;
        ++_revision;
    }
    // `encoded` is the current recipe's compact encoding.
    void settle(const QByteArray& encoded);

    bool canUndo() const { return !_undo.isEmpty(); }
    // Counts the replacements of the recipe object (undo, redo, reset): views and item
    // lists taken under another count belong to an old object.
    quint64 generation() const { return _generation; }
    // Counts the changes of the current recipe (each touched(), undo, redo and reset): what
    // was read from the recipe under one count still holds under it.
    quint64 revision() const { return _revision; }
    bool canRedo() const { return !_redo.isEmpty(); }

private:
    // Undo (from the undo stack) or redo (from the redo stack).
    void step(QList<QByteArray>& from, QList<QByteArray>& to);
    // Takes `current` (the current recipe's encoding) as the saved state when that is the current one.
    void keepSaved(const QByteArray& current);

    std::unique_ptr<Recipe> _recipe;
    QList<QByteArray> _undo;
    QList<QByteArray> _redo;
    std::optional<QByteArray> _saved; // none: the current recipe is the saved one
    std::optional<QString> _lastKey;
    bool _likelyDirty = false;
    quint64 _generation = 0;
    quint64 _revision = 0;
};

} // namespace promo
