#pragma once
// `RenderMath`: the box of one typeset formula. It turns a `MathLayout` (em) into pixels at
// its font size, sets the equation numbers in a column beside the formula, reports size,
// intrinsic sizes and baseline, and paints the selection highlight, the class backgrounds,
// the formula's items (replayed from a recorded picture while nothing changes, through
// images of it on raster canvases: `RecordingImages`), the
// equation numbers and the focus ring.
//
// It takes part in the text selection (`boxes/selection.h`) while its layout context
// carries a registrar: the selection moves over the atoms of the formula (numerators,
// scripts, radicands and delimited bodies included), is highlighted line by line, and
// copies the user's own LaTeX of the selected part. To assistive technology it is one
// equation node labelled with its spoken form, its painted parts as child nodes.
//
//   auto box = std::make_shared<orin::RenderMath>(layout, painter, 20, Qt::black);
//   box->setResult(result);        // the parse the layout was made from (selection, speech)
//   box->setBold(true);            // setters compare, then lay out again or repaint
//   boxes::renderToImage(*box, box->naturalWidth(), context, Qt::white);
#include "boxes/box.h"
#include "boxes/selection.h"
#include "orin_latex/src/layout/hit_test.h"
#include "orin_latex/src/layout/math_layout.h"
#include "orin_latex_view/src/math_settings.h"
#include "orin_latex_view/src/painter.h"
#include "orin_latex_view/src/theme.h"

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace orin {

class PartRects;

class RenderMath final : public boxes::Box, public boxes::Selectable {
public:
    static constexpr QRgb kFocusRingColor = 0xFF1E88E5;
    static constexpr QRgb kDefaultSelectionColor = 0x6633B5E5;

    RenderMath(std::shared_ptr<const MathLayout> layout, std::shared_ptr<MathPainter> painter, double fontSize,
               boxes::ThemeColor color);
    ~RenderMath() override;

    const std::shared_ptr<const MathLayout>& mathLayout() const { return _layout; }
    void setMathLayout(std::shared_ptr<const MathLayout> layout);
    double fontSize() const { return _fontSize; }
    void setFontSize(double fontSize) { set(_fontSize, fontSize, Dirty::layout); }
    // The colour of the ink, resolved where it paints: a new scheme records the pictures
    // again in its colour (the layout stays).
    const boxes::ThemeColor& color() const { return _color; }
    void setColor(const boxes::ThemeColor& color) { set(_color, color, Dirty::paint); }
    // The ink's colour in the colours it paints in now.
    QColor ink() const { return resolve(_color); }
    const std::shared_ptr<MathPainter>& painter() const { return _painter; }
    void setPainter(std::shared_ptr<MathPainter> painter) { set(_painter, painter, Dirty::paint); }
    const std::shared_ptr<const ParseResult>& result() const { return _result; }
    void setResult(std::shared_ptr<const ParseResult> result);
    const std::optional<SourceSpan>& focusSpan() const { return _focusSpan; }
    void setFocusSpan(std::optional<SourceSpan> span) { set(_focusSpan, span, Dirty::paint); }
    const MathClassStyles& classStyles() const { return _classStyles; }
    void setClassStyles(const MathClassStyles& styles) { set(_classStyles, styles, Dirty::paint); }
    bool bold() const { return _bold; }
    void setBold(bool bold) { set(_bold, bold, Dirty::paint); }
    // The selection's colour: the one of the context it paints in, else the default.
    QColor selectionColor() const
    {
        return paintContext().selectionColor.value_or(QColor::fromRgba(kDefaultSelectionColor));
    }
    SpeechLanguage speechLanguage() const { return _speechLanguage; }
    void setSpeechLanguage(SpeechLanguage language) { _speechLanguage = language; }
    SpeechVerbosity speechVerbosity() const { return _speechVerbosity; }
    void setSpeechVerbosity(SpeechVerbosity verbosity) { _speechVerbosity = verbosity; }
    const MathCopyFormat& copyFormat() const { return _copyFormat; }
    void setCopyFormat(const MathCopyFormat& format) { _copyFormat = format; }

    // Geometry in pixels at the font size.
    static double baselineOf(const MathLayout& layout, double fontSize);
    double numbersWidth() const;
    double ascent() const;
    double descent() const;
    double naturalWidth() const;
    bool numbersLeft() const;
    QPointF origin() const;
    // Local rectangle of the items inside `span` (non-empty item spans only), or none.
    std::optional<QRectF> partRect(SourceSpan span) const;
    // An em rectangle of the layout in local pixels.
    QRectF localRect(const EmRect& r) const;

    // Selection: the atoms of the formula (none without a parse result), boundary i lying
    // before unit i; both boundaries none while nothing is selected.
    const std::vector<SelectionUnit>& units() const;
    std::optional<int> selectionStart() const { return _start; }
    std::optional<int> selectionEnd() const { return _end; }
    boxes::SelectionResult dispatchSelectionEvent(const boxes::SelectionEvent& event) override;
    std::optional<QString> getSelectedContent() const override;
    QList<QRectF> boundingBoxes() const override;
    // The boundary nearest a local point and where the selection goes on from there.
    std::pair<int, boxes::SelectionResult> boundaryAt(QPointF local) const;
    // The visual line of every unit.
    std::vector<int> unitLines() const;
    // The highlight of units lo to hi - 1, one rectangle per line.
    QList<QRectF> selectionRects(int lo, int hi) const;

    // Accessibility: the spoken form of the whole formula (computed once per result), and of
    // the normalised source inside `span` (parsed on its own, cached by text).
    QString label() const;
    QString speak(SourceSpan span) const;
    std::vector<boxes::AccessibleNode> accessibilityNodes() const override;
    // Pictures recorded so far by all formulas, a formula's numbers as one (a statistic for tests).
    static qint64 pictureRecordings();

    QSizeF dryLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const boxes::LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const boxes::LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const boxes::LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const boxes::LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;

protected:
    QSizeF performLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context) override;
    void joinedRegistrar() override { updateGeometry(); }
    void updateStaleGeometry() const override;

private:
    struct PictureKey {
        ItemsPtr items;  // by identity, kept alive so that its address is not reused
        double fontSize = 0;
        QColor color;
        double stroke = 0;
        std::shared_ptr<MathPainter> painter;
        bool operator==(const PictureKey&) const = default;
        // The same drawing in another colour: a recording of it is recoloured, not made again.
        bool inAnotherInk(const PictureKey& o) const
        {
            return items == o.items && fontSize == o.fontSize && stroke == o.stroke && painter == o.painter;
        }
    };
    // What a formula keeps once it is first selected, spoken or painted (most formulas of a
    // long text never are): the spoken forms of the whole and of its parts, and the pictures.
    struct Spoken {
        std::optional<QString> label;
        QHash<QString, QString> parts;
        // Characters of parts parsed on their own so far; see kSpeakBudget.
        qint64 parsed = 0;
    };
    // Parts are parsed on their own up to this many times the formula's length in all (and
    // at least kSpeakFloor characters): the spans of parts may overlap (an unclosed group's
    // runs to the end), and reparsing each would cost the square of a hostile formula's length.
    static constexpr qint64 kSpeakBudget = 4;
    static constexpr qint64 kSpeakFloor = 1 << 16;
    struct Pictures {
        std::optional<PictureKey> key;
        PaintRecording picture;
        // The equation numbers' drawings, recorded for the key like the picture.
        std::optional<PictureKey> numbersKey;
        std::vector<PaintRecording> numbers;
        // Under class styles: the items restyled (recorded when a style changed any), the
        // emboldened ones and the class backgrounds, found once for the key and the styles.
        struct Restyled {
            PictureKey key;
            MathClassStyles styles;
            const ParseResult* result = nullptr;
            bool changed = false;
            PaintRecording ordinary, emboldened;
            std::vector<std::pair<QRectF, QColor>> backgrounds;
        };
        std::optional<Restyled> restyled;
    };

    bool paints() const { return _fontSize > 0 && _layout && _painter; }
    double scale() const { return _fontSize > 0 ? _fontSize : 0; }
    // Drops units, parts and the selection after a new layout or parse result.
    void forgetSelection();
    // The selection's geometry is computed when it is asked for: selecting all of many formulas
    // costs none of those never shown.
    void updateGeometry();
    QPointF pointOf(int boundary) const;
    std::vector<MathPart> paintedParts() const;
    std::vector<boxes::AccessibleNode> partNodes(const std::vector<MathPart>& parts, int depth,
                                                 QHash<QString, int>& ordinals) const;
    const Pictures::Restyled& restyled(const QColor& ink, double stroke) const;
    void paintInk(QPainter& canvas, QPointF origin, const QColor& ink, double stroke) const;
    // Whether the picture of `items` may be recorded in this paint (its budget); else the
    // formula asks for another paint and paints its ink then.
    bool recordNow(const std::vector<DisplayItem>& items) const;
    void paintNumbers(QPainter& canvas, QPointF offset, const QColor& ink, double stroke) const;
    Pictures& pictures() const;

    std::shared_ptr<const MathLayout> _layout;
    std::shared_ptr<MathPainter> _painter;
    double _fontSize = 0;
    boxes::ThemeColor _color;
    std::shared_ptr<const ParseResult> _result;
    std::optional<SourceSpan> _focusSpan;
    MathClassStyles _classStyles;
    bool _bold = false;
    SpeechLanguage _speechLanguage = SpeechLanguage::english;
    SpeechVerbosity _speechVerbosity = SpeechVerbosity::normal;
    MathCopyFormat _copyFormat = MathCopyFormat::latex();
    std::optional<int> _start, _end;
    mutable bool _staleGeometry = false;
    double _height = 0;  // as of the last layout
    mutable std::unique_ptr<const std::vector<SelectionUnit>> _units;
    mutable std::unique_ptr<const PartRects> _partRects;
    mutable std::unique_ptr<Spoken> _spoken;
    mutable std::unique_ptr<Pictures> _pictures;
};

}  // namespace orin
