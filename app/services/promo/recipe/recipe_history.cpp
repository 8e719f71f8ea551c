/*
 * Keeps one live recipe between two stacks of its encodings. mark() pushes the encoding from
 * before a change and clears the redo stack, while step() pushes the live state onto one stack and
 * parses the last text of the other into a new object. The saved state is captured lazily, so both
 * call keepSaved() before the recipe can change.
 */
#include "app/services/promo/recipe/recipe_history.h"

namespace promo {

RecipeHistory::RecipeHistory(Recipe recipe) : _recipe(std::make_unique<Recipe>(std::move(recipe))) {}

void RecipeHistory::keepSaved(const QByteArray& current)
{
    if (!_saved)
        _saved = current;
}

void RecipeHistory::mark(const std::optional<QString>& key)
{
    // Marks "a", "a", "b" push at most two states, so one undo takes back both "a" changes.
    // Without a key this never matches.
    if (key && _lastKey && *key == *_lastKey) {
        if (!_saved) // saved amid the step: the change that follows is the first since
            _saved = _recipe->encode();
        return;
    }
    _lastKey = key;
    const QByteArray text = _recipe->encode();
    keepSaved(text); // the change that follows is the first since the saved state
    if (_undo.isEmpty() || _undo.last() != text) {
        _undo.append(text);
        while (_undo.size() > maxUndo)
            _undo.removeFirst();
    }
    _redo.clear();
}

void RecipeHistory::undo() { step(_undo, _redo); }

void RecipeHistory::redo() { step(_redo, _undo); }

void RecipeHistory::step(QList<QByteArray>& from, QList<QByteArray>& to)
{
    // Ends the run, so the next mark starts a new step even under the same key.
    _lastKey.reset();
    if (from.isEmpty())
        return;
    const QByteArray current = _recipe->encode();
    keepSaved(current);
    to.append(current);
    const QByteArray back = from.takeLast();
    _recipe = std::make_unique<Recipe>(Recipe::parse(back));
    settle(back);
    ++_generation;
    ++_revision;
}

void RecipeHistory::saved()
{
    _saved.reset();
    _likelyDirty = false;
}

bool RecipeHistory::dirty() const { return _saved && _recipe->encode() != *_saved; }

void RecipeHistory::settle(const QByteArray& encoded) { _likelyDirty = _saved && encoded != *_saved; }

void RecipeHistory::reset(Recipe recipe)
{
    _recipe = std::make_unique<Recipe>(std::move(recipe));
    ++_generation;
    ++_revision;
    _undo.clear();
    _redo.clear();
    _saved.reset();
    _likelyDirty = false;
    _lastKey.reset();
}

} // namespace promo
