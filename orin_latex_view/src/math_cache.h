#pragma once
// `MathCache`: the process-wide caches behind every `Math` element. Parse results are kept
// per (source, parse options) and prepared formulas per (parse result, layout options, text
// fonts), each in a map of at most 256 entries that drops the least recently used one (a
// hit makes its entry the newest). Shapers and painters are kept per text fonts for the
// life of the process, so every formula with the same text fonts shares their caches.
//
//   auto result = orin::MathCache::parse(u"\\frac{a}{b}"_s, options);         // shared result
//   auto prepared = orin::MathCache::prepared(result, layoutOptions, fonts);
//   auto layout = prepared->layoutAt();
//
// A parse with errors keeps its source and diagnostics and an empty tree (it shows its
// source). Parses run under the thread's `WorkBudget` when one is open: a formula the budget
// cut short ("maxWork") is not kept, so the same formula elsewhere is parsed on its own.
//
// A prepared formula's key holds its parse result, so a result made later at an evicted
// one's address never meets the evicted result's prepared formula. `parse` is called on any
// thread (a markdown view renders its long segments on workers); the rest on the interface
// thread only.
#include "orin_latex/src/layout/math_layout.h"
#include "orin_latex/src/options/parse_options.h"
#include "orin_latex_view/src/painter.h"
#include "orin_latex_view/src/paragraph_shaper.h"
#include "orin_latex_view/src/text_fonts.h"

#include <memory>

namespace orin {

class ParseResult;

class MathCache {
public:
    static constexpr int kCapacity = 256;

    // The parse of `tex` with `options`, parsed on a miss.
    static std::shared_ptr<const ParseResult> parse(const QString& tex, const ParseOptions& options);
    // The prepared formula of `result`, prepared with the shaper of `fonts` on a miss.
    static std::shared_ptr<PreparedFormula> prepared(const std::shared_ptr<const ParseResult>& result,
                                                     const LayoutOptions& options, const MathTextFonts& fonts);
    // The one shaper of `fonts`, made on first use and never dropped.
    static std::shared_ptr<ParagraphTextShaper> shaperFor(const MathTextFonts& fonts);
    // The one painter of `fonts` over its shaper; making the first registers the licence notices.
    static std::shared_ptr<MathPainter> painterFor(const MathTextFonts& fonts);

    // Parses and preparations run by the caches since the process started (statistics).
    static qint64 parseCount();
    static qint64 prepareCount();
    // Empties the parse and preparation caches, the images of recorded formulas and of glyphs
    // (shapers and painters stay).
    static void clear();
};

} // namespace orin
