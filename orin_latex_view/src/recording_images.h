#pragma once
// `RecordingImages`: replays recorded formulas onto raster canvases through images of them,
// so that a formula painted again blits images instead of filling its glyph outlines again.
// The images of a recording are made the second time it is replayed at one device scale,
// sub-pixel position (to 1/4096 pixel) and set of render hints (a formula painted once
// makes none), rendered at that sub-pixel position and drawn 1:1 at whole device pixels:
// the pixels of replaying the commands there. Canvases that are not raster images of
// 32-bit pixels, transforms other than translation and scale, composition modes other than
// source-over, an opacity below 1 and recordings over `kMaxImageBytes` replay the commands.
//
//   orin::RecordingImages::replay(recording, canvas, origin);  // instead of recording.replay
//
// Process-wide, interface thread only: at most `kCapacity` entries and `kMaxBytes` of
// images, the least recently used dropped first; `MathCache::clear` empties it.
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
    // Entries (images made or recordings replayed once), bytes of their images, and images
    // made since the process started (statistics).
    static int count();
    static qint64 bytes();
    static qint64 imagesMade();
    static void clear();
};

}  // namespace orin
