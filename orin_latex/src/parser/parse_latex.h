#pragma once
#include "orin_latex/src/options/parse_options.h"
#include "orin_latex/src/parser/parse_result.h"

namespace orin {

// Parses one formula. Never throws on bad input: problems are diagnostics in the result.
ParseResult parseLatex(const QString& formula, const ParseOptions& options = ParseOptions());

}  // namespace orin
