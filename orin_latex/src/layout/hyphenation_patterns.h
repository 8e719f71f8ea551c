#pragma once
// The American English hyphenation patterns (minima left 2, right 3) in TeX's notation, one
// string of patterns separated by single spaces. Generated into hyphenation_patterns.cpp by
// orin_latex/scripts/generate_hyphenation.mjs.
namespace orin {

extern const char kHyphenationPatterns[];

}  // namespace orin
