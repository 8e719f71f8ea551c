/*
 * Builds macro bodies either from ready tokens or from source text whose lexing waits for the
 * first body() call, with one once-flag covering both so that body() can serve either kind.
 */
#include "orin_latex/src/macros/macro_definition.h"

#include "orin_latex/src/lexer/lexer.h"

namespace orin {

TokenMacro::TokenMacro(TokenList body, int numArgs, std::optional<TokenList> optionalDefault,
                       std::optional<QList<TokenList>> delimiters)
    : _numArgs(numArgs), _optionalDefault(std::move(optionalDefault)), _delimiters(std::move(delimiters)) {
    _body = std::move(body);
    // Spends the flag now: without this, body() would run its lexing step and dereference the
    // empty _source.
    std::call_once(_bodyOnce, [] {});
}

std::shared_ptr<TokenMacro> TokenMacro::parse(const QString& source, TokenMacroOptions options) {
    std::shared_ptr<TokenMacro> macro(new TokenMacro());
    macro->_source = source;
    macro->_numArgs = options.numArgs.value_or(highestParameter(source));
    macro->_optionalDefault = std::move(options.optionalDefault);
    macro->_delimiters = std::move(options.delimiters);
    return macro;
}

std::shared_ptr<TokenMacro> TokenMacro::letCharacter(const Token& character) {
    auto macro = std::make_shared<TokenMacro>(TokenList{character}, 0);
    macro->_letChar = character;
    return macro;
}

const TokenList& TokenMacro::body() const {
    std::call_once(_bodyOnce, [this] { _body = Lexer(*_source).tokenize(); });
    return _body;
}

int TokenMacro::highestParameter(const QString& source) {
    int highest = 0;
    const qsizetype n = source.size();
    // Stops one short so that i + 1 stays in range; "#2 and #1" gives 2, and a trailing # counts
    // for nothing.
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (source[i] != u'#') continue;
        const char16_t d = source[i + 1].unicode();
        if (d >= u'1' && d <= u'9') highest = std::max(highest, int(d - u'0'));
    }
    return highest;
}

}  // namespace orin
