#include "orin_latex/src/font/font_reader.h"

#include <cmath>

namespace orin {

Q_LOGGING_CATEGORY(lcFont, "orin.font")

std::optional<int64_t> checkedInteger(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e15) return std::nullopt;
    return int64_t(std::trunc(value));
}

uint32_t FontReader::uN(int64_t offset, int size) const
{
    switch (size) {
    case 1: return u8(offset);
    case 2: return u16(offset);
    case 3: return u24(offset);
    case 4: return u32(offset);
    default: throw FontFormatException(QStringLiteral("Invalid offset size %1").arg(size));
    }
}

QString FontReader::tag(int64_t offset) const
{
    check(offset, 4);
    QString text(4, QChar());
    for (int i = 0; i < 4; ++i) text[i] = QChar(byte(offset + i));
    return text;
}

void FontReader::throwOutside(int64_t offset, int64_t count) const
{
    throw FontFormatException(QStringLiteral("Read of %1 bytes at %2 is outside the font (%3 bytes)")
                                  .arg(count)
                                  .arg(offset)
                                  .arg(length()));
}

}  // namespace orin
