#pragma once
// The picture of the cut screen's timeline: ruler, markers, transitions, text lanes,
// audio tracks, cut ranges and the playhead, with the selected item emphasised. It draws
// from a layout (cut_timeline_layout.h) onto any QPainter and changes nothing; the
// captions and the ruler's steps are the small functions below.
#include "app/ui/editing/cut_timeline_layout.h"

#include <QColor>
#include <QRect>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class QPainter;
namespace promo {
class RecipeView;
class RecipeAudio;
class RecipeText;
} // namespace promo
namespace core {
struct ThemeX;
} // namespace core

namespace editing_detail {

// Seconds between major ticks: the first of 0.5, 1, 2, 5, 10, 15, 30 and 60 s that is at
// least 56 pixels long at `pps`, else 120.
double tickStep(double pps);
// A ruler time to the tenth, trailing ".0" dropped: "0:00", "0:02.5", "1:30".
QString tickLabel(double t);
// The first line of a text item with every "**" taken out, or its label when that is empty.
QString textCaption(const promo::RecipeText& text);
// "<label> · <volume>%" or "<label> · —" when muted.
QString audioCaption(const promo::RecipeAudio& track);

// The theme roles the timeline uses.
struct TimelineColors {
    QColor foreground; // text and lines on surfaces
    QColor primary;    // texts
    QColor secondary;  // transitions
    QColor tertiary;   // markers
    QColor error;      // the playhead
    static TimelineColors of(const core::ThemeX& theme);
};

class TimelinePainter {
public:
    static const QColor cutRed;     // #EF4444
    static const QColor audioTeal;  // #14B8A6

    using TypeName = std::function<QString(const QString& type)>;

    // `lay` must outlive the painter. `font` gives the family of the captions.
    TimelinePainter(const Lay& lay, double time, std::optional<ui::CutSelection> selection, TimelineColors colors,
                    TypeName typeName, QFont font = QFont());

    // The pixels that a text item's box, outline and caption can touch.
    static QRect textArea(const TimelineBox& box) { return box.rect().adjusted(-2, -2, 2, 2).toAlignedRect(); }

    // Draws everything onto a canvas of `size` (the timeline's width and the layout's
    // height). Only what reaches `exposed` (when given) is drawn: a keystroke repaints the
    // one text box it changed.
    void paint(QPainter& p, QSizeF size, QRectF exposed = QRectF()) const;

    // One left-to-right line with its top-left corner at `pos`, elided with "…" past
    // `maxWidth`; nothing below a maximum width of 12. `size` is in pixels.
    void text(QPainter& p, const QString& s, QPointF pos, double size, const std::optional<QColor>& color = std::nullopt,
              double maxWidth = 400) const;

private:
    bool selected(const QString& kind, const QString& id) const;
    bool selected(const QString& kind, const promo::RecipeView& item) const;
    void paintTicks(QPainter& p, QRectF exposed) const;
    void paintMarkers(QPainter& p, double bottom, QRectF exposed) const;
    void paintTransitions(QPainter& p, QRectF exposed) const;
    void paintTexts(QPainter& p, QRectF exposed) const;
    void paintAudio(QPainter& p, QRectF exposed) const;
    void paintCuts(QPainter& p, double bottom, QRectF exposed) const;
    void paintPlayhead(QPainter& p, double bottom, QRectF exposed) const;

    const Lay& _lay;
    double _time;
    std::optional<ui::CutSelection> _selection;
    TimelineColors _colors;
    TypeName _typeName;
    QFont _font;
    const void* _selectedItem = nullptr; // the JSON object of the selected item
};

} // namespace editing_detail
