#include "app/ui/editing/cut_timeline_layout.h"

#include "app/services/promo/recipe/recipe.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace promo;

namespace editing_detail {

namespace tll {

constexpr double kLaneStep = 30;
constexpr double kRowHeight = 26;
constexpr double kAudioStep = 26;
constexpr double kAudioHeight = 22;
constexpr double kMinHeight = 86;
constexpr double kTouching = 0.000001;

// The ends of up to `count` lanes (a lane not used yet is free at any time), in a tree of
// their minima: the lowest lane free at a time is found in log n steps.
class LaneEnds {
public:
    explicit LaneEnds(size_t count)
    {
        while (_leaves < std::max<size_t>(count, 1))
            _leaves *= 2;
        _min.assign(2 * _leaves, -std::numeric_limits<double>::infinity());
    }
    // The lowest lane whose end is at most `t` (one always is: there are as many lanes as texts).
    size_t firstFreeAt(double t) const
    {
        size_t node = 1;
        while (node < _leaves)
            node = _min[2 * node] <= t ? 2 * node : 2 * node + 1;
        return node - _leaves;
    }
    void set(size_t lane, double end)
    {
        size_t node = lane + _leaves;
        _min[node] = end;
        for (node /= 2; node >= 1; node /= 2)
            _min[node] = std::min(_min[2 * node], _min[2 * node + 1]);
    }

private:
    size_t _leaves = 1;
    std::vector<double> _min;
};

} // namespace tll

Lay::Lay(const Recipe& recipe, double width)
    : _recipe(&recipe), _duration(std::max(recipe.duration(), 0.0)), _packed(packLanes(recipe))
{
    place(width);
}

Lay::Lay(const Lay& other, double width) : _recipe(other._recipe), _duration(other._duration), _packed(other._packed)
{
    place(width);
}

void Lay::place(double width)
{
    _width = width;
    // A width of 20 pixels or less (or none) leaves no room: every time sits at x 10.
    _pps = width > 2 * margin ? (width - 2 * margin) / std::max(_duration, 0.5) : 0;
    _textY = _recipe->transitions().empty() ? trY : trY + tll::kLaneStep;
    _lanes = _packed->count;
    _audioY = _textY + tll::kLaneStep * _lanes;
    const double tracks = double(_recipe->audio().size());
    _height = std::max(_audioY + tll::kAudioStep * tracks + 4, tll::kMinHeight);
}

// First fit over the timed texts in order of start (ties keep the list order): each text
// takes the lowest lane that is free at its start. Each text's times are read once (sorting
// by views would read them at every comparison), and the lowest free lane is found in a
// tree of the lanes' ends, so thousands of overlapping texts pack in n log n.
std::shared_ptr<const Lay::Lanes> Lay::packLanes(const Recipe& recipe)
{
    auto packed = std::make_shared<Lanes>();
    std::vector<LaidText>& laid = packed->laid;
    for (const RecipeText& t : recipe.texts()) {
        if (t.timed())
            laid.push_back({t.start(), t.end(), 0, &t.object()});
    }
    std::vector<LaidText*> order;
    order.reserve(laid.size());
    for (LaidText& t : laid)
        order.push_back(&t);
    std::stable_sort(order.begin(), order.end(), [](const LaidText* a, const LaidText* b) { return a->start < b->start; });
    tll::LaneEnds ends(laid.size());
    packed->lane.reserve(qsizetype(laid.size()));
    for (LaidText* t : order) {
        const size_t lane = ends.firstFreeAt(t->start + tll::kTouching);
        ends.set(lane, t->end);
        packed->count = std::max(packed->count, int(lane) + 1);
        packed->lane.insert(t->object, int(lane));
    }
    // A repeated object (never in a real recipe) keeps the lane recorded last, as the map does.
    for (LaidText& t : laid)
        t.lane = packed->lane.value(t.object, 0);
    return packed;
}

int Lay::lane(const RecipeText& text) const { return _packed->lane.value(&text.object(), 0); }

int Lay::lane(const QString& id) const
{
    const std::optional<RecipeText> text = _recipe->text(id);
    return text ? lane(*text) : 0;
}

double Lay::tAt(double px) const
{
    if (_pps <= 0)
        return 0;
    return std::clamp((px - margin) / _pps, 0.0, _duration);
}

TimelineBox Lay::trRect(const RecipeTransition& tr) const
{
    const double left = x(tr.at());
    return {left - edgeGrab, trY, std::max(x(tr.at() + tr.dur()), left + 2 * edgeGrab) + edgeGrab, trY + tll::kRowHeight};
}

TimelineBox Lay::textRect(const RecipeText& text) const
{
    const double top = _textY + tll::kLaneStep * lane(text);
    return {x(text.start()), top, x(text.end()), top + tll::kRowHeight};
}

TimelineBox Lay::laidRect(const LaidText& text) const
{
    const double top = _textY + tll::kLaneStep * text.lane;
    return {x(text.start), top, x(text.end), top + tll::kRowHeight};
}

TimelineBox Lay::audioRect(double start, int index) const
{
    const double top = _audioY + tll::kAudioStep * index;
    return {x(start), top, x(_duration), top + tll::kAudioHeight};
}

template <typename View>
TimelineHit Lay::hitItem(const std::vector<View>& items, size_t index, const QString& kind, TimelinePart part)
{
    const RecipeItemRef ref = itemRefAt(items, index);
    return {ref.id, kind, part, ref.place};
}

TimelineHit Lay::hit(QPointF p) const
{
    return p.y() < rulerHeight ? hitRuler(p) : hitBelowRuler(p);
}

// Only cut edges are grabbed in the ruler, the earlier cut first, its start before its end.
TimelineHit Lay::hitRuler(QPointF p) const
{
    const std::vector<RecipeCut> cuts = _recipe->cuts();
    for (size_t i = 0; i < cuts.size(); ++i) {
        const QString id = QString::number(i);
        if (std::abs(p.x() - x(cuts[i].from())) <= edgeGrab)
            return {id, QStringLiteral("cut"), TimelinePart::start};
        if (std::abs(p.x() - x(cuts[i].to())) <= edgeGrab)
            return {id, QStringLiteral("cut"), TimelinePart::end};
    }
    return {QString(), QString(), TimelinePart::ruler};
}

TimelineHit Lay::hitBelowRuler(QPointF p) const
{
    const std::vector<RecipeTransition> transitions = _recipe->transitions();
    for (size_t i = 0; i < transitions.size(); ++i) {
        if (trRect(transitions[i]).holds(p))
            return hitItem(transitions, i, QStringLiteral("tr"), TimelinePart::body);
    }
    const std::vector<RecipeText> texts = _recipe->texts();
    for (size_t i = 0; i < texts.size(); ++i) {
        const RecipeText& text = texts[i];
        if (!text.timed())
            continue;
        const TimelineBox r = textRect(text);
        const TimelineBox grown{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
        if (!grown.holds(p))
            continue;
        TimelinePart part = TimelinePart::body;
        if (std::abs(p.x() - r.left) <= edgeGrab)
            part = TimelinePart::start;
        else if (std::abs(p.x() - r.right) <= edgeGrab)
            part = TimelinePart::end;
        return hitItem(texts, i, QStringLiteral("text"), part);
    }
    const std::vector<RecipeAudio> tracks = _recipe->audio();
    for (size_t j = 0; j < tracks.size(); ++j) {
        if (audioRect(tracks[j].start(), int(j)).holds(p))
            return hitItem(tracks, j, QStringLiteral("audio"), TimelinePart::body);
    }
    const std::vector<RecipeCut> cuts = _recipe->cuts();
    for (size_t i = 0; i < cuts.size(); ++i) {
        if (x(cuts[i].from()) <= p.x() && p.x() <= x(cuts[i].to()))
            return {QString::number(i), QStringLiteral("cut"), TimelinePart::body};
    }
    return {QString(), QString(), TimelinePart::none};
}

} // namespace editing_detail
