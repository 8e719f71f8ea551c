#pragma once
// A string literal whose units and length are part of its type, for the parser's many tests
// of a token's text against a fixed name: `token.text == u"\\right"_lit` compares the length
// and then the few code units inline, where a bare u"..." is measured at run time first and
// a compare through a pointer and length is a call.
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstddef>
#include <cstring>

namespace orin {

template <size_t N>
struct TextLiteral {
    static constexpr qsizetype size = qsizetype(N - 1);  // without the terminating zero
    char16_t units[N]{};

    constexpr TextLiteral(const char16_t (&text)[N])
    {
        for (size_t i = 0; i < N; ++i)
            units[i] = text[i];
    }

    friend bool operator==(QStringView text, const TextLiteral& literal)
    {
        return text.size() == size && std::memcmp(text.utf16(), literal.units, size_t(size) * sizeof(char16_t)) == 0;
    }
    friend bool operator==(const QString& text, const TextLiteral& literal) { return QStringView(text) == literal; }
};

template <TextLiteral literal>
constexpr auto operator""_lit()
{
    return literal;
}

}  // namespace orin
