/*
 * Measures and paints one typeset formula, scaling the layout's em units by the font size.
 * Painting compares a key of items, size, ink, stroke and painter with the one its recordings were
 * made for, and records again only when they differ. The formula's ink, its restyled form under
 * class styles and its equation numbers are kept separately, each with a key of its own. The
 * formula's recordings are replayed through process-wide images found by serial, so a recording's
 * serial has to be forgotten before the recording is replaced or destroyed.
 */
#include "orin_latex_view/src/render_math.h"

#include "boxes/paint_budget.h"
#include "orin_latex/src/ast/structure_nodes.h"
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex_view/src/part_rects.h"
#include "orin_latex_view/src/recording_images.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orin {

namespace {

// Raised once for each rebuilding of the plain picture, of the restyled set or of all the numbers
// together, however many recordings that takes.
qint64 recordings = 0;

}  // namespace

RenderMath::RenderMath(std::shared_ptr<const MathLayout> layout, std::shared_ptr<MathPainter> painter,
                       double fontSize, boxes::ThemeColor color)
    : _layout(std::move(layout)), _painter(std::move(painter)), _fontSize(fontSize), _color(color)
{
}

RenderMath::~RenderMath()
{
    setRegistrar(nullptr);
    if (!_pictures)
        return;
    // The images live in a process-wide store and would stay there until evicted. The numbers have
    // none to drop, since they are replayed directly.
    RecordingImages::forget(_pictures->picture.serial());
    if (_pictures->restyled) {
        RecordingImages::forget(_pictures->restyled->ordinary.serial());
        RecordingImages::forget(_pictures->restyled->emboldened.serial());
    }
}

void RenderMath::setMathLayout(std::shared_ptr<const MathLayout> layout)
{
    // Compared by identity: another layout object with equal contents is still laid out again.
    if (_layout == layout)
        return;
    _layout = std::move(layout);
    forgetSelection();
    markNeedsLayout();
}

void RenderMath::setResult(std::shared_ptr<const ParseResult> result)
{
    if (_result == result)
        return;
    _result = std::move(result);
    // Only the whole formula's label belongs to the old result; the parts' spoken forms are cached
    // by their text and stay.
    if (_spoken)
        _spoken->label.reset();
    forgetSelection();
    // A new layout pass also has the host read the accessibility nodes again.
    markNeedsLayout();
}

qint64 RenderMath::pictureRecordings() { return recordings; }

double RenderMath::baselineOf(const MathLayout& layout, double fontSize)
{
    double ascent = layout.box().height();
    // A number's y grows downwards from the formula's baseline, so one set higher has a negative
    // y. A number 0.75 high at y -1.2 reaches 1.95 em up, which at size 20 makes an ascent of at
    // least 39 pixels.
    for (const EquationNumber& n : layout.numbers())
        ascent = std::max(ascent, n.box.height() - n.y);
    return std::max(0.0, fontSize) * ascent;
}

double RenderMath::numbersWidth() const
{
    if (!_layout)
        return 0;
    double widest = 0;
    for (const EquationNumber& n : _layout->numbers())
        widest = std::max(widest, n.box.width());
    return scale() * widest;
}

double RenderMath::ascent() const { return _layout ? baselineOf(*_layout, _fontSize) : 0; }

double RenderMath::descent() const
{
    if (!_layout)
        return 0;
    double descent = _layout->box().depth();
    for (const EquationNumber& n : _layout->numbers())
        descent = std::max(descent, n.box.depth() + n.y);
    return scale() * descent;
}

double RenderMath::naturalWidth() const
{
    if (!_layout)
        return 0;
    const double n = numbersWidth();
    // One em separates the formula from its numbers, and is left out when there are none. At size
    // 20 a formula 5 em wide with numbers up to 2 em wide takes 100 + 20 + 40 = 160 pixels.
    return scale() * _layout->box().width() + (n != 0 ? scale() : 0) + n;
}

// Either flag alone puts the numbers on the left; both together cancel out.
bool RenderMath::numbersLeft() const { return _layout && _layout->leqno() != _layout->rtl(); }

QPointF RenderMath::origin() const
{
    const double n = numbersWidth();
    // Numbers on the left push the formula past their column and the gap: 40 + 20 = 60 pixels in
    // the example of `naturalWidth`. The y is the baseline, as item coordinates count from there.
    return {numbersLeft() && n != 0 ? n + scale() : 0, ascent()};
}

QRectF RenderMath::localRect(const EmRect& r) const
{
    const double s = scale();
    const QPointF o = origin();
    return QRectF(QPointF(r.left * s + o.x(), r.top * s + o.y()), QPointF(r.right * s + o.x(), r.bottom * s + o.y()));
}

std::optional<QRectF> RenderMath::partRect(SourceSpan span) const
{
    if (!_layout)
        return std::nullopt;
    // Built at the first question and held in em, so a change of font size leaves it valid; only a
    // new layout makes it stale.
    if (!_partRects)
        _partRects = std::make_unique<const PartRects>(*_layout->items());
    const std::optional<EmRect> inside = _partRects->inside(span);
    return inside ? std::optional<QRectF>(localRect(*inside)) : std::nullopt;
}

QSizeF RenderMath::dryLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext&) const
{
    // The constraints may leave less than the natural width; `paint` then clips to the box.
    return c.constrain(QSizeF(naturalWidth(), ascent() + descent()));
}

double RenderMath::minIntrinsicWidth(double, const boxes::LayoutContext&) const { return naturalWidth(); }
double RenderMath::maxIntrinsicWidth(double, const boxes::LayoutContext&) const { return naturalWidth(); }
double RenderMath::minIntrinsicHeight(double, const boxes::LayoutContext&) const { return ascent() + descent(); }
double RenderMath::maxIntrinsicHeight(double, const boxes::LayoutContext&) const { return ascent() + descent(); }
std::optional<double> RenderMath::baseline() const { return ascent(); }

QSizeF RenderMath::performLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context)
{
    setRegistrar(context.selectionRegistrar);
    const QSizeF size = dryLayout(c, context);
    _height = size.height();
    updateGeometry();
    return size;
}

namespace {

// `r` widened to whole pixels of the canvas's device (where the device transform keeps
// rectangles): a clip of whole pixels lets the glyphs fill straight into a raster canvas, so
// a long formula cut to its box paints what shows of it rather than through a path of it.
QRectF wholePixels(const QPainter& canvas, const QRectF& r)
{
    // A zero scale has no inverse to map the widened rectangle back with.
    const QTransform& device = canvas.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() == 0 || device.m22() == 0)
        return r;
    // At a device scale of 1.5 a right edge at 9 maps to 13.5, widens to 14 and comes back as
    // about 9.33.
    return device.inverted().mapRect(QRectF(device.mapRect(r).toAlignedRect()));
}

}  // namespace

void RenderMath::paint(QPainter& canvas, QPointF offset) const
{
    if (!paints())
        return;
    // A box up to half a pixel too narrow is not worth a clip.
    const bool clip = size().width() < naturalWidth() - 0.5;
    if (clip) {
        canvas.save();
        canvas.setClipRect(wholePixels(canvas, QRectF(offset, size())), Qt::IntersectClip);
    }
    // The highlight is filled before the ink so that it lies behind the glyphs.
    if (selectedWhole())
        for (const QRectF& r : selectionRects(0, int(units().size())))
            canvas.fillRect(r.translated(offset), selectionColor());
    else if (_start && _end && *_start != *_end)
        for (const QRectF& r : value().selectionRects)
            canvas.fillRect(r.translated(offset), selectionColor());

    const double stroke = _bold ? 0.025 : 0;
    const QPointF at = offset + origin();
    const QColor color = ink();
    if (_classStyles.isEmpty()) {
        paintInk(canvas, at, color, stroke);
    } else {
        const Pictures::Restyled& r = restyled(color, stroke);
        for (const auto& [rect, color] : r.backgrounds)
            canvas.fillRect(rect.translated(offset), color);
        // When no item changed, `restyled` recorded no ordinary picture and the plain one serves,
        // subject to its paint budget.
        if (!r.changed)
            paintInk(canvas, at, color, stroke);
        else
            RecordingImages::replay(r.ordinary, canvas, at);
        if (!r.emboldened.isEmpty())
            RecordingImages::replay(r.emboldened, canvas, at);
    }

    if (_focusSpan)
        if (const std::optional<QRectF> part = partRect(*_focusSpan)) {
            // The ring stands 0.1 em off the part on each side: at size 20 that is 2 pixels, with
            // corners of radius 3.
            const double s = scale();
            canvas.save();
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.setPen(QPen(QColor::fromRgba(kFocusRingColor), 2.0));
            canvas.setBrush(Qt::NoBrush);
            canvas.drawRoundedRect(part->adjusted(-0.1 * s, -0.1 * s, 0.1 * s, 0.1 * s).translated(offset), 0.15 * s,
                                   0.15 * s);
            canvas.restore();
        }
    paintNumbers(canvas, offset, color, stroke);
    if (clip)
        canvas.restore();
}

// The reference points into `_pictures` and holds until the next rebuilding. `paintInk` leaves
// this entry alone, so `paint` may call it while holding the reference. Unlike the plain picture,
// this one is recorded at once, without asking `recordNow`.
const RenderMath::Pictures::Restyled& RenderMath::restyled(const QColor& ink, double stroke) const
{
    Pictures& kept = pictures();
    PictureKey key{_layout->items(), scale(), ink, stroke, _painter};
    // A change of ink alone records everything again here; nothing is recoloured.
    if (kept.restyled && kept.restyled->key == key && kept.restyled->styles == _classStyles &&
        kept.restyled->result == _result.get())
        return *kept.restyled;
    if (kept.restyled) {
        RecordingImages::forget(kept.restyled->ordinary.serial());
        RecordingImages::forget(kept.restyled->emboldened.serial());
    }
    Pictures::Restyled r{key, _classStyles, _result.get()};
    const RestyledItems items = restyleItems(*key.items, _classStyles);
    r.changed = items.changed;
    if (items.changed)
        r.ordinary = _painter->record(items.ordinary, ink, stroke, scale());
    // The extra stroke comes on top of the bold one, so emboldened items stand out in a bold
    // formula too.
    if (!items.emboldened.empty())
        r.emboldened = _painter->record(items.emboldened, ink, stroke + 0.03, scale());
    if (_result && _result->root())
        walkNodes(*_result->root(), [&](const MathNode& node, int) {
            const auto* html = node.as<HtmlNode>();
            if (!html || html->attr() != u"class")
                return true;
            const std::optional<MathClassStyle> style =
                styleOf(_classStyles, html->value().split(u' ', Qt::SkipEmptyParts));
            // A part without ink has no rectangle and so gets no background. The rectangles are
            // local, in the order of the walk, and `paint` shifts and fills them in that order.
            if (style && style->background)
                if (const std::optional<QRectF> part = partRect(node.span()))
                    r.backgrounds.emplace_back(*part, *style->background);
            return true;
        });
    ++recordings;
    kept.restyled = std::move(r);
    return *kept.restyled;
}

bool RenderMath::recordNow(const std::vector<DisplayItem>& items) const
{
    // The whole picture is asked for at once, at one unit per item.
    if (boxes::PaintBudget::take(qint64(items.size())))
        return true;
    // Painting is const but asking for another paint is not, hence the cast.
    const_cast<RenderMath*>(this)->markNeedsPaint(); // the next paint records it
    return false;
}

RenderMath::Pictures& RenderMath::pictures() const
{
    if (!_pictures)
        _pictures = std::make_unique<Pictures>();
    return *_pictures;
}

void RenderMath::paintInk(QPainter& canvas, QPointF origin, const QColor& ink, double stroke) const
{
    Pictures& kept = pictures();
    PictureKey key{_layout->items(), scale(), ink, stroke, _painter};
    if (!kept.key || !(*kept.key == key)) {
        const bool recolour = kept.key && kept.key->inAnotherInk(key);
        // Recolouring is never put off. When recording is refused, no ink is drawn and the old
        // picture and key stay as they were, so the next paint finds the same difference and tries
        // again.
        if (!recolour && !recordNow(*key.items))
            return;
        // The old serial is lost once the picture is replaced, so its images go first.
        RecordingImages::forget(kept.picture.serial());
        if (recolour) {
            kept.picture = _painter->recolour(kept.picture, *key.items, ink, stroke, scale());
        } else {
            kept.picture = {}; // freed before the new one is made
            kept.picture = _painter->record(*key.items, ink, stroke, scale());
        }
        ++recordings;
        // Moved last, since `key.items` is read while recording.
        kept.key = std::move(key);
    }
    RecordingImages::replay(kept.picture, canvas, origin);
}

void RenderMath::paintNumbers(QPainter& canvas, QPointF offset, const QColor& ink, double stroke) const
{
    const QList<EquationNumber>& numbers = _layout->numbers();
    if (numbers.isEmpty())
        return;
    Pictures& kept = pictures();
    const double s = scale();
    PictureKey key{_layout->items(), s, ink, stroke, _painter};
    // The numbers do not ask `recordNow`, so they show even in a paint that puts off the formula's
    // ink. One key stands for all of them and holds the formula's items, not their own.
    if (!kept.numbersKey || !(*kept.numbersKey == key)) {
        // Recolouring needs an earlier recording at every index, hence the equal counts.
        const bool recolour = kept.numbersKey && kept.numbersKey->inAnotherInk(key) &&
                              kept.numbers.size() == size_t(numbers.size());
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            const std::vector<DisplayItem>& items = *numbers[i].box.items();
            if (recolour)
                kept.numbers[size_t(i)] = _painter->recolour(kept.numbers[size_t(i)], items, ink, stroke, s);
            else if (size_t(i) < kept.numbers.size())
                kept.numbers[size_t(i)] = _painter->record(items, ink, stroke, s);
            else
                kept.numbers.push_back(_painter->record(items, ink, stroke, s));
        }
        // Drops what is left of a longer list: with five recordings before and three numbers now,
        // the loop replaced three and two go.
        kept.numbers.resize(size_t(numbers.size()));
        ++recordings;
        kept.numbersKey = std::move(key);
    }
    const bool left = numbersLeft();
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const EquationNumber& n = numbers[i];
        // On the right each number ends at the box's edge, not at the formula's: one 40 pixels
        // wide in a box of 300 starts at 260. On the left they all start at the box's edge.
        const double x = offset.x() + (left ? 0 : size().width() - n.box.width() * s);
        kept.numbers[size_t(i)].replay(canvas, {x, offset.y() + origin().y() + n.y * s});
    }
}

}  // namespace orin
