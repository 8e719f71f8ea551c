#pragma once
// `LineBreaker`: lays a paragraph's text out in lines of one width, in a `QTextLayout` of that
// text, all at once or a part at a time: the layout stays open between two parts, so a long
// paragraph lays out the lines that show first and the rest later, with the very lines and
// glyphs of a layout made at once. A long text can also be laid out in pieces, a layout of
// its own for each (`Continued`): a piece ends at the first line that ends in white space
// past a given offset, and the next piece's lines go on below it as the same layout's would.
// Lines that never wrap (a width of `kUnboundedLine` or more) may be cut inside: a piece
// whose text ends inside a line ends there, and the next piece goes on with that line at the
// x where it ended, on its baseline (`Continued::joinX`), in a layout placed at that x.
//
// Lines get the paragraph's line heights (`FontRun`) and whole-pixel baselines. Wrapping is
// at word boundaries or anywhere (`wordsOnly`: at word boundaries only); a line that starts
// in a word too long for any line is wrapped anywhere at once.
#include <QFont>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringView>
#include <memory>

class QDeadlineTimer;
class QTextBoundaryFinder;
class QTextLayout;

namespace boxes {

// A run of the text in one font and line height.
struct FontRun {
    int start, end;
    QFont font;
    double lineHeight = -1; // the style's line height in pixels; below 0 when it sets none
};

// What the lines laid out so far show.
struct BrokenLines {
    QSizeF size;            // the widest line and the bottom of the last one
    bool wrapped = false;   // a line ends where no line break stands
    int lines = 0;
    // A width the text would at least take unbroken: the widest run of lines between two
    // breaks, their widths added (they are the text's glyphs, less the spaces at their ends).
    double unbrokenAtLeast = 0;
    double firstBaseline = 0; // of the first line, when there is one
    int laidCharacters = 0;   // where the last line ends
    int joined = 0;           // lines that go on the line before them (`lines` less these are rows)
};

class LineBreaker {
public:
    // The lines before a piece of a longer text, and what the piece is of that text.
    struct Continued {
        BrokenLines before;
        double run = 0;    // the widths of the lines since the last break before the piece
        int start = 0;     // where the piece starts in the whole text
        int total = 0;     // the whole text's length
        int endAfter = 0;  // the piece ends at the first line ending in white space from here on
                           // (at any line end from `kAnyBreakReach` further on)
        // Below 0: the piece starts a line. Else its first line goes on the last one before
        // it, from this x and on this baseline.
        double joinX = -1;
        double joinBaseline = 0;
    };

    // Past a piece's `endAfter` by this many characters, any line that wraps ends the piece
    // (less than the room a piece's text has past it, so it ends before its text runs out).
    static constexpr int kAnyBreakReach = 4096;
    // At this width or more lines never wrap (and are laid out at this width).
    static constexpr double kUnboundedLine = 1e6;
    static bool neverWraps(double maxWidth) { return maxWidth >= kUnboundedLine; }
    // Where in `text` (the whole text) a piece of lines that never wrap going on from `from`
    // ends: after the first line break past where it should, unless the line there is longer
    // than `across` characters. Such a line is cut in pieces of about that many: before a
    // space, else between two graphemes that do not join; a piece holding text that runs
    // right to left holds the rest of its line (Qt orders a line's runs within its layout).
    static int acrossEnd(QStringView text, const Continued& from, int across);

    // Begins the layout of `layout`, whose text is `text` in the runs `fonts`, at `maxWidth`.
    // The layout must outlive the breaker or the breaker go first. `again`: a layout laid out
    // before lays its lines out anew in the glyphs it holds (Qt's new layout shapes the whole
    // text again); it must hold its items (`QTextLayout::cacheEnabled`), and a Qt built for
    // debugging gives no lines that way.
    LineBreaker(QTextLayout& layout, QString text, QList<FontRun> fonts, double maxWidth, bool wordsOnly,
                bool again = false);
    // The same for a piece of a longer text (`text` and `fonts` the piece's own), going on
    // from `from`; what it tells counts in the whole text.
    LineBreaker(QTextLayout& layout, QString text, QList<FontRun> fonts, double maxWidth, Continued from);
    ~LineBreaker();
    LineBreaker(const LineBreaker&) = delete;
    LineBreaker& operator=(const LineBreaker&) = delete;

    // Lays out lines until the last one's bottom reaches `bottom`, or `deadline` expired (one
    // line at least), or all are; true once all are (or its piece is full) and the layout is
    // ended.
    bool layOut(double bottom, const QDeadlineTimer& deadline);
    // All lines at once; ends the layout.
    void layOutAll();
    // Lines until there are `lines` in all (counting those before a piece), or all are.
    void layOutLines(int lines);
    // All lines of the text are laid out.
    bool done() const { return _done && !_full && !_truncated; }
    // The piece ended where it should: the next piece goes on from `next`.
    bool pieceFull() const { return _full; }
    // The piece ended inside a line that never wraps: the next one goes on with it.
    bool endsInsideLine() const { return _inside; }
    // The piece's text ended inside a line of the whole text: it is laid out again longer.
    bool truncated() const { return _truncated; }
    Continued next(int endAfter) const;
    const BrokenLines& lines() const { return _lines; }
    // The height of all lines, estimated from the characters per pixel of those laid out.
    double estimatedHeight() const;

private:
    // Wraps the line starting at `lineStart` anywhere when its word is too long for any line.
    void setWrapFor(int lineStart);
    void finish();

    QTextLayout& _layout;
    QString _text;
    QList<FontRun> _fonts;
    double _lineWidth;
    bool _wordsOnly;
    bool _done = false, _full = false, _truncated = false, _inside = false;
    double _joinX = -1, _joinBaseline = 0; // as `Continued`'s, for the first line
    bool _joinPending = false;             // the first line is still to come
    double _lastRight = 0, _lastBaseline = 0; // of the last line laid out
    int _base = 0, _total = 0, _endAfter = -1; // a piece's start, the whole length, where it ends
    int _stopAt = -1; // the line count `layOutLines` stops at
    BrokenLines _lines;
    double _run = 0;          // the widths of the lines since the last break, added
    qsizetype _firstRun = 0;  // the first run that may reach the next line
    qsizetype _longLimit;     // more characters than the line has pixels: too long
    std::unique_ptr<QTextBoundaryFinder> _finder;
    qsizetype _nextBreak = 0; // the first break opportunity after the last line start asked
};

} // namespace boxes
