#pragma once
// Spoken English for a parsed formula, for assistive technology.
//
//   orin::toSpeech(orin::parseLatex(u"\\frac{a+1}{b}"_s))
//   // "the fraction with numerator a plus 1 and denominator b end fraction"
//
// Symbols are read by their words, structures (powers, fractions, roots, big operators,
// matrices, lists, tables, diagrams, proof trees) by fixed phrases, and other characters
// by their Unicode names. The walk keeps its own stack, so trees of any depth are spoken;
// it never fails and shares nothing between calls.
#include <QtCore/QString>

namespace orin {

class ParseResult;

// One line of words, single-spaced and trimmed; empty for an empty formula. Cut after a
// million characters.
QString toSpeech(const ParseResult& result);

}  // namespace orin
