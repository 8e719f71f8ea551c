/*
 * Builds colours that wait for a scheme and resolves them at paint time: a role is looked up in
 * the scheme, anything else picks its light or dark member, then the matching alpha is laid over
 * it.
 */
#include "boxes/theme_color.h"

#include "boxes/theme_values.h"

#include <QHashFunctions>
#include <algorithm>

namespace boxes {

ThemeColor ThemeColor::of(ColorRole role)
{
    ThemeColor c;
    c._role = role;
    return c;
}

ThemeColor ThemeColor::byBrightness(const QColor& light, const QColor& dark)
{
    ThemeColor c;
    c._light = light;
    c._dark = dark;
    return c;
}

ThemeColor ThemeColor::withAlpha(double light, double dark) const
{
    ThemeColor c = *this;
    c._alphaLight = float(std::clamp(light, 0.0, 1.0));
    c._alphaDark = float(std::clamp(dark, 0.0, 1.0));
    return c;
}

QColor ThemeColor::resolve(const ColorScheme& scheme) const
{
    const bool dark = scheme.isDark();
    QColor out = _role == ColorRole::none ? (dark ? _dark : _light) : scheme.color(_role);
    const float alpha = dark ? _alphaDark : _alphaLight;
    // The default of -1 fails this test and keeps the colour's own alpha; 0 passes and makes it
    // fully transparent.
    if (alpha >= 0 && out.isValid())
        out.setAlphaF(alpha);
    return out;
}

size_t qHash(const ThemeColor& c, size_t seed)
{
    return qHashMulti(seed, int(c._role), c._light.rgba(), c._dark.rgba(), c._alphaLight, c._alphaDark);
}

} // namespace boxes
