#pragma once
// The renderer's bundled fonts, addressed by name through the box layer's font registry
// (`boxes/font_assets.h`): the code font under `kCodeFontFamily` and the Material Icons
// glyphs. Both families and their licence notices (package "rill_markdown") register once,
// when the application object is made; the font files load on first use.
#include <QList>
#include <QString>

namespace orin {
struct ThirdPartyNotice;
}

namespace rill {

// The family the code font is addressed by in styles.
inline constexpr auto kCodeFontFamily = "packages/rill_markdown/JetBrainsMono";
// The family the icon glyphs are addressed by.
inline constexpr auto kMaterialIconsFamily = "packages/rill_markdown/MaterialIcons";

// Registers both families and their notices; later calls do nothing.
void registerBundledFonts();
// The loaded family of the bundled Material Icons font.
QString materialIconsFamily();
// The notices of the bundled fonts, as registered.
QList<orin::ThirdPartyNotice> bundledFontNotices();

} // namespace rill
