#pragma once
// The arrows of combo boxes, spin boxes and the date and time fields. The style sheet
// (core::Theme) draws these fields itself and places their drop-down and step buttons,
// but leaves the buttons empty: the arrows are drawn here, as triangles of 10 by 5 logical
// pixels in the secondary text colour (faint while the field is disabled or has no step
// to take that way), sharp at any device pixel ratio and without any image file.
class QWidget;

namespace ui {

// True for the fields that have arrows: combo boxes and spin boxes (the date and time
// fields are spin boxes).
bool hasFieldArrows(const QWidget* widget);

// Draws the arrows of `field` over what it painted; called inside its paint event, after
// the field's own painting.
void paintFieldArrows(QWidget* field);

} // namespace ui
