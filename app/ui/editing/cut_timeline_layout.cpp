#include "app/ui/editing/cut_timeline_layout.h"

#include "app/services/promo/recipe/recipe.h"

#include <algorithm>
#include <cmath>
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

} // namespace tll

Lay::Lay(const Recipe& recipe, double width)
    : _recipe(&recipe), _width(width), _duration(std::max(recipe.duration(), 0.0))
{
    // A width of 20 pixels or less (or none) leaves no room: every time sits at x 10.
    _pps = width > 2 * margin ? (width - 2 * margin) / std::max(_duration, 0.5) : 0;
    _textY = recipe.transitions().empty() ? trY : trY + tll::kLaneStep;
    packLanes();
    _audioY = _textY + tll::kLaneStep * _lanes;
    const double tracks = double(recipe.audio().size());
    _height = std::max(_audioY + tll::kAudioStep * tracks + 4, tll::kMinHeight);
}

// First fit over the timed texts in order of start (ties keep the list order). Each
// text's times are read once: sorting by views would read them at every comparison.
void Lay::packLanes()
{
    for (const RecipeText& t : _recipe->texts()) {
        if (t.timed())
            _laid.push_back({t.start(), t.end(), 0, &t.object()});
    }
    std::vector<LaidText*> order;
    order.reserve(_laid.size());
    for (LaidText& t : _laid)
        order.push_back(&t);
    std::stable_sort(order.begin(), order.end(), [](const LaidText* a, const LaidText* b) { return a->start < b->start; });
    std::vector<double> laneEnds;
    _lane.reserve(qsizetype(_laid.size()));
    for (LaidText* t : order) {
        size_t lane = 0;
        while (lane < laneEnds.size() && laneEnds[lane] > t->start + tll::kTouching)
            ++lane;
        if (lane == laneEnds.size())
            laneEnds.push_back(t->end);
        else
            laneEnds[lane] = t->end;
        _lane.insert(t->object, int(lane));
    }
    // A repeated object (never in a real recipe) keeps the lane recorded last, as the map does.
    for (LaidText& t : _laid)
        t.lane = _lane.value(t.object, 0);
    _lanes = int(laneEnds.size());
}

int Lay::lane(const RecipeText& text) const { return _lane.value(&text.object(), 0); }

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
