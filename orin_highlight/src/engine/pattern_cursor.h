#pragma once
// Reading an ECMAScript pattern code unit by code unit, for the fast matcher's parser and
// the first-character reader. A read past the end or a malformed escape throws `Error`
// (each reader has its own type, which it turns into "not supported" or "any unit").
#include <QString>

namespace orin::highlight {

template <class Error>
class PatternCursor {
public:
    explicit PatternCursor(const QString& pattern) : _p(pattern) {}

    bool atEnd() const { return _pos >= _p.size(); }

protected:
    bool has(qsizetype ahead = 0) const { return _pos + ahead < _p.size(); }
    char16_t peek(qsizetype ahead = 0) const { return has(ahead) ? _p[_pos + ahead].unicode() : 0; }
    char16_t take()
    {
        if (atEnd())
            throw Error{};
        return _p[_pos++].unicode();
    }
    bool lookingAt(const char* s) const
    {
        for (int i = 0; s[i]; ++i)
            if (!has(i) || peek(i) != char16_t(s[i]))
                return false;
        return true;
    }

    // `digits` hexadecimal digits as a number.
    int hex(int digits)
    {
        int v = 0;
        for (int i = 0; i < digits; ++i) {
            const char16_t c = take();
            int d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                throw Error{};
            v = v * 16 + d;
        }
        return v;
    }

    // The code unit of a character escape whose letter `c` was just taken. Legacy octal,
    // `\c` without a letter and `\u{...}` (text without the unicode flag) throw.
    int escapedCode(char16_t c)
    {
        switch (c) {
        case u'0':
            if (has() && peek() >= u'0' && peek() <= u'9')
                throw Error{};
            return 0;
        case u'c': {
            const char16_t n = peek();
            if (!has() || !((n >= u'a' && n <= u'z') || (n >= u'A' && n <= u'Z')))
                throw Error{};
            ++_pos;
            return n & 31;
        }
        case u'f': return 12;
        case u'n': return 10;
        case u'r': return 13;
        case u't': return 9;
        case u'v': return 11;
        case u'u':
            if (has() && peek() == u'{')
                throw Error{};
            return hex(4);
        case u'x': return hex(2);
        default: return c;
        }
    }

    const QString& _p;
    qsizetype _pos = 0;
};

} // namespace orin::highlight
