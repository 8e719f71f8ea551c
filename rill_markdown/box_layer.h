#pragma once
// The names of the box layer (`boxes/`) that the renderer uses, taken into `rill`.
#include "boxes/box.h"
#include "boxes/box_host.h"
#include "boxes/column_box.h"
#include "boxes/edge_insets.h"
#include "boxes/font_assets.h"
#include "boxes/padding_box.h"
#include "boxes/paragraph_box.h"
#include "boxes/spans.h"
#include "boxes/text_style.h"
#include "boxes/theme_values.h"

namespace rill {

using boxes::Box;
using boxes::BoxConstraints;
using boxes::BoxHeightStyle;
using boxes::BoxHost;
using boxes::BoxPtr;
using boxes::Brightness;
using boxes::ColorRole;
using boxes::ColorScheme;
using boxes::ColumnBox;
using boxes::EdgeInsets;
using boxes::InlineSpan;
using boxes::InlineSpanPtr;
using boxes::InlineSpans;
using boxes::LayoutContext;
using boxes::PaddingBox;
using boxes::ParagraphBox;
using boxes::PlaceholderAlignment;
using boxes::PlaceholderSpan;
using boxes::SelectionRegistrar;
using boxes::TextDecoration;
using boxes::TextScalingBox;
using boxes::TextSpan;
using boxes::TextStyle;
using boxes::TextTheme;
using boxes::ThemeColor;

using boxes::defaultFontSize;
using boxes::kPlaceholderChar;
using boxes::kUnbounded;

using boxes::lerp;
using boxes::lerpColor;
using boxes::lerpOptional;
using boxes::placeholderOffsets;
using boxes::plainText;
using boxes::plainTextLength;
using boxes::renderToImage;
using boxes::resolveFontFamily;
using boxes::textSpan;
using boxes::withAlpha;

} // namespace rill
