#include "app/services/promo/recipe/recipe_history.h"

namespace promo {

RecipeHistory::RecipeHistory(Recipe recipe)
    : _recipe(std::make_unique<Recipe>(std::move(recipe))), _saved(_recipe->encode())
{
}

void RecipeHistory::mark(const std::optional<QString>& key)
{
    if (key && _lastKey && *key == *_lastKey)
        return;
    _lastKey = key;
    const QByteArray text = _recipe->encode();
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
    _lastKey.reset();
    if (from.isEmpty())
        return;
    to.append(_recipe->encode());
    const QByteArray back = from.takeLast();
    _recipe = std::make_unique<Recipe>(Recipe::parse(back));
    settle(back);
    ++_generation;
}

void RecipeHistory::saved()
{
    _saved = _recipe->encode();
    _likelyDirty = false;
}

bool RecipeHistory::dirty() const { return _recipe->encode() != _saved; }

void RecipeHistory::reset(Recipe recipe)
{
    _recipe = std::make_unique<Recipe>(std::move(recipe));
    ++_generation;
    _undo.clear();
    _redo.clear();
    _saved = _recipe->encode();
    _likelyDirty = false;
    _lastKey.reset();
}

} // namespace promo
