/*
 * Supplies the fixed overflow name and a copy format whose transform ignores the whole-formula
 * flag.
 */
#include "orin_latex_view/src/math_settings.h"

namespace orin {

QString toString(MathOverflow) { return QStringLiteral("MathOverflow.visible"); }

MathCopyFormat MathCopyFormat::latex()
{
    return {QStringLiteral("latex"), [](const QString& text, bool) { return text; }};
}

} // namespace orin
