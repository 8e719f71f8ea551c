#pragma once
// mdshot --gallery: every block element on one sheet, code in light and dark.
#include <QImage>

namespace rill::mdshot {

QImage renderGallery(double width, double scale);

} // namespace rill::mdshot
