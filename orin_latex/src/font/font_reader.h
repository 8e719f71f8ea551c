#pragma once
// Bounded big-endian reads over the bytes of one font file. Offsets are absolute and 64-bit;
// a read that leaves the file throws FontFormatException. A table's reader (`table`) shares
// the bytes and also refuses reads outside that table's directory range, naming the table.
#include "orin_latex/src/diagnostics/work_meter.h"
#include "orin_latex/src/font/font_format_exception.h"

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace orin {

Q_DECLARE_LOGGING_CATEGORY(lcFont)

// A double that a font uses as an integer (DICT offsets, subroutine numbers, stack
// indices, blend counts), truncated toward zero; none when it is not finite or too large.
std::optional<int64_t> checkedInteger(double value);

class FontReader {
public:
    FontReader() = default;
    explicit FontReader(QByteArray data) : _data(std::move(data)), _limit(_data.size()) {}

    // The same bytes with reads kept inside [offset, offset + length) of the table `tag`.
    FontReader table(const QString& tag, int64_t offset, int64_t length) const;

    const QByteArray& data() const { return _data; }
    // Bytes of the whole file.
    int64_t length() const { return _data.size(); }

    void check(int64_t offset, int64_t count) const {
        WorkMeter::add(1);
        if (offset < _start || count < 0 || offset > _limit - count) throwOutside(offset, count);
    }
    uint8_t u8(int64_t offset) const {
        check(offset, 1);
        return byte(offset);
    }
    uint16_t u16(int64_t offset) const {
        check(offset, 2);
        return uint16_t(byte(offset) << 8 | byte(offset + 1));
    }
    int16_t i16(int64_t offset) const { return int16_t(u16(offset)); }
    uint32_t u24(int64_t offset) const {
        check(offset, 3);
        return uint32_t(byte(offset)) << 16 | uint32_t(byte(offset + 1)) << 8 | byte(offset + 2);
    }
    uint32_t u32(int64_t offset) const {
        check(offset, 4);
        return uint32_t(byte(offset)) << 24 | uint32_t(byte(offset + 1)) << 16
             | uint32_t(byte(offset + 2)) << 8 | byte(offset + 3);
    }
    int32_t i32(int64_t offset) const { return int32_t(u32(offset)); }
    // Unsigned value of `size` bytes (1 to 4).
    uint32_t uN(int64_t offset, int size) const;
    // 16.16 fixed point.
    double fixed(int64_t offset) const { return i32(offset) / 65536.0; }
    // F2Dot14 as a double.
    double f2dot14(int64_t offset) const { return i16(offset) / 16384.0; }
    // Four bytes, each one character (codes 0 to 255).
    QString tag(int64_t offset) const;

    // For decoders that read many bytes in a row: the file's bytes and the readable range
    // [begin, end); a read outside it goes through check() for the error.
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(_data.constData()); }
    int64_t begin() const { return _start; }
    int64_t end() const { return _limit; }

private:
    uint8_t byte(int64_t offset) const { return uint8_t(_data.constData()[offset]); }
    [[noreturn]] void throwOutside(int64_t offset, int64_t count) const;

    QByteArray _data;
    // Reads must lie in [_start, _limit): the table's range cut at the end of the file.
    int64_t _start = 0;
    int64_t _limit = 0;
    // The table's tag and its declared length; empty for the whole file.
    QString _tag;
    int64_t _tableLength = 0;
};

}  // namespace orin
