#pragma once
// A small picture as the bytes of a PNG file (8-bit RGBA, not interlaced, its pixels
// stored without compression), made without Qt's image writer: that one loads every image
// format plugin on its first use, which the style's arrows at start do not need.
#include <QByteArray>

class QImage;

namespace ui {

QByteArray pngBytes(const QImage& image);

} // namespace ui
