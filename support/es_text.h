#pragma once
// Text helpers with ECMAScript semantics over UTF-16 strings.
#include <QString>
#include <QStringView>
#include <vector>

namespace support {

// White space and line terminators as ECMAScript's String.prototype.trim sees them.
bool isEsSpace(char32_t c);

QString esTrim(QStringView s);
QString esTrimStart(QStringView s);
QString esTrimEnd(QStringView s);
// Trimmed, with every run of white space inside turned into one blank (JS
// `s.replace(/\s+/g, ' ').trim()`).
QString esCollapseSpaces(QStringView s);

// One code point of a UTF-16 string: a surrogate pair gives one code point of two
// units; a lone surrogate is kept as a code point of its own (one unit).
struct CodePoint {
    char32_t value;
    qsizetype offset; // offset of the first unit
    int units;        // 1 or 2
};

std::vector<CodePoint> codePoints(QStringView s);
// The number of code points in `s` (codePoints(s).size(), without the list).
qsizetype codePointCount(QStringView s);

// Reads the code point at `offset` (which must be < s.size()).
CodePoint codePointAt(QStringView s, qsizetype offset);

// Appends a code point as UTF-16 (lone surrogates are appended as a single unit).
void appendCodePoint(QString& out, char32_t c);

} // namespace support
