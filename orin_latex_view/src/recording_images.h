#pragma once
// `RecordingImages`: replays recorded formulas onto raster canvases through images of them,
// so that a formula painted again blits pixels instead of filling its glyph outlines again.
// The first time a recording is replayed at one device scale, sub-pixel position (to 1/4096
// pixel) and set of render hints, its commands are replayed and the canvas's pixels that
// they can ink are kept as they were before and after. Replayed there again, or whole
// pixels away, over the same pixels as before, the pixels after are copied in; over other
// pixels (a selection behind it, another background), the commands are replayed and the
// pixels kept anew. A copy gives exactly what the commands gave, so no rasteriser's
// rounding of an image's coordinates can show. Only the pixels that the canvas's clip and
// the image's edges let the commands paint wholly are kept: a clip that is not one
// rectangle, or whose edge cuts the formula's pixels, replays the commands. Canvases that
// are not raster images of 32-bit pixels, transforms other than translation and scale,
// composition modes other than source-over, an opacity below 1 and recordings whose two
// copies of pixels are over `kMaxImageBytes` replay the commands too.
//
//   orin::RecordingImages::replay(recording, canvas, origin);  // instead of recording.replay
//
// Process-wide, interface thread only: at most `kCapacity` entries and `kMaxBytes` of
// pixels, the least recently used dropped first; `MathCache::clear` empties it.
#include "orin_latex_view/src/paint_recording.h"

#include <QtGlobal>

#include <cstdint>

class QPainter;

namespace orin {

class RecordingImages {
public:
    static constexpr int kCapacity = 512;
    static constexpr qint64 kMaxBytes = qint64(16) << 20;
    static constexpr qint64 kMaxImageBytes = qint64(1) << 20;

    // Draws `recording` as `recording.replay(canvas, origin)` would.
    static void replay(const PaintRecording& recording, QPainter& canvas, QPointF origin);
    // Drops the entries of the recording with this serial (it is no longer drawn).
    static void forget(uint64_t serial);
    // Entries, bytes of their pixels, and entries made since the process started (statistics).
    static int count();
    static qint64 bytes();
    static qint64 imagesMade();
    static void clear();
};

}  // namespace orin
