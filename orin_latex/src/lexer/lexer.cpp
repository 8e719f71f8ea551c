/*
 * Turns TeX source into tokens one at a time, with the reading state held in a single position
 * that next() moves forward. next() first drops comments, then branches on the unit it stands on:
 * white space collapses into one token, a backslash starts a control word, a control symbol or
 * \verb, and anything else becomes a character token of one grapheme. The skipping helpers and
 * _verb move the same position, so the order of their calls decides what they see. tokenize()
 * repeats next() and leaves the end token out.
 */
#include "orin_latex/src/lexer/lexer.h"

#include "orin_latex/src/diagnostics/work_meter.h"

#include <QtCore/QHash>
#include <QtCore/QTextBoundaryFinder>

#include <array>

namespace orin {
namespace {

// The ASCII characters, each a one-unit text over static storage: character tokens of them
// (most tokens of a formula) allocate nothing, and their copies count no references.
const QString& asciiText(char16_t u) {
    // The index is not checked, so a caller must pass a unit below 0x80, as next() does.
    static const std::array<QString, 128> texts = [] {
        // The units are static because fromRawData only points at them; a local array would leave
        // the strings dangling.
        static constexpr std::array<char16_t, 128> units = [] {
            std::array<char16_t, 128> a{};
            for (size_t i = 0; i < a.size(); ++i) a[i] = char16_t(i);
            return a;
        }();
        std::array<QString, 128> out;
        for (size_t i = 0; i < out.size(); ++i) out[i] = QString::fromRawData(reinterpret_cast<const QChar*>(&units[i]), 1);
        return out;
    }();
    return texts[u];
}

// Control-sequence names this thread has read, each kept as one shared text (the keys view
// their own values), so a name seen before costs a lookup instead of an allocation and later
// lookups by its address find it; past kMaxNames (hostile inputs of endless distinct names)
// names are copied as they come.
QString internedName(QStringView name) {
    constexpr qsizetype kMaxNames = 4096;
    constexpr qsizetype kMaxLength = 32;
    // One table per thread needs no lock, but it also means that texts are shared only between
    // lexers of the same thread.
    thread_local QHash<QStringView, QString> names;
    if (name.size() > kMaxLength) return name.toString();
    auto it = names.constFind(name);
    if (it != names.constEnd()) return it.value();
    QString text = name.toString();
    // The key views the buffer of the value stored beside it. Copying a QString shares that
    // buffer, and no entry is removed or changed, so the view stays valid even when the table
    // grows.
    if (names.size() < kMaxNames) names.insert(QStringView(text), text);
    return text;
}

}  // namespace

QString tokenKindName(TokenKind kind) {
    switch (kind) {
    case TokenKind::controlWord: return QStringLiteral("controlWord");
    case TokenKind::controlSymbol: return QStringLiteral("controlSymbol");
    case TokenKind::character: return QStringLiteral("character");
    case TokenKind::space: return QStringLiteral("space");
    case TokenKind::verb: return QStringLiteral("verb");
    case TokenKind::eof: return QStringLiteral("eof");
    }
    return {};
}

QString toString(TokenKind kind) { return QStringLiteral("TokenKind.") + tokenKindName(kind); }

Lexer::Lexer(QString source, bool paragraphs, bool doubledBackslashes)
    : _source(std::move(source)), _paragraphs(paragraphs), _doubledBackslashes(doubledBackslashes) {}

// These units stand alone: _graphemeEnd neither extends them with a following mark nor lets them
// join an earlier cluster.
bool Lexer::isSpecial(char16_t u) {
    switch (u) {
    case u'\t': case u'\n': case u'\r': case u' ': case u'#': case u'$': case u'%': case u'&':
    case u'\\': case u'^': case u'_': case u'{': case u'}': case u'~':
        return true;
    default:
        return false;
    }
}

// The @ counts as a letter at all times, so \@ifstar is one control word without a \makeatletter
// before it.
bool Lexer::isLetter(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'@';
}

// Removes the comment, its line feed and the spaces and tabs that open the next line, so "a%x", a
// line feed and "  b" give the characters a and b with no space between them. A second line feed
// stays for the caller; a comment without a line feed runs to the end.
void Lexer::_skipComments() {
    const qsizetype n = _source.size();
    while (_position < n && _at(_position) == u'%') {
        const qsizetype lf = _source.indexOf(QChar(u'\n'), _position);
        _position = lf < 0 ? n : lf + 1;
        while (_position < n && (_at(_position) == u' ' || _at(_position) == u'\t')) ++_position;
    }
}

// Takes any number of line feeds, so a blank line right after a control word gives no \par token.
void Lexer::_skipSpacesAfterControlWord() {
    const qsizetype n = _source.size();
    while (_position < n) {
        const char16_t u = _at(_position);
        if (isBlank(u) || u == u'\n') {
            ++_position;
        } else if (u == u'%') {
            _skipComments();
        } else {
            break;
        }
    }
}

void Lexer::_skipBlanks() {
    while (!_atEnd() && isBlank(_at(_position))) ++_position;
}

qsizetype Lexer::_graphemeEnd(qsizetype i) const {
    const qsizetype n = _source.size();
    const char16_t u = _at(i);
    if (isSpecial(u)) return i + 1;
    if (u < 0x80 && (i + 1 >= n || _at(i + 1) < 0x300)) return i + 1;
    // The window bounds the cost of one call on endless combining marks; a cluster longer than 64
    // units is cut there.
    const qsizetype limit = std::min<qsizetype>(i + 64, n);
    const QString window = _source.mid(i, limit - i);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    qsizetype length = finder.toNextBoundary();
    // The finder answers -1 when it has no boundary; one unit is then taken so that the lexer
    // still moves on.
    if (length <= 0) length = 1;
    // A cluster ends before a special unit, which must remain a token of its own.
    for (qsizetype k = i + 1; k < i + length; ++k) {
        if (isSpecial(_at(k))) return k;
    }
    return i + length;
}

// Expects the position just after the name and `start` at the first backslash. For \verb|a| at
// offset 0 the position is 5, the delimiter ends at 6, its twin is found at 7, and the token
// covers 0 to 8 with the whole construct as its text.
Token Lexer::_verb(qsizetype start) {
    const qsizetype n = _source.size();
    if (!_atEnd() && _at(_position) == u'*') ++_position;
    if (!_atEnd()) {
        const qsizetype delimiterEnd = _graphemeEnd(_position);
        const QString delimiter = _source.mid(_position, delimiterEnd - _position);
        const qsizetype k = _source.indexOf(delimiter, delimiterEnd);
        if (k >= 0) {
            _position = k + delimiter.size();
            return Token(TokenKind::verb, _source.mid(start, _position - start), SourceSpan(start, _position));
        }
    }
    // Without a delimiter or its twin, the rest of the source becomes one token marked incomplete.
    _position = n;
    return Token(TokenKind::verb, _source.mid(start), SourceSpan(start, n), false, true);
}

Token Lexer::next() {
    WorkMeter::add(1);
    const qsizetype n = _source.size();
    if (_position < n && _at(_position) == u'%') _skipComments();
    // Further calls at the end give the same end token again.
    if (_position >= n) return Token::eofAt(n);
    const qsizetype s = _position;
    const char16_t u = _at(s);

    if (isBlank(u) || u == u'\n') {
        int lineFeeds = 0;
        while (_position < n) {
            const char16_t c = _at(_position);
            if (isBlank(c) || c == u'\n') {
                if (c == u'\n') ++lineFeeds;
                ++_position;
            } else if (c == u'%') {
                _skipComments();
                // The count restarts at a comment, so only line feeds after the last comment of
                // the run can make a \par.
                lineFeeds = 0;
            } else {
                break;
            }
        }
        const SourceSpan span(s, _position);
        if (_paragraphs && lineFeeds >= 2) return Token(TokenKind::controlWord, QStringLiteral("\\par"), span);
        return Token(TokenKind::space, QStringLiteral(" "), span);
    }

    if (u == u'\\') {
        _position = s + 1;
        // In this mode two backslashes act as one, while a single backslash still works; p is the
        // first unit after them.
        if (_doubledBackslashes && _position < n && _at(_position) == u'\\') _position = s + 2;
        const qsizetype p = _position;
        if (p >= n) return Token(TokenKind::controlWord, QStringLiteral("\\"), SourceSpan(s, n));
        const char16_t c = _at(p);
        if (isLetter(c)) {
            qsizetype e = p;
            while (e < n && isLetter(_at(e))) ++e;
            // The backslash before p (the second one when doubled) starts the name.
            QString name = internedName(QStringView(_source).mid(p - 1, e - p + 1));
            _position = e;
            // This comes before the skipping of spaces, since _verb takes the very next grapheme
            // as its delimiter and a percent sign there starts no comment.
            if (name == u"\\verb"_lit) return _verb(s);
            _skipSpacesAfterControlWord();
            // The span ends with the name, although the position is already past the spaces.
            return Token(TokenKind::controlWord, std::move(name), SourceSpan(s, e));
        }
        // Four backslashes in this mode stand for the control symbol of two: from s = 0, p is 2
        // and the span is 0 to 4.
        if (_doubledBackslashes && c == u'\\' && p + 1 < n && _at(p + 1) == u'\\') {
            _position = p + 2;
            return Token(TokenKind::controlSymbol, QStringLiteral("\\\\"), SourceSpan(s, p + 2));
        }
        if (isBlank(c) || c == u'\n') {
            _position = p;
            _skipBlanks();
            // At most one line feed belongs to the control space; a second one is left for the
            // next token.
            if (!_atEnd() && _at(_position) == u'\n') ++_position;
            _skipBlanks();
            return Token(TokenKind::controlSymbol, QStringLiteral("\\ "), SourceSpan(s, _position));
        }
        const qsizetype e = _graphemeEnd(p);
        _position = e;
        return Token(TokenKind::controlSymbol, internedName(QStringView(_source).mid(p - 1, e - p + 1)),
                     SourceSpan(s, e));
    }

    // An ASCII character that no combining mark follows is a grapheme of its own.
    const qsizetype e = u < 0x80 && (s + 1 >= n || _at(s + 1) < 0x300) ? s + 1 : _graphemeEnd(s);
    _position = e;
    if (e == s + 1 && u < 0x80) return Token(TokenKind::character, asciiText(u), SourceSpan(s, e));
    return Token(TokenKind::character, _source.mid(s, e - s), SourceSpan(s, e));
}

// Reads from the current position, not from the start, so a second call gives an empty list.
TokenList Lexer::tokenize() {
    TokenList out;
    for (Token t = next(); !t.isEof(); t = next()) out.append(std::move(t));
    return out;
}

TokenList tokenize(const QString& text) { return Lexer(text).tokenize(); }

}  // namespace orin
