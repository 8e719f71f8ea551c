/*
 * Supplies the parts of the bounded reader that are not inline: variable-width reads, tags,
 * narrowing to one table and the error for a read outside the range. Narrowing copies the reader
 * and changes only its window and name, so offsets stay absolute.
 */
#include "orin_latex/src/font/font_reader.h"

#include <algorithm>
#include <cmath>

namespace orin {

Q_LOGGING_CATEGORY(lcFont, "orin.font")

std::optional<int64_t> checkedInteger(double value)
{
    // Below this limit a double still holds every integer exactly, and the cast to int64_t cannot
    // overflow.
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

FontReader FontReader::table(const QString& tag, int64_t offset, int64_t length) const
{
    FontReader r(*this);
    r._start = std::max<int64_t>(offset, 0);
    r._limit = std::min(offset + std::max<int64_t>(length, 0), int64_t(_data.size()));
    r._tag = tag;
    // The declared length is kept beside the clipped limit so that throwOutside can tell the cases
    // apart. For a table at 100 with length 50 in a 120-byte file, a 4-byte read at 130 fits the
    // table but not the file, and is reported as such.
    r._tableLength = length;
    return r;
}

void FontReader::throwOutside(int64_t offset, int64_t count) const
{
    if (!_tag.isEmpty()) {
        const int64_t end = _start + _tableLength;
        const bool insideTable = offset >= _start && count >= 0 && offset <= end - count;
        const QString table = QStringLiteral("'%1' table (offset %2, length %3)").arg(_tag).arg(_start).arg(_tableLength);
        if (insideTable)
            throw FontFormatException(table + QStringLiteral(" runs past the end of the font (%1 bytes)").arg(length()));
        throw FontFormatException(table + QStringLiteral(" runs past its end (read of %1 bytes at %2)").arg(count).arg(offset));
    }
    throw FontFormatException(QStringLiteral("Read of %1 bytes at %2 is outside the font (%3 bytes)")
                                  .arg(count)
                                  .arg(offset)
                                  .arg(length()));
}

}  // namespace orin
