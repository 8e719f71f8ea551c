#pragma once
// Fonts addressed by name: a family name used in text styles (such as
// "packages/rill_markdown/JetBrainsMono") stands for bundled font files, which are loaded
// the first time a style resolves the name.
//
//   boxes::registerAssetFamily(u"packages/my_lib/Mono"_s, {u":/assets/fonts/Mono.ttf"_s}, u"monospace"_s);
//   style.fontFamily = u"packages/my_lib/Mono"_s;   // TextStyle::font() resolves it
//
// Failures are not raised: a file that does not load is logged once (category
// "clipforge.boxes.fonts") and, when none of a family's files loads, the family resolves to
// its fallback. Interface thread only.
#include <QString>
#include <QStringList>

namespace boxes {

// Maps `styleFamily` to `files` (resource or file paths), loaded on first use. `fallback` is
// what the name resolves to when no file loads (empty: the name itself). A name registered
// before keeps its first registration.
void registerAssetFamily(const QString& styleFamily, const QStringList& files, const QString& fallback = {});
// The family to give Qt for a style's family name: the loaded family of a registered name
// (loading it now on first use), or the name itself when none is registered.
QString resolveFontFamily(const QString& family);

} // namespace boxes
