#pragma once

#include <QtCore/QString>

namespace orin {

// The parser's modes.
enum class Mode { math, text };

inline QString toString(Mode mode) {
    return mode == Mode::math ? QStringLiteral("Mode.math") : QStringLiteral("Mode.text");
}

}  // namespace orin
