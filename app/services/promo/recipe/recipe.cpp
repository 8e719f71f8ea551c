/*
 * Turns recipe JSON into editable views, writes it back as text, and maps source time to the time
 * left once the cuts are taken out. A Recipe owns one JSON object, and the views from cuts(),
 * texts() and the like hold pointers into it, so a setter on a view changes what encode() and
 * save() produce next. Adding, sorting or removing array entries can move the others, so views of
 * that array must be fetched again afterwards. kept() works out the remaining stretches afresh
 * from the cuts at each call, and length(), outTime() and compTime() build on it.
 */
#include "app/services/promo/recipe/recipe.h"

#include "support/es_text.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "support/number_text.h"
#include "support/write_atomic.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace promo {

using support::fromStd;
using support::toStd;

// Clamps the cuts, sorts them by start and sweeps a cursor over them, keeping each gap before the
// next cut. Cuts may come unsorted and may overlap: (5, 8) and (2, 6) of 10 seconds sort to (2,
// 6), (5, 8) and leave 0–2 and 8–10.
std::vector<KeptRange> keptRanges(const std::vector<std::pair<double, double>>& cuts, double duration)
{
    std::vector<KeptRange> pairs;
    for (const auto& [from, to] : cuts) {
        const double start = std::max(from, 0.0);
        const double end = std::min(to, duration);
        // A reversed or empty cut, or one wholly outside the duration, is dropped here: (12, 15)
        // of 10 seconds has become (12, 10).
        if (end > start)
            pairs.push_back({start, end});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const KeptRange& a, const KeptRange& b) { return a.start < b.start; });
    std::vector<KeptRange> kept;
    double cursor = 0;
    for (const KeptRange& p : pairs) {
        if (p.start > cursor)
            kept.push_back({cursor, p.start});
        // The maximum matters for a cut nested in an earlier one: after (2, 8), a cut (3, 4) would
        // otherwise pull the cursor back to 4 and keep 4–8 again.
        cursor = std::max(cursor, p.end);
    }
    if (cursor < duration)
        kept.push_back({cursor, duration});
    return kept;
}

double roundMillis(double value) { return std::round(value * 1000) / 1000; }

double recipeNumber(const RecipeJson& object, const char* key, double fallback)
{
    const double v = support::jsonNumber(object, key, fallback);
    // addCut sorts by these numbers, and a NaN among them would break the strict ordering
    // std::stable_sort relies on.
    return std::isfinite(v) ? v : fallback;
}

namespace {

// A presence test that number() cannot give, since its fallback hides a missing member; a stored 0
// counts as present.
bool bothNumbers(const RecipeJson& object, const char* a, const char* b)
{
    const RecipeJson* x = support::jsonMember(object, a);
    const RecipeJson* y = support::jsonMember(object, b);
    return x && x->is_number() && y && y->is_number();
}

// Whether the text of `t` holds more than `max` code points. A text of no more UTF-8
// bytes than that holds no more code points, and is not converted to be counted (every
// text of the recipe is checked at each change of it).
bool moreCodePointsThan(const RecipeJson& t, int max)
{
    const RecipeJson* text = support::jsonMember(t, "text");
    // Needs a `max` above zero, which problems() checks first, because a negative one turns huge
    // as size_t. More bytes than `max` decide nothing yet: "ñandú" has 7 bytes but 5 code points,
    // so with a limit of 5 it goes on to the real count and passes.
    if (text && text->is_string() && text->get_ref<const std::string&>().size() <= size_t(max))
        return false;
    return support::codePointCount(support::jsonString(t, "text")) > max;
}

} // namespace

// ---- views

double RecipeView::number(const char* key, double fallback) const
{
    return recipeNumber(*_object, key, fallback);
}

// The stored time may differ from the one given: 1.23456 is kept as 1.235. A missing key is
// created.
void RecipeView::setTime(const char* key, double value) { (*_object)[key] = roundMillis(value); }

QString RecipeView::string(const char* key) const { return support::jsonString(*_object, key); }

// Tells a stored empty id from a missing or non-text one; id() gives the empty text for both.
bool RecipeItem::hasTextId() const
{
    const auto it = _object->find("id");
    return it != _object->end() && it->is_string();
}

// The first item with a given text id is referred to by id (place -1), a repeat or an item without
// a text id by its place: ids a, b, a give {a, -1}, {b, -1}, {a, 2}. itemRefAt follows the same
// rule and byRef resolves the result, so the three must change together.
std::vector<RecipeItemRef> itemRefs(const std::vector<const RecipeItem*>& items)
{
    std::vector<RecipeItemRef> refs;
    refs.reserve(items.size());
    QSet<QString> seen;
    for (size_t i = 0; i < items.size(); ++i) {
        const QString id = items[i]->id();
        const bool byId = items[i]->hasTextId() && !seen.contains(id);
        if (byId)
            seen.insert(id);
        refs.push_back({id, byId ? -1 : int(i)});
    }
    return refs;
}

QString RecipeItem::label() const
{
    const QString l = string("label");
    return l.isEmpty() ? id() : l;
}

bool RecipeAudio::mute() const { return support::jsonBool(*_object, "mute"); }

void RecipeAudio::setMute(bool muted)
{
    // Unmuted is stored as the absence of the key, so a recipe that held "mute": false loses that
    // member here.
    if (muted)
        (*_object)["mute"] = true;
    else
        _object->erase("mute");
}

void RecipeText::setText(const QString& text) { (*_object)["text"] = toStd(text); }

// A missing "max" reads as 0, which problems() takes as no limit.
int RecipeText::max() const { return int(std::round(number("max"))); }

bool RecipeText::timed() const { return bothNumbers(*_object, "start", "end"); }

void RecipeTransition::setType(const QString& type) { (*_object)["type"] = toStd(type); }

// The list is never empty: with neither "types" nor "type" it holds one empty text.
QStringList RecipeTransition::types() const
{
    QStringList list = support::jsonStringList(*_object, "types");
    if (list.isEmpty())
        list << type();
    return list;
}

RecipeJson RecipeParam::value() const
{
    const RecipeJson* v = support::jsonMember(*_object, "value");
    return v ? *v : RecipeJson();
}

void RecipeParam::setValue(const RecipeJson& value)
{
    // Integers skip the rounding, which would turn them into floating-point numbers: 3 stays 3 and
    // does not become 3.0.
    if (value.is_number_float())
        (*_object)["value"] = roundMillis(value.get<double>());
    else
        (*_object)["value"] = value;
}

QStringList RecipeParam::options() const
{
    QStringList list;
    const auto it = _object->find("options");
    if (it != _object->end() && it->is_array()) {
        // Each entry gives one text, whatever its kind, so an index into this list also fits
        // option().
        for (const RecipeJson& v : *it)
            list << support::jsonValueText(v, recipeText);
    }
    return list;
}

RecipeJson RecipeParam::option(qsizetype index) const
{
    const auto it = _object->find("options");
    // nullptr becomes a JSON null here, so a stored null and a missing entry look alike to the
    // caller.
    if (it == _object->end() || !it->is_array() || index < 0 || size_t(index) >= it->size())
        return nullptr;
    return (*it)[size_t(index)];
}

// min() and max() fall back to 0 and 1, so their values alone cannot show whether the recipe sets
// a range.
bool RecipeParam::hasRange() const { return bothNumbers(*_object, "min", "max"); }

// ---- recipe

Recipe::Recipe(RecipeJson object) : _json(std::make_unique<RecipeJson>(std::move(object)))
{
    if (!_json->is_object())
        throw RecipeFormatError("recipe is not a JSON object");
}

Recipe::Recipe(const Recipe& other) : _json(std::make_unique<RecipeJson>(*other._json)) {}

// The move hands over the pointer and not the object, so views taken earlier stay valid and now
// belong to the new owner.
Recipe::Recipe(Recipe&& other) noexcept = default;

Recipe& Recipe::operator=(const Recipe& other)
{
    // Assignment replaces the object, which ends the life of earlier views of this recipe;
    // assigning to itself leaves it in place and keeps them valid.
    if (this != &other)
        _json = std::make_unique<RecipeJson>(*other._json);
    return *this;
}

Recipe& Recipe::operator=(Recipe&& other) noexcept = default;

Recipe::~Recipe() = default;

std::optional<Recipe> Recipe::load(const QString& path, const QString& root)
{
    const std::optional<QByteArray> text =
        support::readInside(root.isEmpty() ? QFileInfo(path).absolutePath() : root, path, support::readCap::recipe);
    std::optional<RecipeJson> json = text ? support::parseJson(*text) : std::nullopt;
    // The object test comes before the constructor, which throws on anything else, while load()
    // reports such content by an empty result.
    if (!json || !json->is_object())
        return std::nullopt;
    return Recipe(std::move(*json));
}

Recipe Recipe::parse(const QByteArray& text)
{
    QString error;
    std::optional<RecipeJson> json = support::parseJson(text, &error);
    // Malformed text throws here with the parser's message; well-formed JSON that is not an object
    // throws from the constructor below.
    if (!json)
        throw RecipeFormatError(toStd(error));
    return Recipe(std::move(*json));
}

QByteArray Recipe::encode() const { return support::dumpJson(*_json); }

QByteArray Recipe::fileText() const { return support::dumpJson(*_json, 2) + '\n'; }

bool Recipe::save(const QString& path, QString* error, const QString& root) const
{
    return support::writeAtomic(path, fileText(), error, root);
}

double Recipe::duration() const { return recipeNumber(*_json, "duration"); }

void Recipe::setDuration(double seconds) { (*_json)["duration"] = roundMillis(seconds); }

QSize Recipe::size() const
{
    static const QRegularExpression form(QStringLiteral("^([0-9]+)x([0-9]+)$"));
    const QRegularExpressionMatch m = form.match(support::jsonString(*_json, "size"));
    if (m.hasMatch()) {
        bool okW = false, okH = false;
        const int w = m.captured(1).toInt(&okW);
        const int h = m.captured(2).toInt(&okH);
        // A zero side would divide the frame maths by zero: it counts as malformed.
        if (okW && okH && w > 0 && h > 0)
            return {w, h};
    }
    // Also reached when a side has too many digits for an int, since toInt then fails.
    return {1920, 1080};
}

int Recipe::fps() const
{
    const double v = recipeNumber(*_json, "fps", 30);
    // Below one frame a second no time step is defined: it counts as the default.
    if (v < 1 || v > 1000000)
        return 30;
    return int(std::round(v));
}

QString Recipe::output() const { return support::jsonString(*_json, "output"); }

QString Recipe::posterOutput() const
{
    const RecipeJson* poster = support::jsonMember(*_json, "poster");
    return poster ? support::jsonString(*poster, "output") : QString();
}

// Entries that are not objects are skipped, so a place in this list can differ from the array
// index: of [{…}, 5, {…}] the last entry is at place 1. RecipeItemRef places count in this list.
std::vector<RecipeJson*> Recipe::objects(const char* key)
{
    std::vector<RecipeJson*> list;
    const auto it = _json->find(key);
    if (it == _json->end() || !it->is_array())
        return list;
    for (RecipeJson& e : *it) {
        if (e.is_object())
            list.push_back(&e);
    }
    return list;
}

template <typename View>
static std::vector<View> viewsOf(const std::vector<RecipeJson*>& objects)
{
    std::vector<View> views;
    views.reserve(objects.size());
    for (RecipeJson* o : objects)
        views.emplace_back(o);
    return views;
}

std::vector<RecipeCut> Recipe::cuts() { return viewsOf<RecipeCut>(objects("cuts")); }
std::vector<RecipeAudio> Recipe::audio() { return viewsOf<RecipeAudio>(objects("audio")); }
std::vector<RecipeText> Recipe::texts() { return viewsOf<RecipeText>(objects("texts")); }
std::vector<RecipeTransition> Recipe::transitions()
{
    return viewsOf<RecipeTransition>(objects("transitions"));
}
std::vector<RecipeParam> Recipe::params() { return viewsOf<RecipeParam>(objects("params")); }
std::vector<RecipeMarker> Recipe::markers() { return viewsOf<RecipeMarker>(objects("markers")); }

template <typename View>
static std::optional<View> byId(const std::vector<View>& views, const QString& id)
{
    const std::string wanted = toStd(id); // compared as stored: no text made per item
    for (const View& v : views) {
        const auto it = v.object().find("id");
        // The first match wins. An item without a text id never matches, so the empty id finds
        // only an item that stores an empty text.
        if (it != v.object().end() && it->is_string() && it->template get_ref<const std::string&>() == wanted)
            return v;
    }
    return std::nullopt;
}

std::optional<RecipeAudio> Recipe::track(const QString& id) { return byId(audio(), id); }
std::optional<RecipeText> Recipe::text(const QString& id) { return byId(texts(), id); }
std::optional<RecipeTransition> Recipe::transition(const QString& id)
{
    return byId(transitions(), id);
}
std::optional<RecipeParam> Recipe::param(const QString& id) { return byId(params(), id); }

template <typename View>
static std::optional<View> byRef(const std::vector<View>& views, const RecipeItemRef& ref)
{
    if (ref.place < 0)
        return byId(views, ref.id);
    // A place holds only for the list the reference was made from; once items are added or removed
    // before it, the same place means another item.
    if (size_t(ref.place) < views.size())
        return views[size_t(ref.place)];
    return std::nullopt;
}

std::optional<RecipeAudio> Recipe::track(const RecipeItemRef& ref) { return byRef(audio(), ref); }
std::optional<RecipeText> Recipe::text(const RecipeItemRef& ref) { return byRef(texts(), ref); }
std::optional<RecipeTransition> Recipe::transition(const RecipeItemRef& ref) { return byRef(transitions(), ref); }
std::optional<RecipeParam> Recipe::param(const RecipeItemRef& ref) { return byRef(params(), ref); }

// Keeps "cuts" sorted by start and returns a view of the new cut at its final position. A cut that
// does not end after its start is stored all the same: kept() ignores it and problems() reports
// it.
RecipeCut Recipe::addCut(double from, double to)
{
    // operator[] creates a missing member as null, which the next test replaces by an array, as it
    // does any other value that is not one.
    RecipeJson& cuts = (*_json)["cuts"];
    if (!cuts.is_array())
        cuts = RecipeJson::array();
    RecipeJson cut = RecipeJson::object();
    cut["from"] = roundMillis(std::max(from, 0.0));
    cut["to"] = roundMillis(std::min(to, duration()));
    cuts.push_back(std::move(cut));

    // A stable sort by "from" puts the new cut, the last one, after every cut with its key.
    const auto keyOf = [](const RecipeJson& e) { return recipeNumber(e, "from"); };
    // Read before the sort, while the new cut is still the last, and from the stored value, so
    // that it compares equal to itself after rounding.
    const double key = keyOf(cuts.back());
    std::stable_sort(cuts.begin(), cuts.end(),
                     [&](const RecipeJson& a, const RecipeJson& b) { return keyOf(a) < keyOf(b); });
    // With starts 2, 5, 9 and a new 5, the sorted order is 2, 5, 5, 9; three starts are at most 5,
    // so the new cut is at index 2.
    const auto newIndex = std::count_if(cuts.begin(), cuts.end(), [&](const RecipeJson& e) { return keyOf(e) <= key; });
    return RecipeCut(&cuts[size_t(newIndex - 1)]);
}

void Recipe::removeCut(const RecipeCut& cut)
{
    const auto it = _json->find("cuts");
    if (it == _json->end() || !it->is_array())
        return;
    RecipeJson& cuts = *it;
    for (size_t i = 0; i < cuts.size(); ++i) {
        // Compared by address, not by value: the view must come from this recipe as it now stands,
        // and a view of a copy removes nothing. After the erase the caller's view no longer names
        // its cut.
        if (&cuts[i] == &cut.object()) {
            cuts.erase(i);
            break;
        }
    }
    if (cuts.empty())
        _json->erase("cuts");
}

std::vector<KeptRange> Recipe::kept() const
{
    std::vector<std::pair<double, double>> pairs;
    const auto it = _json->find("cuts");
    if (it != _json->end() && it->is_array()) {
        for (const RecipeJson& c : *it) {
            // A cut without "to" reads as ending at 0 and so takes nothing away.
            if (c.is_object())
                pairs.emplace_back(recipeNumber(c, "from"), recipeNumber(c, "to"));
        }
    }
    return keptRanges(pairs, duration());
}

double Recipe::length() const
{
    double sum = 0;
    for (const KeptRange& r : kept())
        sum += r.end - r.start;
    return sum;
}

// Source time to output time. With 0–2 and 6–10 kept, 1 gives 1 and 7 gives 3; 4, inside the cut,
// gives the seam at 2, and 12, past the end, gives the full length 6.
double Recipe::outTime(double t) const
{
    double sum = 0;
    for (const KeptRange& r : kept()) {
        if (t < r.start)
            return sum;
        if (t <= r.end)
            return sum + (t - r.start);
        sum += r.end - r.start;
    }
    return sum;
}

double Recipe::compTime(double t) const
{
    const std::vector<KeptRange> ranges = kept();
    double sum = 0;
    for (const KeptRange& r : ranges) {
        // The strict comparison sends a time on a seam to the later stretch: with 0–2 and 6–10
        // kept, output 2 gives source 6, though outTime maps both 2 and 6 to 2.
        if (t < sum + (r.end - r.start))
            return r.start + (t - sum);
        sum += r.end - r.start;
    }
    // At or past the output's end the answer is the end of the last kept stretch, or 0 when the
    // cuts leave nothing.
    return ranges.empty() ? 0 : ranges.back().end;
}

QStringList Recipe::problems() const
{
    QStringList codes;
    auto& self = const_cast<Recipe&>(*this); // views only read here
    for (const RecipeText& t : self.texts()) {
        const int max = t.max();
        if (max > 0 && moreCodePointsThan(t.object(), max))
            codes << QStringLiteral("text:%1:max").arg(t.id());
        // Only checked when both ends are numbers; otherwise they would read as 0 and an overlay
        // without times would be reported.
        if (t.timed() && !(t.start() >= 0 && t.end() > t.start()))
            codes << QStringLiteral("text:%1:span").arg(t.id());
    }
    for (const RecipeCut& c : self.cuts()) {
        // Cuts carry no id in the view, so the code names one by its start.
        if (!(c.to() > c.from()))
            codes << QStringLiteral("cut:") + support::doubleToString(c.from());
    }
    // Without a known duration the length is 0, which would be reported each time. For 10 seconds
    // with a cut from 0 to 9.6, the remaining 0.4 is too short.
    if (duration() > 0 && length() < 0.5)
        codes << QStringLiteral("length");
    return codes;
}

} // namespace promo
