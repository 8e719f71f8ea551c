#pragma once
#include <QtCore/QStringList>

namespace orin::probe {

// texprobe font lm|stix|FILE QUERY: prints one "name value…" line per fact; returns the exit code.
int runFontProbe(const QStringList& args);

}  // namespace orin::probe
