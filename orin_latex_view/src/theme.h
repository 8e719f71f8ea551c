#pragma once
// The math theme: class names left on display items by `\class` and its relatives map to
// colours, emboldening, a background and a size factor. A container places a
// `MathThemeData` in the layout context's inherited values; formulas below read it with
// `MathTheme::of` (the default, empty data when none is placed).
//
//   context.inherited.set(std::make_shared<const orin::MathThemeData>(theme));
//   const orin::MathThemeData& theme = orin::MathTheme::of(context);
#include "boxes/box.h"
#include "orin_latex/src/layout/items.h"
#include "orin_latex/src/layout/options.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace orin {

struct MathClassStyle {
    std::optional<QColor> color;       // given to the class's items
    std::optional<QColor> background;  // filled under the class's material
    bool bold = false;                 // the class's items are painted emboldened
    double scale = 1;                  // size factor of the class

    friend bool operator==(const MathClassStyle&, const MathClassStyle&) = default;
};
size_t qHash(const MathClassStyle& style, size_t seed = 0);

using MathClassStyles = QHash<QString, MathClassStyle>;

struct MathThemeData {
    QHash<QString, QColor> classColors;
    MathClassStyles styles;

    // The layout engine's default options with a class scale for every style whose scale is not 1.
    LayoutOptions apply() const;
    // A style per class: each class colour as a style of that colour, then each style (its
    // colour taken from `classColors` when it has none) in place of it.
    MathClassStyles resolvedClassStyles() const;

    // Equal maps hold the same entries, whatever their insertion order.
    friend bool operator==(const MathThemeData&, const MathThemeData&) = default;
};
// Order-independent: the sum of the hashes of the (name, value) pairs of both maps.
size_t qHash(const MathThemeData& theme, size_t seed = 0);

struct MathTheme {
    // The inherited theme data of `context`, or the default, empty data.
    static const MathThemeData& of(const boxes::LayoutContext& context);
};

// The style of the last class name in `classes` that has one (the outermost), or none.
std::optional<MathClassStyle> styleOf(const MathClassStyles& styles, const QStringList& classes);
// The item in another colour; an image item is returned unchanged.
DisplayItem recolored(const DisplayItem& item, const QColor& color);

// The layout's items restyled by class: recoloured, and split into the ordinary items and the
// emboldened ones (painted after them with extra stroke). `changed` is false when the
// ordinary items are the layout's own, in which case `ordinary` is left empty.
struct RestyledItems {
    std::vector<DisplayItem> ordinary;
    std::vector<DisplayItem> emboldened;
    bool changed = false;
};
RestyledItems restyleItems(const std::vector<DisplayItem>& items, const MathClassStyles& styles);

}  // namespace orin
