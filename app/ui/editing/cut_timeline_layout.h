#pragma once
// Geometry of the cut screen's timeline for one recipe and one width: pixels per second,
// the rows (ruler, transitions, text lanes, audio tracks), time ⇄ x, item boxes and
// hit testing. Built anew when the recipe changes and shared by the timeline's painter
// and its pointer handling; another width keeps the packed lanes, which do not depend on
// it. It only reads the recipe, through the recipe's views, and never divides by a width
// or a rate that could be zero.
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

#include "app/services/promo/recipe/recipe_item_ref.h"
#include "support/json_text.h"

namespace promo {
class Recipe;
class RecipeText;
class RecipeTransition;
} // namespace promo

namespace ui {

// An item of the cut screen (the selection, an inspector card): kind "text", "tr",
// "param" or "audio" with the item's id, and its place in its list when the id does not
// find it (RecipeItemRef); or "cut" with the cut's position in the cut list in decimal.
struct CutSelection {
    QString id;
    QString kind;
    int place = -1;
    bool operator==(const CutSelection&) const = default;
    promo::RecipeItemRef ref() const { return {id, place}; }
    // "<kind>:<id>", or "<kind>#<place>" for an item found by its place.
    QString key() const { return place < 0 ? kind + u':' + id : kind + u'#' + QString::number(place); }
};

} // namespace ui

namespace editing_detail {

// Which part of the timeline a point lies on.
enum class TimelinePart {
    ruler, // the ruler band, away from every cut edge
    none,  // below the ruler, on no item
    body,  // the inside of an item
    start, // the start edge of a text or cut
    end,   // the end edge of a text or cut
};

// What lies under a point: the item's id (a cut's list position), its kind ("tr", "text",
// "audio", "cut", or empty on no item) and the part of it.
struct TimelineHit {
    QString id;
    QString kind;
    TimelinePart part = TimelinePart::none;
    int place = -1; // of a text, transition or track its id does not find (RecipeItemRef)
    bool operator==(const TimelineHit&) const = default;
    ui::CutSelection item() const { return {id, kind, place}; }
};

// An item's box; edges kept as computed (a QRectF would store a width and recompute the
// right edge with rounding).
struct TimelineBox {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool holds(QPointF p) const { return left <= p.x() && p.x() < right && top <= p.y() && p.y() < bottom; }
    QRectF rect() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }
};

// A timed text as the layout packed it: its times and lane read once, its JSON object.
struct LaidText {
    double start = 0;
    double end = 0;
    int lane = 0;
    support::Json* object = nullptr;
};

class Lay {
public:
    static constexpr double rulerHeight = 26; // the baseline; the ruler band is y < 26
    static constexpr double margin = 10;      // free pixels at both ends
    static constexpr double edgeGrab = 6;     // how near an edge a point grabs it
    static constexpr double trY = 30;         // top of the transition row

    // `recipe` must outlive the layout; `width` is the whole scrollable width.
    Lay(const promo::Recipe& recipe, double width);
    // The layout of the same recipe, unchanged since `other` was made, at another width.
    Lay(const Lay& other, double width);

    const promo::Recipe& recipe() const { return *_recipe; }
    double width() const { return _width; }
    // The composition length, never negative.
    double duration() const { return _duration; }
    // Pixels per second; 0 when the width leaves no room.
    double pps() const { return _pps; }
    double textY() const { return _textY; }
    double audioY() const { return _audioY; }
    int lanes() const { return _lanes; }
    double height() const { return _height; }
    // The lane of a timed text (0 for one that has none); by id, the first text with it.
    int lane(const promo::RecipeText& text) const;
    int lane(const QString& id) const;
    // The timed texts in list order, with their lanes.
    const std::vector<LaidText>& laidTexts() const { return _packed->laid; }
    // The box of a laid text (textRect of its view, without reading the recipe again).
    TimelineBox laidRect(const LaidText& text) const;

    double x(double t) const { return t * _pps + margin; }
    // The time at an x position, within [0, duration]; 0 when pps is 0.
    double tAt(double x) const;

    TimelineBox trRect(const promo::RecipeTransition& tr) const;
    TimelineBox textRect(const promo::RecipeText& text) const;
    // The box of the `index`-th audio track, starting at `start` seconds.
    TimelineBox audioRect(double start, int index) const;

    TimelineHit hit(QPointF p) const;

private:
    TimelineHit hitRuler(QPointF p) const;
    TimelineHit hitBelowRuler(QPointF p) const;
    template <typename View>
    static TimelineHit hitItem(const std::vector<View>& items, size_t index, const QString& kind, TimelinePart part);
    // The timed texts with their lanes, packed once for every width.
    struct Lanes {
        std::vector<LaidText> laid;
        QHash<const void*, int> lane; // by the text's JSON object: repeated or missing ids get lanes of their own
        int count = 0;
    };
    static std::shared_ptr<const Lanes> packLanes(const promo::Recipe& recipe);
    void place(double width);

    const promo::Recipe* _recipe;
    double _width = 0;
    double _duration;
    double _pps = 0;
    double _textY = 0;
    double _audioY = 0;
    double _height = 0;
    int _lanes = 0;
    std::shared_ptr<const Lanes> _packed;
};

} // namespace editing_detail
