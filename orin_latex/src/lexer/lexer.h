#pragma once

#include "orin_latex/src/lexer/token.h"

#include <QtCore/QString>

namespace orin {

// Reads TeX tokens from a text on demand (fixed categories, no catcode table).
class Lexer {
public:
    explicit Lexer(QString source, bool paragraphs = false, bool doubledBackslashes = false);

    const QString& source() const { return _source; }
    qsizetype position() const { return _position; }
    bool paragraphs() const { return _paragraphs; }
    bool doubledBackslashes() const { return _doubledBackslashes; }

    Token next();
    TokenList tokenize();

    static bool isSpecial(char16_t u);
    static bool isLetter(char16_t u);
    static bool isBlank(char16_t u) { return u == u' ' || u == u'\t' || u == u'\r'; }

private:
    void _skipComments();
    void _skipSpacesAfterControlWord();
    void _skipBlanks();
    qsizetype _graphemeEnd(qsizetype i) const;
    Token _verb(qsizetype start);
    char16_t _at(qsizetype i) const { return _source.at(i).unicode(); }
    bool _atEnd() const { return _position >= _source.size(); }

    QString _source;
    qsizetype _position = 0;
    bool _paragraphs;
    bool _doubledBackslashes;
};

// Tokens of a short text with both flags off.
TokenList tokenize(const QString& text);

}  // namespace orin
