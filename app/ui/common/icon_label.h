#pragma once
// The label iconLabel (icons.h) makes: an icon font glyph shown as the text of a label. It
// is a class of its own so that assistive technology sees a picture, not the ligature
// (accessible_names.h).
#include <QLabel>

namespace ui {

class IconLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

} // namespace ui
