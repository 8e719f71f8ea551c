#pragma once
// A string literal with its length known at compile time, for the parser's many tests of a
// token's text against a fixed name: `token.text == u"\\right"_lit` compares the lengths and
// then the few code units inline, where a bare u"..." is measured at run time first.
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <string>

namespace orin {

struct TextLiteral {
    const char16_t* data;
    qsizetype size;

    friend bool operator==(QStringView text, TextLiteral literal)
    {
        return text.size() == literal.size &&
               std::char_traits<char16_t>::compare(text.utf16(), literal.data, size_t(literal.size)) == 0;
    }
    friend bool operator==(const QString& text, TextLiteral literal) { return QStringView(text) == literal; }
};

constexpr TextLiteral operator""_lit(const char16_t* data, size_t size) { return {data, qsizetype(size)}; }

}  // namespace orin
