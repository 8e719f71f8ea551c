// LatexParser: accent commands and extensible arrows, reached from dispatch's own tables.
#include "orin_latex/src/parser/latex_parser.h"

namespace orin {

// Builds accent and labelled-arrow nodes from operands read by the parser's shared argument
// readers. The current mode steers an accent: a text accent in text mode is first tried as a
// composed piece, and otherwise the result is an AccentNode. An accent used in the wrong mode is
// only reported through _nonstrict and still parsed. Arrows read the bracketed label before the
// mandatory one.
NodePtr LatexParser::_accent(const Token& token, const AccentInfo& info)
{
    if (mode == Mode::text && info.textMode) {
        NodePtr argument = _textArgument(token);
        if (NodePtr composed = _composeTextAccent(token, argument))
            return composed;
        return makeNode<AccentNode>(token.span.cover(argument->span()), argument, info.text, false, info.under,
                                    token.text);
    }
    if (mode == Mode::text) {
        _nonstrict(DiagnosticCode::mathAccentInText, token.text + QStringLiteral(" is a math accent used in text mode"),
                   token.span);
    } else if (!info.mathMode) {
        _nonstrict(DiagnosticCode::textAccentInMath, token.text + QStringLiteral(" is a text accent used in math mode"),
                   token.span);
    }
    NodePtr argument = _mathArgument(token);
    return makeNode<AccentNode>(token.span.cover(argument->span()), argument, info.text, info.stretchy, info.under,
                                token.text);
}

NodePtr LatexParser::_extensibleArrow(const Token& token)
{
    RowPtr below = _optionalArgument();
    NodePtr above = _mathArgument(token);
    const SourceSpan span(token.span.start, std::max(token.span.end, above->span().end));
    // Empty labels become null, so an empty [] and an omitted one look alike to ExtArrowNode. The
    // span is taken beforehand because it dereferences above.
    if (const RowNode* row = above->as<RowNode>(); row && row->nodes().isEmpty())
        above = nullptr;
    if (below && below->nodes().isEmpty())
        below = nullptr;
    return makeNode<ExtArrowNode>(span, token.text, above, below);
}

}  // namespace orin
