#include "boxes/style_runs.h"

#include "boxes/theme_values.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace boxes {

namespace {

// The ink of a style's text, its colour or else the scheme's `onSurface`, and its decoration's.
ThemeColor inkOf(const TextStyle& s) { return s.color.value_or(ThemeColor::of(ColorRole::onSurface)); }

// Whether the style draws no line in a colour of the scheme other than its ink.
bool decorationFixed(const TextStyle& s)
{
    return !s.decorationColor || s.decorationColor->isFixed() || s.decoration.value_or(TextDecoration::none) != TextDecoration::underline;
}

// The character format of a style at a scale (`inked`: with its ink), with its font, shared
// by every paragraph of that style on the thread: a format and a font of their own per run
// were most of the memory of a table cell.
struct StyleFormat {
    QTextCharFormat format;
    QFont font;
};

StyleFormat styleFormat(const TextStyle& s, double scale, const ColorScheme& colors, bool inked)
{
    const QColor color = inked ? inkOf(s).resolve(colors) : QColor();
    const QColor decorationColor = s.decorationColor ? s.decorationColor->resolve(colors) : QColor();
    struct Key {
        TextStyle style;
        double scale;
        QColor color, decoration;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return qHashMulti(qHash(k.style), k.scale, k.color.rgba(), k.color.isValid(), k.decoration.rgba());
        }
    };
    static thread_local std::unordered_map<Key, StyleFormat, KeyHash> cache;
    Key key{s, scale, color, decorationColor};
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    if (cache.size() >= 256) // a few styles are in use at a time
        cache.clear();
    QTextCharFormat f;
    f.setFont(s.font(scale, defaultFontSize), QTextCharFormat::FontPropertiesAll);
    if (inked)
        f.setForeground(color);
    const TextDecoration decoration = s.decoration.value_or(TextDecoration::none);
    f.setFontUnderline(decoration == TextDecoration::underline);
    f.setFontStrikeOut(decoration == TextDecoration::lineThrough);
    if (s.decorationColor)
        f.setUnderlineColor(decorationColor);
    StyleFormat made{f, f.font()};
    cache.emplace(std::move(key), made);
    return made;
}

// One walk of a span tree. A style is kept by index; the style a span's own merges onto its
// parent's is found again by the two's identity (equal styles of spans share one copy), so a
// text of many runs in a few styles merges and hashes each pair once.
class SpanWalk {
public:
    explicit SpanWalk(bool runsOnly) : _runsOnly(runsOnly) {}

    WalkedSpans out;

    int metIndex(const TextStyle& style)
    {
        const auto [it, added] = _index.try_emplace(style, int(_met.size()));
        if (added) {
            _met.append(style);
            _used.append(-1);
        }
        return it->second;
    }

    void walk(const InlineSpan& span, int style)
    {
        if (const auto* p = span.asPlaceholder()) {
            if (!_runsOnly) {
                out.boxes.append({p, used(style)});
                out.placeholderOffsets << _length;
                appendOwning(out.text, kPlaceholderChar);
            }
            // In the format of its text: the document's layout tells the box by its position.
            out.runs.append(_length++, 1, used(style), true);
            return;
        }
        const auto* t = span.asText();
        if (!t)
            return;
        if (t->style)
            style = merged(style, *t->style);
        if (t->text && !t->text->isEmpty()) {
            if (!_runsOnly)
                appendSharing(out.text, *t->text);
            const int length = int(t->text->size());
            out.runs.append(_length, length, used(style));
            _length += length;
        }
        for (const InlineSpanPtr& child : t->children)
            walk(*child, style);
    }

private:
    // The index among the runs' styles of style `met`, added when a run first takes it: a
    // style no text takes (a container's) says nothing of the runs' inks.
    int used(int met)
    {
        if (_used[met] < 0)
            _used[met] = out.runs.addStyle(_met[met]);
        return _used[met];
    }

    int merged(int inherited, const TextStyle& own)
    {
        for (const Merged& m : _recent) {
            if (m.own == &own && m.inherited == inherited)
                return m.style;
        }
        const TextStyle style = _met[inherited].merge(own);
        const int index = metIndex(style);
        _recent[_next++ % _recent.size()] = {inherited, &own, index};
        return index;
    }

    struct Merged {
        int inherited = -1;
        const TextStyle* own = nullptr;
        int style = -1;
    };
    const bool _runsOnly;
    int _length = 0;
    QList<TextStyle> _met;
    QList<int> _used;
    std::unordered_map<TextStyle, int, decltype([](const TextStyle& s) { return qHash(s); })> _index;
    std::array<Merged, 8> _recent;
    std::size_t _next = 0;
};

} // namespace

bool RangeStyle::coloursOnly() const
{
    TextStyle rest = style;
    rest.color.reset();
    rest.decorationColor.reset();
    return rest == TextStyle();
}

void StyleRuns::noteInk(const TextStyle& style)
{
    const ThemeColor ink = inkOf(style);
    if (!_ink) {
        _ink = ink;
        _oneInk = decorationFixed(style);
    } else {
        _oneInk = _oneInk && ink == *_ink && decorationFixed(style);
    }
}

int StyleRuns::addStyle(const TextStyle& style)
{
    Q_ASSERT(!_over); // the runs' styles come before an overlay's
    noteInk(style);
    const double lineHeight = style.height ? *style.height * style.fontSize.value_or(defaultFontSize) : -1;
    _styles.append({style, {}, {}, lineHeight});
    _runStyles = _styles.size();
    return int(_styles.size() - 1);
}

void StyleRuns::setOverlay(const std::optional<RangeStyle>& over)
{
    _styles.resize(_runStyles);
    _overStyles.clear();
    _over = over;
    _ink.reset();
    _oneInk = false;
    for (const Style& s : std::as_const(_styles))
        noteInk(s.style);
    if (!over)
        return;
    for (qsizetype k = 0; k < _runStyles; ++k) {
        Style made = _styles[k];
        made.style = made.style.merge(over->style);
        noteInk(made.style);
        _overStyles.append(int(_styles.size()));
        _styles.append(std::move(made));
    }
}

template <typename F>
void StyleRuns::forEachPart(int start, int end, F&& f) const
{
    for (auto r = runAfter(start); r != _runs.cend() && r->start < end; ++r) {
        const int from = std::max(r->start, start), to = std::min(r->start + r->length, end);
        if (!_over || to <= _over->start || from >= _over->end) {
            f(from, to, int(r->style), bool(r->box));
            continue;
        }
        const int overFrom = std::max(from, _over->start), overTo = std::min(to, _over->end);
        if (from < overFrom)
            f(from, overFrom, int(r->style), bool(r->box));
        f(overFrom, overTo, _overStyles[r->style], bool(r->box));
        if (overTo < to)
            f(overTo, to, int(r->style), bool(r->box));
    }
}

void StyleRuns::append(int start, int length, int style, bool box)
{
    if (!_runs.isEmpty()) {
        Run& last = _runs.back();
        if (last.style == style && bool(last.box) == box && last.start + last.length == start) {
            last.length += length;
            return;
        }
    }
    _runs.append({start, length, style, box});
}

StyleRuns StyleRuns::onRoot(const TextStyle& root) const
{
    StyleRuns out;
    for (qsizetype k = 0; k < _runStyles; ++k)
        out.addStyle(root.merge(_styles[k].style));
    out._runs = _runs;
    out.setOverlay(_over);
    return out;
}

bool StyleRuns::themed() const
{
    return std::any_of(_styles.cbegin(), _styles.cend(), [](const Style& s) {
        return !inkOf(s.style).isFixed() || !decorationFixed(s.style);
    });
}

void StyleRuns::resolve(const ColorScheme& colors, double scale)
{
    const bool inked = !_oneInk;
    for (Style& s : _styles) {
        const StyleFormat made = styleFormat(s.style, scale, colors, inked);
        s.format = made.format;
        s.font = made.font;
    }
    _scale = scale;
}

QList<StyleRuns::Run>::const_iterator StyleRuns::runAfter(int offset) const
{
    return std::partition_point(_runs.cbegin(), _runs.cend(),
                                [offset](const Run& r) { return r.start + r.length <= offset; });
}

int StyleRuns::startAfter(int offset, int count) const
{
    const auto at = runAfter(offset);
    if (_runs.cend() - at <= count)
        return _runs.isEmpty() ? 0 : _runs.back().start + _runs.back().length;
    return (at + count)->start;
}

QList<QTextLayout::FormatRange> StyleRuns::formatsWithin(int start, int end) const
{
    QList<QTextLayout::FormatRange> out;
    forEachPart(start, end, [&](int from, int to, int style, bool) {
        from -= start;
        to -= start;
        const QTextCharFormat& format = _styles[style].format;
        if (!out.isEmpty() && out.back().start + out.back().length == from && out.back().format == format)
            out.back().length += to - from;
        else
            out.append({from, to - from, format});
    });
    return out;
}

QList<FontRun> StyleRuns::fontsWithin(int start, int end) const
{
    QList<FontRun> out;
    forEachPart(start, end, [&](int from, int to, int style, bool box) {
        from -= start;
        to -= start;
        const Style& s = _styles[style];
        // An embedded box's character sets no line height.
        const double lineHeight = box || s.lineHeight < 0 ? -1 : s.lineHeight * _scale;
        FontRun* last = out.isEmpty() ? nullptr : &out.back();
        if (last && last->end == from && last->lineHeight == lineHeight && last->font == s.font)
            last->end = to;
        else
            out.append({from, to, s.font, lineHeight});
    });
    return out;
}

WalkedSpans walkSpans(const InlineSpan& span, const TextStyle& root, bool runsOnly)
{
    SpanWalk walk(runsOnly);
    walk.walk(span, walk.metIndex(root));
    return std::move(walk.out);
}

} // namespace boxes
