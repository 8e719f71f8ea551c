#pragma once
// The math engine's entry: parse a TeX/LaTeX formula into a syntax tree with diagnostics.
//
//   orin::ParseResult r = orin::parseLatex(u"\\frac{a}{b}"_s);
//   r.root()->dump();   // the tree; r.diagnostics() the problems, in reading order
//   orin::toSpeech(r);  // the formula read aloud in English
//
// Parsing never fails: bad input becomes diagnostics, ErrorNodes and IncompleteNodes, and
// the four limits of ParseOptions (expansions, produced tokens, nesting, nodes) end a
// parse early with an error diagnostic and an ErrorNode in the tree.
//
// Layout: prepareFormula(result, LayoutOptions, shaper).layoutAt() gives the MathLayout, the
// formula's display items in em with its equation numbers (layout/math_layout.h).
#include "orin_latex/src/ast/parse_dimension.h"
#include "orin_latex/src/layout/math_layout.h"
#include "orin_latex/src/options/parse_options.h"
#include "orin_latex/src/output/speech.h"
#include "orin_latex/src/parser/parse_latex.h"
#include "orin_latex/src/parser/parse_result.h"
