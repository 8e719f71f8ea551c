/*
 * Declares plain value structs in which an empty optional means that the caller made no choice,
 * which stays distinct from choosing the default value. A default-constructed alert style is
 * therefore not equal to its resolved form. A reader calls `resolve` first and can then read the
 * fields without testing them, except for links, whose `resolve` adds nothing. The hash overloads
 * share the namespace of the types, so argument-dependent lookup finds them.
 */
#pragma once
// The element styles besides inline code: every field optional, `resolve` fills the absent
// ones (theme colours, and for alerts from the alert type). Values: equality and hash
// over every field in declaration order.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/brindle/ast.h"
#include "rill_markdown/config.h"

#include <optional>

namespace rill {

// A glyph of the bundled Material Icons font.
struct MaterialIcon {
    // Both fields count for equality and hash, so two names for one code point are different
    // icons.
    QString name;
    char32_t codePoint = 0;
    bool operator==(const MaterialIcon&) const = default;
};
size_t qHash(const MaterialIcon& icon, size_t seed = 0);

namespace icons {
// Inline constants give one object for the whole program, so the alert table can hold references
// to them.
inline const MaterialIcon infoOutline{QStringLiteral("info_outline"), 0xE88F};
inline const MaterialIcon lightbulbOutline{QStringLiteral("lightbulb_outline"), 0xE90F};
inline const MaterialIcon feedback{QStringLiteral("feedback"), 0xE87F};
inline const MaterialIcon warningAmber{QStringLiteral("warning_amber"), 0xF083};
// The outlined octagon; the font's name for the outlined form of `report`.
inline const MaterialIcon reportOutline{QStringLiteral("report_gmailerrorred"), 0xF052};
} // namespace icons

struct LinkStyle {
    std::optional<ThemeColor> color;
    std::optional<ThemeColor> hoverColor;
    std::optional<TextDecoration> decoration;
    // Fields left empty stay empty here, so whoever reads them must test them.
    LinkStyle resolve() const { return *this; }
    bool operator==(const LinkStyle&) const = default;
};

struct AlertStyle {
    std::optional<QString> title;
    std::optional<MaterialIcon> icon;
    std::optional<ThemeColor> color;
    // Left empty, it is derived from `color`, so setting `color` alone changes the tint too.
    std::optional<ThemeColor> backgroundColor;
    std::optional<bool> showIcon;
    std::optional<double> titleGap;
    std::optional<double> barWidth;
    std::optional<double> radius;
    std::optional<EdgeInsets> padding;
    std::optional<EdgeInsets> margin;
    AlertStyle resolve(MarkdownAlertType type) const;
    bool operator==(const AlertStyle&) const = default;
};

struct BlockQuoteStyle {
    std::optional<double> barWidth;
    std::optional<ThemeColor> barColor;
    std::optional<EdgeInsets> padding;
    std::optional<EdgeInsets> margin;
    BlockQuoteStyle resolve() const;
    bool operator==(const BlockQuoteStyle&) const = default;
};

// `resolve` fills this struct by position, so the order of the fields matters.
struct CheckboxStyle {
    std::optional<double> spacing;
    std::optional<bool> interactive;
    CheckboxStyle resolve() const;
    bool operator==(const CheckboxStyle&) const = default;
};

struct CodeBlockStyle {
    std::optional<ThemeColor> backgroundColor;
    std::optional<ThemeColor> borderColor;
    std::optional<double> borderWidth;
    std::optional<double> radius;
    std::optional<EdgeInsets> codePadding;
    std::optional<EdgeInsets> headerPadding;
    std::optional<bool> showLanguageLabel;
    // All or nothing: a given style replaces the default label look, with no merging per field.
    std::optional<TextStyle> labelStyle;
    std::optional<bool> showCopyButton;
    std::optional<QString> copyTooltip;
    std::optional<QString> copiedTooltip;
    std::optional<bool> highlightUnclosed;
    CodeBlockStyle resolve() const;
    bool operator==(const CodeBlockStyle&) const = default;
};

// Styles that carry nothing this program shows differently.
struct HeadingStyle {
    // With no fields, two values are always equal; in the style sheet only the presence of an
    // entry can differ.
    bool operator==(const HeadingStyle&) const = default;
};
struct HrStyle {
    bool operator==(const HrStyle&) const = default;
};
struct ImageStyle {
    bool operator==(const ImageStyle&) const = default;
};
struct LatexStyle {
    bool operator==(const LatexStyle&) const = default;
};

// Shared by list bullets and source tags; both resolve to `circle` when left empty.
enum class BoxShape { circle, rectangle };

struct ListStyle {
    std::optional<BoxShape> bulletShape;
    ListStyle resolve() const;
    bool operator==(const ListStyle&) const = default;
};

struct SourceTagStyle {
    std::optional<ThemeColor> backgroundColor;
    std::optional<double> size;
    std::optional<BoxShape> shape;
    std::optional<EdgeInsets> padding;
    SourceTagStyle resolve() const;
    bool operator==(const SourceTagStyle&) const = default;
};

struct TableStyle {
    std::optional<ThemeColor> borderColor;
    std::optional<double> borderWidth;
    std::optional<EdgeInsets> cellPadding;
    std::optional<ThemeColor> headerBackgroundColor;
    std::optional<TableOverflow> overflow;
    TableStyle resolve() const;
    bool operator==(const TableStyle&) const = default;
};

size_t qHash(const LinkStyle& s, size_t seed = 0);
size_t qHash(const AlertStyle& s, size_t seed = 0);
size_t qHash(const BlockQuoteStyle& s, size_t seed = 0);
size_t qHash(const CheckboxStyle& s, size_t seed = 0);
size_t qHash(const CodeBlockStyle& s, size_t seed = 0);
size_t qHash(const ListStyle& s, size_t seed = 0);
size_t qHash(const SourceTagStyle& s, size_t seed = 0);
size_t qHash(const TableStyle& s, size_t seed = 0);
// Equal values must hash equally, and all values of an empty struct are equal, so the seed goes
// back unchanged.
inline size_t qHash(const HeadingStyle&, size_t seed = 0) { return seed; }
inline size_t qHash(const HrStyle&, size_t seed = 0) { return seed; }
inline size_t qHash(const ImageStyle&, size_t seed = 0) { return seed; }
inline size_t qHash(const LatexStyle&, size_t seed = 0) { return seed; }

} // namespace rill
