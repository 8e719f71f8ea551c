#pragma once
// The look of inline code: its font, colours, border, corners and padding. Every field is
// optional; `resolve` fills the absent ones (theme colours: roles of the scheme).
#include "rill_markdown/box_layer.h"

#include <optional>

namespace rill {

struct InlineCodeStyle {
    std::optional<QString> fontFamily;
    std::optional<QString> fontPackage;
    std::optional<double> fontScale;
    std::optional<ThemeColor> color;
    std::optional<ThemeColor> backgroundColor;
    std::optional<ThemeColor> borderColor;
    std::optional<double> borderWidth;
    std::optional<double> radius; // circular
    std::optional<EdgeInsets> padding;
    std::optional<BoxHeightStyle> boxHeightStyle;

    InlineCodeStyle resolve() const;
    // `base` in the code font, scaled by `fontScale`, in `color`.
    TextStyle applyTo(const TextStyle& base) const;
    static std::optional<InlineCodeStyle> lerp(const std::optional<InlineCodeStyle>& a,
                                               const std::optional<InlineCodeStyle>& b, double t);
    bool operator==(const InlineCodeStyle&) const = default;
};

size_t qHash(const InlineCodeStyle& s, size_t seed = 0);

} // namespace rill
