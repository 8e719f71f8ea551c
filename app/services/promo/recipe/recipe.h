#pragma once
// The edit recipe of a video: the JSON object of its recipe.json, kept whole, with
// typed views over the parts the cut screen edits. Keys the program does not know
// survive a load and a save in their order.
#include "app/services/promo/recipe/recipe_item_ref.h"
#include "support/link_guard.h"
#include "support/json_text.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace promo {

using RecipeJson = support::Json;

// Largest recipe.json read; a larger file is refused unread.
inline constexpr qint64 kMaxRecipeBytes = support::readCap::recipe;

// Thrown by Recipe::parse for text that is not JSON or not a JSON object.
class RecipeFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stretch of source time that stays in the output, start < end.
struct KeptRange {
    double start = 0;
    double end = 0;
    bool operator==(const KeptRange&) const = default;
};

// The parts of [0, duration] that no cut (from, to) covers.
std::vector<KeptRange> keptRanges(const std::vector<std::pair<double, double>>& cuts, double duration);

// round(value × 1000) / 1000, halves away from zero.
double roundMillis(double value);

// A number member read leniently: `fallback` when missing, not a number or not finite.
double recipeNumber(const RecipeJson& object, const char* key, double fallback = 0);

// How the recipe and manifest readers take a JSON value as text: texts as they are,
// integers in decimal, other numbers as doubles print ("1.5", "12.0"), true/false/null as
// words, arrays and objects as JSON.
inline constexpr support::JsonTextRule recipeText{support::NumberForm::withFraction, support::JsonNull::word};

class RecipeView {
public:
    explicit RecipeView(RecipeJson* object) : _object(object) {}
    RecipeJson& object() const { return *_object; }

protected:
    double number(const char* key, double fallback = 0) const;
    void setTime(const char* key, double value);
    QString string(const char* key) const;

    RecipeJson* _object;
};

class RecipeCut : public RecipeView {
public:
    using RecipeView::RecipeView;
    double from() const { return number("from"); }
    double to() const { return number("to"); }
    void setFrom(double v) { setTime("from", v); }
    void setTo(double v) { setTime("to", v); }
};

// Common base of audio tracks, text overlays, transitions and parameters.
class RecipeItem : public RecipeView {
public:
    using RecipeView::RecipeView;
    // "id" when it is a text, else the empty text.
    QString id() const { return string("id"); }
    bool hasTextId() const;
    // "label" when a non-empty text, else the id.
    QString label() const;
};

// The reference of every item of a list, in list order.
std::vector<RecipeItemRef> itemRefs(const std::vector<const RecipeItem*>& items);
template <typename View>
std::vector<RecipeItemRef> itemRefs(const std::vector<View>& items)
{
    std::vector<const RecipeItem*> bases;
    bases.reserve(items.size());
    for (const View& v : items)
        bases.push_back(&v);
    return itemRefs(bases);
}
// The reference of the item at `index` of `items` (it looks only at the items before it).
template <typename View>
RecipeItemRef itemRefAt(const std::vector<View>& items, size_t index)
{
    const View& item = items[index];
    if (item.hasTextId()) {
        const QString id = item.id();
        bool repeated = false;
        for (size_t i = 0; i < index && !repeated; ++i)
            repeated = items[i].hasTextId() && items[i].id() == id;
        if (!repeated)
            return {id, -1};
    }
    return {item.id(), int(index)};
}

class RecipeAudio : public RecipeItem {
public:
    using RecipeItem::RecipeItem;
    double start() const { return number("start"); }
    void setStart(double v) { setTime("start", v); }
    double volume() const { return number("volume", 1); }
    void setVolume(double v) { setTime("volume", v); }
    bool mute() const;
    void setMute(bool muted);
};

class RecipeText : public RecipeItem {
public:
    using RecipeItem::RecipeItem;
    QString text() const { return string("text"); }
    void setText(const QString& text);
    int max() const;
    double start() const { return number("start"); }
    double end() const { return number("end"); }
    void setStart(double v) { setTime("start", v); }
    void setEnd(double v) { setTime("end", v); }
    bool timed() const;
};

class RecipeTransition : public RecipeItem {
public:
    using RecipeItem::RecipeItem;
    double at() const { return number("at"); }
    double dur() const { return number("dur"); }
    void setAt(double v) { setTime("at", v); }
    void setDur(double v) { setTime("dur", v); }
    QString type() const { return string("type"); }
    void setType(const QString& type);
    // The texts of "types", or just `type` when that gives nothing.
    QStringList types() const;
};

class RecipeParam : public RecipeItem {
public:
    using RecipeItem::RecipeItem;
    QString type() const { return string("type"); }
    RecipeJson value() const;
    // A floating-point number is rounded to thousandths; other values are stored as given.
    void setValue(const RecipeJson& value);
    // The texts of "options" (an entry that is no text in its text form).
    QStringList options() const;
    // The entry of "options" at `index` as it stands (a number stays a number); null
    // when there is none.
    RecipeJson option(qsizetype index) const;
    double min() const { return number("min", 0); }
    double max() const { return number("max", 1); }
    double step() const { return number("step", 0); }
    bool hasRange() const;
};

class RecipeMarker : public RecipeView {
public:
    using RecipeView::RecipeView;
    double t() const { return number("t"); }
    QString label() const { return string("label"); }
};

// A value: a copy holds a copy of the JSON object (a moved-from recipe is only assigned to
// or destroyed).
class Recipe {
public:
    explicit Recipe(RecipeJson object);
    Recipe(const Recipe& other);
    Recipe(Recipe&& other) noexcept;
    Recipe& operator=(const Recipe& other);
    Recipe& operator=(Recipe&& other) noexcept;
    ~Recipe();

    // None on any failure (missing, unreadable, not JSON, not an object). The file is read
    // through the guarded door below `root` (the file's folder when empty): never through
    // a link, never a pipe, at most the recipe cap.
    static std::optional<Recipe> load(const QString& path, const QString& root = {});
    // Throws RecipeFormatError.
    static Recipe parse(const QByteArray& text);
    static Recipe parse(const QString& text) { return parse(text.toUtf8()); }

    // Compact JSON, as the history and the frame preview use it.
    QByteArray encode() const;
    // The file's text: indented by two spaces, one final newline.
    QByteArray fileText() const;
    // fileText() written atomically (inside `root` when given: the set folder).
    bool save(const QString& path, QString* error = nullptr, const QString& root = {}) const;

    const RecipeJson& json() const { return *_json; }

    double duration() const;
    void setDuration(double seconds);
    QSize size() const;
    int fps() const;
    QString output() const;
    QString posterOutput() const;

    std::vector<RecipeCut> cuts();
    std::vector<RecipeAudio> audio();
    std::vector<RecipeText> texts();
    std::vector<RecipeTransition> transitions();
    std::vector<RecipeParam> params();
    std::vector<RecipeMarker> markers();
    // The same views over a recipe that is only read: they must not be written through.
    std::vector<RecipeCut> cuts() const { return mutableSelf().cuts(); }
    std::vector<RecipeAudio> audio() const { return mutableSelf().audio(); }
    std::vector<RecipeText> texts() const { return mutableSelf().texts(); }
    std::vector<RecipeTransition> transitions() const { return mutableSelf().transitions(); }
    std::vector<RecipeMarker> markers() const { return mutableSelf().markers(); }

    std::optional<RecipeAudio> track(const QString& id);
    std::optional<RecipeText> text(const QString& id);
    std::optional<RecipeTransition> transition(const QString& id);
    std::optional<RecipeParam> param(const QString& id);
    // Read-only lookups, as the const views above.
    std::optional<RecipeText> text(const QString& id) const { return mutableSelf().text(id); }
    std::optional<RecipeTransition> transition(const QString& id) const { return mutableSelf().transition(id); }
    // The item a reference names: the one at its place, else the first with its id.
    std::optional<RecipeAudio> track(const RecipeItemRef& ref);
    std::optional<RecipeText> text(const RecipeItemRef& ref);
    std::optional<RecipeTransition> transition(const RecipeItemRef& ref);
    std::optional<RecipeParam> param(const RecipeItemRef& ref);
    std::optional<RecipeText> text(const RecipeItemRef& ref) const { return mutableSelf().text(ref); }
    std::optional<RecipeTransition> transition(const RecipeItemRef& ref) const { return mutableSelf().transition(ref); }

    RecipeCut addCut(double from, double to);
    void removeCut(const RecipeCut& cut);

    std::vector<KeptRange> kept() const;
    double length() const;
    double outTime(double t) const;
    double compTime(double t) const;
    QStringList problems() const;

private:
    std::vector<RecipeJson*> objects(const char* key);
    Recipe& mutableSelf() const { return const_cast<Recipe&>(*this); }

    std::unique_ptr<RecipeJson> _json; // never null but in a moved-from recipe
};

} // namespace promo
