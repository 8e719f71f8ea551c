/*
 * Builds a PNG in memory from a QImage. pngBytes turns the pixels into RGBA rows, wraps them in a
 * zlib stream and frames header, pixels and end mark as chunks, each closed by a CRC. Numbers in
 * the chunks and the closing Adler-32 go through bigEndian, whatever the machine's byte order.
 */
#include "app/ui/common/png_bytes.h"

#include <QImage>
#include <QtEndian>
#include <algorithm>
#include <array>

namespace ui {

namespace {

quint32 crc32Of(const QByteArray& bytes)
{
    // Filled on the first call and then only read.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes)
        crc = table[(crc ^ quint8(ch)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

// Length, type, data and the CRC of type and data.
QByteArray chunk(const char* type, const QByteArray& data)
{
    // The length is left out of the CRC, so only type and data are joined here.
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32Of(typed));
}

quint32 adler32Of(const QByteArray& bytes)
{
    quint32 a = 1, b = 0;
    for (const char ch : bytes) {
        // Reducing at each byte keeps both sums below 65521, so each fits its 16 bits of the
        // result.
        a = (a + quint8(ch)) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

// A zlib stream of stored (uncompressed) blocks: a few small pictures are written at once
// faster than a compressor's state is made for each.
QByteArray storedZlib(const QByteArray& data)
{
    QByteArray out("\x78\x01", 2);
    qsizetype at = 0;
    do {
        // A stored block's length field has 16 bits: 80100 bytes become blocks of 65535 and 14565,
        // and only the second is marked last. Empty data still gets one block, of length 0.
        const quint16 length = quint16(std::min<qsizetype>(data.size() - at, 65535));
        const quint16 inverse = quint16(~length);
        const bool last = at + length == data.size();
        out += char(last ? 1 : 0);
        out += char(length & 0xFF);
        out += char(length >> 8);
        out += char(inverse & 0xFF);
        out += char(inverse >> 8);
        out.append(data.constData() + at, length);
        at += length;
    } while (at < data.size());
    return out + bigEndian(adler32Of(data));
}

} // namespace

QByteArray pngBytes(const QImage& image)
{
    // This format fixes the bytes in memory as R, G, B, A on every platform, so rows can be copied
    // as they are.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height));
    header += char(8); // bits per channel
    header += char(6); // colour type: RGBA
    header += QByteArray(3, '\0'); // deflate, adaptive filtering, no interlace
    QByteArray rows;
    rows.reserve(height * (1 + 4 * width));
    for (int y = 0; y < height; ++y) {
        rows += '\0'; // no filter
        rows.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), 4 * width);
    }
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", storedZlib(rows))
           + chunk("IEND", {});
}

} // namespace ui
