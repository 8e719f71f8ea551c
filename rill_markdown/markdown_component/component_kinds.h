/*
 * Declares the pieces of markdown that are recognised by regular expression, each pairing a
 * pattern with a method that turns the matched text into output. Block kinds supply the pattern's
 * text in `expString` and a box in `build`; inline kinds supply a complete pattern in `exp` and a
 * span in `span`. A builder receives only the text, so one that needs the parts matches its own
 * pattern again and reads the groups by number or name. A change to a pattern's groups therefore
 * has to be made together with its builder.
 */
#pragma once
// The component kinds of the component renderer. Each holds no data: one constant instance
// per kind serves both lists.
#include "rill_markdown/markdown_component/markdown_component.h"

namespace rill {

// A pattern with the flags M (multi-line), D (dot-all) and C (case-sensitive).
ComponentPattern componentPattern(const QString& pattern, bool multiline, bool dotAll, bool caseSensitive);

// Block kinds.
class CodeBlockMd final : public BlockMd {
public:
    QString expString() const override;
    BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const override;
};
class LatexMathMultiLine final : public BlockMd {
public:
    QString expString() const override;
    // Overridden to choose the flags itself, as a formula may span several lines.
    ComponentPattern exp() const override;
    BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const override;
};
class TableMd final : public BlockMd {
public:
    QString expString() const override;
    QSet<MarkdownScope> scopes() const override;
    // Expects the whole table, line feeds included; lines of unequal length are accepted.
    BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const override;
};
class HTag final : public BlockMd {
public:
    QString expString() const override;
    BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const override;
};
// The pattern covers one line, so an item is built without knowledge of its neighbours; the same
// holds for `OrderedList`.
class UnOrderedList final : public BlockMd {
public:
    QString expString() const override;
    BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const override;
};
class OrderedList final : public BlockMd {
public:
    QString expString() const override;
    BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const override;
};
class RadioButtonMd final : public BlockMd {
public:
    QString expString() const override;
    BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const override;
};
class CheckBoxMd final : public BlockMd {
public:
    QString expString() const override;
    BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const override;
};
class HrLine final : public BlockMd {
public:
    QString expString() const override;
    // Reads neither `text` nor `config`: the rule depends on the context alone.
    BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const override;
};
class IndentMd final : public BlockMd {
public:
    QString expString() const override;
    // `text` must arrive with its leading spaces, or the pattern fails and the content is empty.
    BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const override;
};

// Inline kinds.
#define RILL_INLINE_KIND(Name)                                                                                        \
    class Name final : public InlineMd {                                                                              \
    public:                                                                                                           \
        ComponentPattern exp() const override;                                                                        \
        InlineSpanPtr span(const LayoutContext& context, const QString& text,                                         \
                           const RillMarkdownConfig& config) const override;                                          \
    };
// The macro's body ends with the class's semicolon, so these uses carry none.
RILL_INLINE_KIND(InlineDirectiveMd)
RILL_INLINE_KIND(ATagMd)
RILL_INLINE_KIND(ImageMd)
RILL_INLINE_KIND(AutolinkMdComponent)
RILL_INLINE_KIND(StrikeMd)
RILL_INLINE_KIND(BoldMd)
RILL_INLINE_KIND(ItalicMd)
RILL_INLINE_KIND(UnderLineMd)
RILL_INLINE_KIND(LatexMath)
RILL_INLINE_KIND(HighlightedText)
RILL_INLINE_KIND(SourceTag)
RILL_INLINE_KIND(NewLines)
RILL_INLINE_KIND(BlockQuote)
#undef RILL_INLINE_KIND

} // namespace rill
