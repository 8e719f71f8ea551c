#pragma once
// Hyphenation points of English words by Liang's pattern method with the American English
// patterns and their exception list. The patterns are parsed once, on the first call (safe
// from several threads); each call after that looks up every substring of the dotted word
// of up to the longest pattern's length, without allocating per substring.
#include <QtCore/QList>
#include <QtCore/QStringView>

namespace orin {

// Positions i, increasing, before which the word may take a hyphen (the first part has i
// characters). Empty for a word of four characters or fewer or with anything outside a–z
// after lower-casing; at least 2 characters stay before a point and 3 after it.
QList<int> hyphenationPoints(QStringView word);

}  // namespace orin
