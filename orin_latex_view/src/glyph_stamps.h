#pragma once
// `GlyphStamps`: fills the groups of a glyph run on a raster canvas, drawing a glyph that
// repeats through an image of its coverage instead of filling its outline again. A glyph's
// filled outline at one transform and sub-pixel position gives the same coverage wherever
// it lands whole pixels away, and a solid fill blends as drawing `colour × coverage` over
// the canvas does (s + d·(1 − αs) both ways), so the image, rendered once by filling the
// outline into a transparent image at that position, gives exactly the pixels of the fill.
// Used only for glyphs alone in their group (no other group shares a pixel with them, so
// they may be drawn in any order), wholly inside the canvas's paintable pixels, under
// transforms of translation and positive scale, with source-over, full opacity, and a
// repeat: the glyph's image is kept already, or it occurs at least `kMinRepeats` times in
// the run. Everything else is filled as it is.
//
//   GlyphStamps::fill(canvas, run, color);  // the canvas translated to the recording's origin
//
// Process-wide, interface thread only: at most `kMaxBytes` of images, the least recently
// used dropped first; `MathCache::clear` empties it.
#include <QRectF>
#include <QtGlobal>

#include <optional>

class QPainter;

namespace orin {

class GlyphRun;

class GlyphStamps {
public:
    static constexpr qint64 kMaxBytes = qint64(4) << 20;
    static constexpr int kMinRepeats = 3;

    // Fills every group of `run` (which has more than one) in the run's colour; the canvas
    // draws anti-aliased on a raster engine at a device scale of 0.5 or more. With `clip` (in
    // the canvas's coordinates), only the groups and their glyphs that reach into it.
    static void fill(QPainter& canvas, const GlyphRun& run, const QColor& color,
                     const std::optional<QRectF>& clip = std::nullopt);
    // Images kept, bytes of their pixels, images made since the process started (statistics).
    static int count();
    static qint64 bytes();
    static qint64 made();
    static void clear();
};

}  // namespace orin
