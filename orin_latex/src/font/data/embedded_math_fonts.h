#pragma once
// The two math fonts the program ships, compiled into the library as raw bytes: Latin Modern
// Math 1.959 and STIX Two Math 2.12 (assets/fonts/, licences beside them). Each byte array is
// made once, on first call, without copying the data.
#include <QtCore/QByteArray>

namespace orin {

enum class EmbeddedMathFont { latinModern, stixTwo };

QByteArray latinModernMathBytes();
QByteArray stixTwoMathBytes();

// How often the font's bytes were made (0 before first use, then 1).
int embeddedFontDecodes(EmbeddedMathFont font);

}  // namespace orin
