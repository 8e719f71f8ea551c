// The cut screen and changes of its recipe file made by someone else (the agent, an
// editor, a second window): a clean screen loads them; a write asks before it would wipe
// one out, and whatever is set aside is kept as a version beside the recipe.
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/render/recipe_preview.h"
#include "app/ui/common/action.h"
#include "app/ui/common/file_watch.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/editing/cut_screen.h"
#include "app/ui/common/outside_change_dialog.h"
#include "support/json.h"

#include <QDir>
#include <QPointer>

using namespace promo;
using support::FileStamp;

namespace ui {

// Gives nothing when the file can't be read under the cap, is not JSON, or is JSON with another
// top level: a file holding `[]` counts as unreadable here.
std::optional<Recipe> CutScreen::readRecipe(FileStamp* stamp) const
{
    QByteArray bytes;
    if (!support::readStamped(_video.recipe, recipeCap, &bytes, stamp, recipeFile().root))
        return std::nullopt;
    std::optional<support::Json> json = support::parseJson(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    return Recipe(std::move(*json));
}

void CutScreen::watchRecipe()
{
    _watch = new ui::FileWatch(this);
    _watch->watch(_video.recipe);
    connect(_watch, &ui::FileWatch::touched, this, &CutScreen::onRecipeTouched);
}

// Compares the file's stamp now with the one from this screen's last read or write, so `_onDisk`
// must be renewed with each of those, or the screen's own write would look like someone else's.
bool CutScreen::changedOutside() const { return FileStamp::of(_video.recipe, recipeFile().root) != _onDisk; }

void CutScreen::onRecipeTouched()
{
    // While a question about an outside change is open, further touches are ignored, so the recipe
    // isn't swapped under the dialog. A touch that leaves the stamp equal to `_onDisk` does
    // nothing either.
    if (_closed || !_history || _askingOutside || !changedOutside() || _history->dirty())
        return; // unsaved edits: the next write asks
    FileStamp stamp;
    if (std::optional<Recipe> theirs = readRecipe(&stamp)) {
        takeRecipe(std::move(*theirs), stamp);
        ui::snack(this, l10n::tr("Рецепт изменили вне этого экрана: загружен новый",
                                 "The recipe was changed outside this screen: the new one is loaded"));
    }
}

ui::EditedFile CutScreen::recipeFile() const
{
    const QString setDir = _set ? _set->dir : QString();
    // The check accepts the same content as readRecipe(): JSON with an object at its top level.
    return {_video.recipe, data::ProjectStore::projectOfSet(setDir),
            [](const QByteArray& bytes) {
                const std::optional<support::Json> json = support::parseJson(bytes);
                return json && json->is_object();
            },
            recipeCap, setDir};
}

QCoro::Task<void> CutScreen::settleOutside()
{
    if (_askingOutside || !_history || !changedOutside())
        co_return;
    const bool dirty = _history->dirty();
    // With no edits to lose and a readable file there is nothing to ask: the new recipe is loaded
    // as on a file touch. A clean screen still asks when the file can't be read as a recipe.
    if (!dirty && readRecipe(nullptr)) {
        onRecipeTouched();
        co_return;
    }
    // The screen can be destroyed while the dialog is awaited, so `self` is tested before any
    // member is used again.
    QPointer<CutScreen> self(this);
    _askingOutside = true;
    OutsideSettled settled =
        co_await settleOutsideChange(this, recipeChangedOutside(), recipeFile(), _history->recipe().fileText(), dirty);
    if (!self || _closed)
        co_return;
    _askingOutside = false;
    if (settled.action == OutsideSettled::Action::writeMine) {
        // Taking the stamp seen by the dialog as known lets save() write over that content. If the
        // file changes once more after it, the stamps differ again and save() refuses.
        _onDisk = settled.seen;
        if (save() && !settled.kept.isEmpty())
            ui::snack(this, l10n::tr("Сохранено; другой рецепт — в ", "Saved; the other recipe is kept in ") + settled.kept);
    } else if (settled.action == OutsideSettled::Action::takeTheirs) {
        takeRecipe(Recipe(*support::parseJson(settled.theirs)), settled.seen);
        ui::snack(this, settled.kept.isEmpty()
                            ? l10n::tr("Загружен новый рецепт", "The new recipe is loaded")
                            : l10n::tr("Загружен новый рецепт; ваши правки — в ", "The new recipe is loaded; your edits are kept in ") +
                                  settled.kept);
    }
}

// The one way a recipe from the file replaces the edited one. The stamp has to belong to the same
// read as the recipe, or a later outside change could go unnoticed.
void CutScreen::takeRecipe(Recipe recipe, const FileStamp& stamp)
{
    _onDisk = stamp;
    _history->reset(std::move(recipe));
    syncTexts();
    // There is no preview after the project was lost or the set deleted. The recipe was moved into
    // the history, so it is read back from there.
    if (_preview)
        _preview->update(_history->recipe());
    sync();
}

} // namespace ui
