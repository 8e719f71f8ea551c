/*
 * Gives each formula its own LatexParser, used for one parse and then dropped.
 */
#include "orin_latex/src/parser/parse_latex.h"

#include "orin_latex/src/parser/latex_parser.h"

namespace orin {

ParseResult parseLatex(const QString& formula, const ParseOptions& options)
{
    LatexParser parser(formula, options);
    return parser.parse();
}

}  // namespace orin
