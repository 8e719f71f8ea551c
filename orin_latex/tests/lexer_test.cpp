/*
 * Runs short LaTeX strings through Lexer and compares the resulting tokens by kind, text, span and
 * incomplete flag. Spans are half-open and count UTF-16 code units of the input, so a span can be
 * longer than the token's text. The table cases go through lex(), which flattens each token to one
 * string; the other tests look at tokens directly to check the end token, the cluster cap, the
 * sharing of name texts, and equality with hashing.
 */
#include "orin_latex/src/lexer/lexer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orin;

namespace {

// "kind text [start,end)" per token.
QStringList lex(const QString& text, bool paragraphs = false, bool doubled = false) {
    Lexer lexer(text, paragraphs, doubled);
    QStringList out;
    // The suffix appears only when the flag is set, so an expected string without it also asserts
    // that the token is complete. A space token prints as three blanks in a row: its own text
    // between the two separators.
    for (const Token& t : lexer.tokenize())
        out << QStringLiteral("%1 %2 [%3,%4)%5")
                   .arg(tokenKindName(t.kind), t.text)
                   .arg(t.span.start)
                   .arg(t.span.end)
                   .arg(t.incomplete ? QStringLiteral(" incomplete") : QString());
    return out;
}

}  // namespace

TEST(Lexer, EmptyInputGivesRepeatedEnd) {
    Lexer lexer("");
    EXPECT_TRUE(lexer.tokenize().isEmpty());
    // tokenize() has already run to the end, and asking twice shows that reading the end token
    // does not use it up.
    for (int i = 0; i < 2; ++i) {
        const Token t = lexer.next();
        EXPECT_TRUE(t.isEof());
        EXPECT_EQ(t.span, SourceSpan(0, 0));
        EXPECT_EQ(t.toString(), "<EOF>");
    }
}

TEST(Lexer, Cases) {
    struct Case {
        QString in;
        QStringList out;
        bool paragraphs = false;
        bool doubled = false;
    };
    // Whitespace after a control word is consumed but stays outside its span: in "\alpha  b" the
    // word ends at 6 and b starts at 8. A control space instead takes the whole run into its span,
    // [0,5). With paragraphs on, a blank line becomes \par, but not after a control word or when a
    // comment interrupts the run. With doubled on, two backslashes read as one, so six input units
    // give the five-unit text \frac.
    const Case cases[] = {
        {"x^2", {"character x [0,1)", "character ^ [1,2)", "character 2 [2,3)"}},
        {"\\frac{a}", {"controlWord \\frac [0,5)", "character { [5,6)", "character a [6,7)", "character } [7,8)"}},
        {"\\alpha  b", {"controlWord \\alpha [0,6)", "character b [8,9)"}},
        {"a  b", {"character a [0,1)", "space   [1,3)", "character b [3,4)"}},
        {"a\n\nb", {"character a [0,1)", "controlWord \\par [1,3)", "character b [3,4)"}, true},
        {"a\n\nb", {"character a [0,1)", "space   [1,3)", "character b [3,4)"}},
        {"a\n%c\n\nb", {"character a [0,1)", "space   [1,6)", "character b [6,7)"}, true},
        {"a%c\nb", {"character a [0,1)", "character b [4,5)"}},
        {"\\alpha\n\nb", {"controlWord \\alpha [0,6)", "character b [8,9)"}, true},
        {"\\,\\\\", {"controlSymbol \\, [0,2)", "controlSymbol \\\\ [2,4)"}},
        {"x\\", {"character x [0,1)", "controlWord \\ [1,2)"}},
        {"\\ \n  x", {"controlSymbol \\  [0,5)", "character x [5,6)"}},
        {"\\verb|a b|c", {"verb \\verb|a b| [0,10)", "character c [10,11)"}},
        {"\\verb*|x|", {"verb \\verb*|x| [0,9)"}},
        {"\\verb|ab", {"verb \\verb|ab [0,8) incomplete"}},
        {"\\verb", {"verb \\verb [0,5) incomplete"}},
        {"\\verbatim", {"controlWord \\verbatim [0,9)"}},
        {"\\\\frac", {"controlWord \\frac [0,6)"}, false, true},
        {"\\\\\\\\", {"controlSymbol \\\\ [0,4)"}, false, true},
        {"\\\\,", {"controlSymbol \\, [0,3)"}, false, true},
        {QStringLiteral("x\u0302y"), {QStringLiteral("character x\u0302 [0,2)"), "character y [2,3)"}},
        {QStringLiteral("a\u0301"), {QStringLiteral("character a\u0301 [0,2)")}},
        {QStringLiteral("\u0600$"), {QStringLiteral("character \u0600 [0,1)"), "character $ [1,2)"}},
        {QStringLiteral("\\\u00E9"), {QStringLiteral("controlSymbol \\\u00E9 [0,2)")}},
        {QString::fromUcs4(U"\U0001D400x"), {QString::fromUcs4(U"character \U0001D400 [0,2)"), "character x [2,3)"}},
        // Emoji ZWJ sequence: one cluster; a following ^ never joins it.
        {QString::fromUcs4(U"\U0001F469\u200D\U0001F4BB^"),
         {QString::fromUcs4(U"character \U0001F469\u200D\U0001F4BB [0,5)"), "character ^ [5,6)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lex(c.in, c.paragraphs, c.doubled), c.out) << c.in.toStdString();
}

TEST(Lexer, ClusterIsCappedAt64CodeUnits) {
    // The text has 71 code units, so 7 marks are left after the first token; how they are split is
    // left open, hence the lower bound on the count.
    const QString text = QStringLiteral("a") + QString(QChar(0x0301)).repeated(70);
    const TokenList tokens = Lexer(text).tokenize();
    ASSERT_GE(tokens.size(), 2);
    EXPECT_EQ(tokens[0].text.size(), 64);
    EXPECT_EQ(tokens[0].span, SourceSpan(0, 64));
}

// Names are shared between the tokens that read them up to a cap; past it (endless distinct
// names) and over the length limit each token keeps a text of its own, read alike.
TEST(Lexer, ControlWordNamesPastTheSharedOnesAreReadAlike) {
    QString text;
    QStringList names;
    for (int i = 0; i < 6000; ++i) {
        QString name = QStringLiteral("\\n");
        // Writes i in base 26 with the lowest digit first, so 27 gives "\nbb" and 0 gives just
        // "\n". The last letter is never 'a', which keeps all the names distinct.
        for (int k = i; k > 0; k /= 26) name += QChar(u'a' + k % 26);
        names << name;
        // The space ends the name and is swallowed with it, so it adds no token to the count
        // checked below.
        text += name + QLatin1Char(' ');
    }
    const QString longName = QStringLiteral("\\") + QString(40, QChar(u'z'));
    text += longName + longName;
    const TokenList first = Lexer(text).tokenize();
    const TokenList again = Lexer(text).tokenize();
    ASSERT_EQ(first.size(), names.size() + 2);
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(first[i].text, names[i]);
        EXPECT_EQ(again[i].text, names[i]);
    }
    EXPECT_EQ(first[names.size()].text, longName);
    EXPECT_EQ(first[names.size() + 1].span, SourceSpan(text.size() - longName.size(), text.size()));
}

// Names the lexer reads again share one text, which the name caches key on (read on a
// thread of its own: the names a thread shares are capped, and other tests read many).
TEST(Lexer, NamesReadAgainShareOneText) {
    TokenList tokens;
    // The join comes before any check, so the tokens are complete when read, and their texts must
    // outlive the thread that made them.
    std::thread([&] { tokens = Lexer("\\sharedName\\,\\sharedName x\\,").tokenize(); }).join();
    ASSERT_EQ(tokens.size(), 5);
    EXPECT_TRUE(tokens[0].text.isSharedWith(tokens[2].text));
    EXPECT_TRUE(tokens[1].text.isSharedWith(tokens[4].text));
    EXPECT_EQ(tokens[1].text, "\\,");
    EXPECT_EQ(tokens[1].kind, TokenKind::controlSymbol);
}

TEST(Token, EqualityIgnoresSpanAndFlags) {
    const Token read = Lexer("\\alpha").next();
    EXPECT_EQ(read.span, SourceSpan(0, 6));
    EXPECT_EQ(read, Token::controlWord("\\alpha").asNoexpand());
    // Equal tokens have to hash alike, or a hash lookup would miss a token that differs only in
    // its span or flags.
    EXPECT_EQ(qHash(read), qHash(Token::controlWord("\\alpha")));
    EXPECT_NE(Token::character("{"), Token(TokenKind::controlSymbol, "\\{"));
    EXPECT_EQ(toString(TokenKind::verb), "TokenKind.verb");
}
