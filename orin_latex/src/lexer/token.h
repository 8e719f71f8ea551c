/*
 * Defines the token as a plain value that the lexer produces and macro definitions are built from.
 * A token carries its kind, its text, its place in the source and two flags, and the methods that
 * alter it return a changed copy.
 */
#pragma once

#include "orin_latex/src/source/source_span.h"
#include "orin_latex/src/source/text_literal.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>

namespace orin {

// Control texts include their backslash, a verb text holds the whole construct, and the lexer
// gives a blank line as the controlWord \par when paragraphs are on.
enum class TokenKind { controlWord, controlSymbol, character, space, verb, eof };

QString tokenKindName(TokenKind kind);
// "TokenKind.controlWord"
QString toString(TokenKind kind);

// A TeX token. Equality and hash use only kind and text.
struct Token {
    // A default token therefore tests as the end of input.
    TokenKind kind = TokenKind::eof;
    QString text;
    SourceSpan span;
    bool noexpand = false;
    // Set by the lexer on a \verb whose closing delimiter was not found.
    bool incomplete = false;

    Token() = default;
    Token(TokenKind kind, QString text, SourceSpan span = {}, bool noexpand = false, bool incomplete = false)
        : kind(kind), text(std::move(text)), span(span), noexpand(noexpand), incomplete(incomplete) {}

    static Token character(QString text, SourceSpan span = {}) {
        return Token(TokenKind::character, std::move(text), span);
    }
    static Token controlWord(QString text, SourceSpan span = {}) {
        return Token(TokenKind::controlWord, std::move(text), span);
    }
    static Token eofAt(int64_t offset) { return Token(TokenKind::eof, QString(), SourceSpan(offset, offset)); }

    Token withSpan(SourceSpan newSpan) const {
        Token t = *this;
        t.span = newSpan;
        return t;
    }
    // The copy still equals its original, so code that cares must read the flag itself.
    Token asNoexpand() const {
        Token t = *this;
        t.noexpand = true;
        return t;
    }
    bool isControl() const { return kind == TokenKind::controlWord || kind == TokenKind::controlSymbol; }
    bool isEof() const { return kind == TokenKind::eof; }
    bool isSpace() const { return kind == TokenKind::space; }
    bool isCharacter(QStringView s) const { return kind == TokenKind::character && text == s; }
    // A literal's length is known here, so the common one-character test reads one unit.
    template <size_t N>
    bool isCharacter(const char16_t (&s)[N]) const {
        // N counts the closing zero, so u"{" has N = 2.
        if constexpr (N == 2) {
            // The size test must come first, since front() needs a non-empty text.
            return kind == TokenKind::character && text.size() == 1 && text.front().unicode() == s[0];
        } else {
            return kind == TokenKind::character && QStringView(text) == QStringView(s, qsizetype(N - 1));
        }
    }

    friend bool operator==(const Token& a, const Token& b) { return a.kind == b.kind && a.text == b.text; }

    // "<EOF>" for the end token, else the text.
    QString toString() const { return kind == TokenKind::eof ? QStringLiteral("<EOF>") : text; }
};

using TokenList = QList<Token>;

// Must use the same fields as operator==, or equal tokens could land in different hash buckets.
inline size_t qHash(const Token& token, size_t seed = 0) {
    return qHashMulti(seed, int(token.kind), token.text);
}

}  // namespace orin
