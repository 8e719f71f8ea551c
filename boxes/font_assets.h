#pragma once
// The bundled fonts: the code font and Material Icons, loaded from the assets on first use.
#include <QString>

namespace boxes {

// The family the code font is addressed by in styles.
inline constexpr auto kCodeFontFamily = "packages/rill_markdown/JetBrainsMono";

// The installed family for a style's family name: the bundled JetBrains Mono for
// `kCodeFontFamily`, the name itself otherwise.
QString resolveFontFamily(const QString& family);
// The family of the bundled Material Icons font.
QString materialIconsFamily();

} // namespace boxes
