#pragma once
#include <QtCore/QStringList>

namespace orin::probe {

// texprobe layout [--display] [--font=lm|stix] FORMULA: the root box, the tree of laid-out
// nodes and rows, the display items and the equation numbers (fixed shaper: every code point
// 0.5 em wide, ascent 0.7, descent 0.2).
QString layoutProbe(const QString& text, const QStringList& flags);

// The usage lines of the layout command, one field per line.
QString layoutProbeHelp();

}  // namespace orin::probe
