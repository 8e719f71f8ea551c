/*
 * Fills the absent fields of the element styles with defaults and hashes the styles field by
 * field. Each `resolve` works on a copy or builds a new value and keeps what the caller set, so
 * resolving a resolved style again gives the same result. Alert defaults come from a table keyed
 * by the alert type; the others are constants or theme colour roles. The style hashes go through
 * `hashFields`, with the arguments in declaration order.
 */
#include "rill_markdown/styles/element_styles.h"

#include "rill_markdown/styles/style_values.h"

namespace rill {

size_t qHash(const MaterialIcon& icon, size_t seed) { return qHashMulti(seed, icon.name, uint(icon.codePoint)); }

namespace {

// `icon` is a reference, so a look may only name an icon that outlives it, as the constants in
// `icons` do.
struct AlertLook {
    const char* title;
    const MaterialIcon& icon;
    QRgb light, dark;
};

AlertLook alertLook(MarkdownAlertType type)
{
    // There is no default label: a value outside the enumerators leaves the switch and gets the
    // note look below.
    switch (type) {
    case MarkdownAlertType::note: return {"Note", icons::infoOutline, 0xFF0969DA, 0xFF4493F8};
    case MarkdownAlertType::tip: return {"Tip", icons::lightbulbOutline, 0xFF1A7F37, 0xFF3FB950};
    case MarkdownAlertType::important: return {"Important", icons::feedback, 0xFF8250DF, 0xFFAB7DF8};
    case MarkdownAlertType::warning: return {"Warning", icons::warningAmber, 0xFF9A6700, 0xFFD29922};
    case MarkdownAlertType::caution: return {"Caution", icons::reportOutline, 0xFFCF222E, 0xFFF85149};
    }
    return {"Note", icons::infoOutline, 0xFF0969DA, 0xFF4493F8};
}

} // namespace

// A style already resolved ignores `type`: resolved as a tip and then as a warning, it keeps the
// title "Tip".
AlertStyle AlertStyle::resolve(MarkdownAlertType type) const
{
    const AlertLook look = alertLook(type);
    AlertStyle s = *this;
    s.title = title.value_or(QString::fromLatin1(look.title));
    s.icon = icon.value_or(look.icon);
    s.color = color.value_or(ThemeColor::byBrightness(QColor::fromRgba(look.light), QColor::fromRgba(look.dark)));
    // Reads `s.color`, not `color`, so it must follow the line above: the tint comes from the
    // caller's accent or, without one, from the type's.
    s.backgroundColor = backgroundColor.value_or(s.color->withAlpha(0.08, 0.12));
    s.showIcon = showIcon.value_or(true);
    s.titleGap = titleGap.value_or(4);
    s.barWidth = barWidth.value_or(3);
    s.radius = radius.value_or(6);
    s.padding = padding.value_or(EdgeInsets{12, 8, 12, 8});
    s.margin = margin.value_or(EdgeInsets::symmetric(0, 4));
    return s;
}

BlockQuoteStyle BlockQuoteStyle::resolve() const
{
    BlockQuoteStyle s = *this;
    s.barWidth = barWidth.value_or(3);
    s.barColor = barColor.value_or(ThemeColor::of(ColorRole::onSurfaceVariant));
    s.padding = padding.value_or(EdgeInsets{8, 0, 0, 0});
    s.margin = margin.value_or(EdgeInsets::symmetric(0, 2));
    return s;
}

CheckboxStyle CheckboxStyle::resolve() const
{
    // Values are given by position, in the order the struct declares them. A field added to the
    // struct but not listed here would come back absent even when the caller set it.
    return {spacing.value_or(5), interactive.value_or(false)};
}

CodeBlockStyle CodeBlockStyle::resolve() const
{
    CodeBlockStyle s = *this;
    s.backgroundColor = backgroundColor.value_or(ThemeColor::of(ColorRole::surfaceContainer));
    s.borderColor = borderColor.value_or(ThemeColor::of(ColorRole::outlineVariant).withAlpha(0.65));
    s.borderWidth = borderWidth.value_or(1);
    s.radius = radius.value_or(12);
    s.codePadding = codePadding.value_or(EdgeInsets{16, 10, 16, 16});
    s.headerPadding = headerPadding.value_or(EdgeInsets{10, 8, 8, 2});
    s.showLanguageLabel = showLanguageLabel.value_or(true);
    // A caller's label style is taken whole and not merged: one that sets only a colour does not
    // get size 11 or weight 600 from here.
    if (!labelStyle) {
        TextStyle label;
        label.color = ThemeColor::of(ColorRole::onSurfaceVariant);
        label.fontSize = 11;
        label.fontWeight = 600;
        label.letterSpacing = 0.35;
        s.labelStyle = label;
    }
    s.showCopyButton = showCopyButton.value_or(true);
    s.copyTooltip = copyTooltip.value_or(QStringLiteral("Copy code"));
    s.copiedTooltip = copiedTooltip.value_or(QStringLiteral("Copied!"));
    s.highlightUnclosed = highlightUnclosed.value_or(true);
    return s;
}

ListStyle ListStyle::resolve() const { return {bulletShape.value_or(BoxShape::circle)}; }

SourceTagStyle SourceTagStyle::resolve() const
{
    return {backgroundColor.value_or(ThemeColor::of(ColorRole::onInverseSurface)), size.value_or(20), shape.value_or(BoxShape::circle),
            padding.value_or(EdgeInsets::all(2))};
}

TableStyle TableStyle::resolve() const
{
    // Built by position too. The two colours have the same type, so swapping them here would still
    // compile.
    return {borderColor.value_or(ThemeColor::of(ColorRole::onSurface)), borderWidth.value_or(1),
            cellPadding.value_or(EdgeInsets::symmetric(8, 4)),
            headerBackgroundColor.value_or(ThemeColor::of(ColorRole::surfaceContainerHighest)), overflow.value_or(TableOverflow::scroll)};
}

using detail::hashFields;

size_t qHash(const LinkStyle& s, size_t seed) { return hashFields(seed, s.color, s.hoverColor, s.decoration); }
size_t qHash(const AlertStyle& s, size_t seed)
{
    // Equality picks up new fields by itself, this list does not. Equal styles would still hash
    // alike without a field, but styles that differ only in it would collide.
    return hashFields(seed, s.title, s.icon, s.color, s.backgroundColor, s.showIcon, s.titleGap, s.barWidth, s.radius,
                      s.padding, s.margin);
}
size_t qHash(const BlockQuoteStyle& s, size_t seed) { return hashFields(seed, s.barWidth, s.barColor, s.padding, s.margin); }
size_t qHash(const CheckboxStyle& s, size_t seed) { return hashFields(seed, s.spacing, s.interactive); }
size_t qHash(const CodeBlockStyle& s, size_t seed)
{
    return hashFields(seed, s.backgroundColor, s.borderColor, s.borderWidth, s.radius, s.codePadding, s.headerPadding,
                      s.showLanguageLabel, s.labelStyle, s.showCopyButton, s.copyTooltip, s.copiedTooltip,
                      s.highlightUnclosed);
}
size_t qHash(const ListStyle& s, size_t seed) { return hashFields(seed, s.bulletShape); }
size_t qHash(const SourceTagStyle& s, size_t seed) { return hashFields(seed, s.backgroundColor, s.size, s.shape, s.padding); }
size_t qHash(const TableStyle& s, size_t seed)
{
    return hashFields(seed, s.borderColor, s.borderWidth, s.cellPadding, s.headerBackgroundColor, s.overflow);
}

} // namespace rill
