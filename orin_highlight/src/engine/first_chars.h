#pragma once
// What can come first in a match of a pattern: the code units a match may begin with.
//
// `firstCharsOf` reads a pattern in ECMAScript syntax and over-approximates: whatever
// it cannot analyse counts as "any code unit". It never fails.
#include <QString>
#include <cstdint>

namespace orin::highlight {

struct FirstChars {
    uint32_t ascii[4] = {0, 0, 0, 0}; // code unit c is bit c % 32 of word c / 32
    bool nonAscii = false;            // may begin with a code unit above 127
    bool atEnd = false;               // may match where no code unit follows
    bool lineStartOnly = false;       // can only begin at the start of a line

    static FirstChars none() { return {}; }
    static FirstChars any();

    bool has(int c) const { return c > 127 ? nonAscii : bool(ascii[c >> 5] & (1u << (c & 31))); }
    bool isEmpty() const;
    int asciiCount() const;
    // Whether a match may begin at `p` of `text` (the end counts through `atEnd`).
    bool admits(const QString& text, qsizetype p) const;

    void add(int c);
    void addRange(int low, int high);
    void addAll(const FirstChars& other);
    FirstChars intersect(const FirstChars& other) const;
    FirstChars complementAscii() const;
};

FirstChars firstCharsOf(const QString& pattern, bool ignoreCase);

} // namespace orin::highlight
