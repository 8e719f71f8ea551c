#pragma once
// `StyleRuns`: a paragraph's text as runs of its styles, each distinct style held once, and
// the format ranges and font runs of any part of the text made from them in the colours it
// is painted in. A long text keeps its runs alone and makes the ranges of a piece when the
// piece is laid out: ranges of the whole text are what a text of many runs spends most of
// its build on, and what new colours would make again. `walkSpans` makes the runs, the
// plain text and the embedded boxes of a span tree in one walk.
//
// Offsets count UTF-16 units of the plain text, an embedded box counting one.
#include "boxes/line_breaker.h"
#include "boxes/spans.h"

#include <QList>
#include <QTextCharFormat>
#include <QTextLayout>
#include <optional>

namespace boxes {

struct ColorScheme;

// A style merged over the styles of the runs of [start, end) (a hovered link).
struct RangeStyle {
    int start = 0, end = 0;
    TextStyle style;
    // Whether it sets colours alone: the text keeps its lines.
    bool coloursOnly() const;
    bool operator==(const RangeStyle&) const = default;
};

class StyleRuns {
public:
    // [start, start + length) in style `style`; `box`: the character of an embedded box.
    struct Run {
        int start, length;
        int style : 31;
        unsigned box : 1;
    };

    // Adds a style, which its index names from then on.
    int addStyle(const TextStyle& style);
    // Appends a run after the last one; a run going on in the same style (and kind) grows it.
    void append(int start, int length, int style, bool box = false);
    // The same runs with `root` merged under each style.
    StyleRuns onRoot(const TextStyle& root) const;
    // Shows the runs of a range in their styles with another merged over them (none: as they are).
    void setOverlay(const std::optional<RangeStyle>& over);

    // Whether a colour of a run depends on the scheme.
    bool themed() const;
    // The one ink of every run when they share it and no decoration has a colour of the
    // scheme: the formats leave it out and the text is drawn in it, so new colours change
    // nothing laid out.
    std::optional<ThemeColor> sharedInk() const { return _oneInk ? _ink : std::nullopt; }

    // Makes the format and font of every style at text scale `scale` in `colors`.
    void resolve(const ColorScheme& colors, double scale);
    // After `resolve`: the format ranges and font runs covering [start, end), their offsets
    // counted from `start`, found by halving.
    QList<QTextLayout::FormatRange> formatsWithin(int start, int end) const;
    QList<FontRun> fontsWithin(int start, int end) const;
    const QFont& font(int style) const { return _styles[style].font; }
    // Where the run `count` runs after the one holding `offset` starts (the text's end past the last).
    int startAfter(int offset, int count) const;

private:
    struct Style {
        TextStyle style;
        QTextCharFormat format;
        QFont font;
        double lineHeight = -1;
    };
    // The first run that ends after `offset`.
    QList<Run>::const_iterator runAfter(int offset) const;
    // Calls `f(from, to, style, box)` for the parts of the runs within [start, end), in the
    // styles of the overlay where it lies.
    template <typename F>
    void forEachPart(int start, int end, F&& f) const;
    void noteInk(const TextStyle& style);

    QList<Style> _styles;       // those of the runs, then those of the overlay
    qsizetype _runStyles = 0;   // how many are the runs'
    std::optional<RangeStyle> _over;
    QList<int> _overStyles;     // for each style of the runs, the one the overlay makes of it
    QList<Run> _runs;
    double _scale = 1;              // resolved at
    std::optional<ThemeColor> _ink; // of the first style
    bool _oneInk = false;           // every style's ink is `_ink`
};

// What one walk of a span tree makes.
struct WalkedSpans {
    QString text; // the plain text, U+FFFC for each embedded box
    QList<int> placeholderOffsets;
    QList<std::pair<const PlaceholderSpan*, int>> boxes; // each with the index of its style
    StyleRuns runs;
};

// Walks `span` merged onto `root`; `runsOnly`: the runs alone, no text and no boxes.
WalkedSpans walkSpans(const InlineSpan& span, const TextStyle& root, bool runsOnly = false);

} // namespace boxes
