#pragma once
// Inline spans: the styled text tree a `ParagraphBox` shows. A `TextSpan` has optional text,
// an optional style merged onto its parent's and children; a `PlaceholderSpan` embeds a box
// that counts as one character (U+FFFC) of the plain text. Spans are immutable values
// held by `std::shared_ptr<const …>`; kinds with fields of their own derive from these.
#include "boxes/box.h"
#include "boxes/shared_text.h"
#include "boxes/text_style.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace boxes {

class InlineSpan;
using InlineSpanPtr = std::shared_ptr<const InlineSpan>;
using InlineSpans = QList<InlineSpanPtr>;

class TextSpan;
class PlaceholderSpan;

class InlineSpan {
public:
    virtual ~InlineSpan() = default;
    // The span as the kind it is of (none when it is not), without a cast: the walks of a
    // long text ask every span.
    virtual const TextSpan* asText() const { return nullptr; }
    virtual const PlaceholderSpan* asPlaceholder() const { return nullptr; }
};

// A span's optional style, read as a `std::optional<TextStyle>`. Equal styles of spans built
// lately on the thread share one copy: a document's spans carry a few styles, and a style
// is a few hundred bytes.
class SpanStyle {
public:
    SpanStyle(std::optional<TextStyle> style = std::nullopt); // NOLINT: stands for the optional

    bool has_value() const { return bool(_style); }
    explicit operator bool() const { return has_value(); }
    const TextStyle& operator*() const { return *_style; }
    const TextStyle* operator->() const { return _style.get(); }
    TextStyle value_or(const TextStyle& fallback) const { return _style ? *_style : fallback; }
    operator std::optional<TextStyle>() const; // NOLINT: reads as the optional
    bool operator==(const SpanStyle& other) const;
    bool operator==(const std::optional<TextStyle>& other) const { return *this == SpanStyle(other); }

private:
    std::shared_ptr<const TextStyle> _style;
};

class TextSpan : public InlineSpan {
public:
    explicit TextSpan(std::optional<QString> text = std::nullopt, std::optional<TextStyle> style = std::nullopt,
                      InlineSpans children = {})
        : text(std::move(text)), style(std::move(style)), children(std::move(children))
    {
    }
    // Frees a deep tree of spans in a loop, not one destructor inside another.
    ~TextSpan() override;
    const TextSpan* asText() const override { return this; }
    // The same kind of span with the fields of its own kept and these replaced.
    virtual std::shared_ptr<const TextSpan> rebuilt(std::optional<TextStyle> newStyle, std::optional<QString> newText,
                                                    InlineSpans newChildren) const;

    const std::optional<QString> text;
    const SpanStyle style;
    const InlineSpans children;
};

enum class PlaceholderAlignment { baseline, middle, bottom, top };

class PlaceholderSpan : public InlineSpan {
public:
    explicit PlaceholderSpan(BoxPtr box, PlaceholderAlignment alignment = PlaceholderAlignment::baseline)
        : box(std::move(box)), alignment(alignment)
    {
    }
    const PlaceholderSpan* asPlaceholder() const override { return this; }
    const BoxPtr box;
    const PlaceholderAlignment alignment;
};

inline constexpr QChar kPlaceholderChar = QChar(0xFFFC);

// The plain text of a span tree, a placeholder counting as U+FFFC.
QString plainText(const InlineSpan& span);
// Its length in UTF-16 units.
qsizetype plainTextLength(const InlineSpan& span);
// The offset of every placeholder, in text order.
QList<int> placeholderOffsets(const InlineSpan& span);

std::shared_ptr<const TextSpan> textSpan(QString text, std::optional<TextStyle> style = std::nullopt);

// `span` cut into pieces at line breaks ('\n'), after every `lines` of them: each piece is the
// tree over its part of the text (a span cut keeps its kind, style and fields in each
// piece), the break at a cut dropped, so the pieces' lines stacked are the whole's. A tree
// of no more breaks is one piece, itself. Qt lays out a text of many line breaks and many
// formats in time of their product; pieces of a few lines each keep it linear.
QList<InlineSpanPtr> splitAtLineBreaks(const InlineSpanPtr& span, int lines);

// Drops `tree`, freeing what no one else holds a part at a time between the events of the
// application's thread (a long text's tree of spans takes long to free at once); on another
// thread, or without an application, at once. Its spans outlive the holder that let it go by
// a few events: boxes they embed must have left their selection and parent first.
void releaseInSlices(InlineSpanPtr tree);
// The same for what else a long text holds (its laid-out lines), one item a step.
void releaseInSlices(std::vector<std::shared_ptr<const void>> items);

} // namespace boxes
