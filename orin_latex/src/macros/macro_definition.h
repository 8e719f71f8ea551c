#pragma once

#include "orin_latex/src/lexer/token.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orin {

class MacroExpander;

// What a control sequence (or ~) turns into; the kinds are told apart by their type.
class MacroDefinition {
public:
    virtual ~MacroDefinition() = default;
};

using MacroPtr = std::shared_ptr<const MacroDefinition>;
using MacroMap = QHash<QString, MacroPtr>;
using MacroMapPtr = std::shared_ptr<const MacroMap>;

struct TokenMacroOptions {
    std::optional<int> numArgs;  // default: highestParameter of the source
    std::optional<TokenList> optionalDefault;
    std::optional<QList<TokenList>> delimiters;
};

// A token list with parameters (\newcommand, \def).
class TokenMacro : public MacroDefinition {
public:
    TokenMacro(TokenList body, int numArgs, std::optional<TokenList> optionalDefault = std::nullopt,
               std::optional<QList<TokenList>> delimiters = std::nullopt);

    // Body given as source text; tokenized on first use.
    static std::shared_ptr<TokenMacro> parse(const QString& source, TokenMacroOptions options = {});
    // A name made equal to a character (\let\a=x, \bgroup): its body is that token, and
    // its meaning for \ifx is the character.
    static std::shared_ptr<TokenMacro> letCharacter(const Token& character);

    const std::optional<QString>& source() const { return _source; }
    const TokenList& body() const;
    int numArgs() const { return _numArgs; }
    // The character of a letCharacter macro; none for every other macro.
    const std::optional<Token>& letChar() const { return _letChar; }
    const std::optional<TokenList>& optionalDefault() const { return _optionalDefault; }
    const std::optional<QList<TokenList>>& delimiters() const { return _delimiters; }

    // Highest n with "#n" (1-9) in the source; 0 when there is none.
    static int highestParameter(const QString& source);

private:
    TokenMacro() = default;

    std::optional<QString> _source;
    mutable TokenList _body;
    mutable std::once_flag _bodyOnce;
    int _numArgs = 0;
    std::optional<TokenList> _optionalDefault;
    std::optional<QList<TokenList>> _delimiters;
    std::optional<Token> _letChar;
};

// A routine of the program that reads its own arguments from the expander.
class FunctionMacro : public MacroDefinition {
public:
    using Function = std::function<TokenList(MacroExpander&, const Token&)>;
    explicit FunctionMacro(Function function) : function(std::move(function)) {}
    const Function function;
};

// A name made equal to a token that has no definition of its own (\let to a primitive).
class LetMacro : public MacroDefinition {
public:
    explicit LetMacro(Token token) : token(std::move(token)) {}
    const Token token;
};

}  // namespace orin
