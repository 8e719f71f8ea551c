#pragma once
// ASCII character tests for parsers whose syntax is ASCII-only.
#include <QChar>

namespace support {

inline bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

} // namespace support
