/*
 * Checks link detection in plain text, from single candidates up to running text. Two tests hand
 * one candidate to `AutolinkMd` and look at the target, the label and the trailing part that comes
 * back. The scan test runs `autolinkPieces` over a text and prints its pieces through a local
 * helper, so an expected result reads as a list of plain texts and links in their order. The last
 * test covers the yes/no check `mayHoldLink`.
 */
#include "rill_markdown/brindle/autolink.h"
#include "rill_markdown/brindle/autolink_scan.h"

#include <gtest/gtest.h>

using namespace rill;

TEST(Autolink, BareCandidates)
{
    struct Case {
        const char* candidate;
        const char* url; // nullptr: no link
        const char* label;
        const char* trailing;
    };
    const Case cases[] = {
        {"www.example.com.", "http://www.example.com", "www.example.com", "."},
        {"http://e.com/a).", "http://e.com/a", "http://e.com/a", ")."},
        {"http://e.com/w_(x)", "http://e.com/w_(x)", "http://e.com/w_(x)", ""},
        {"http://e.com/a&amp;", "http://e.com/a", "http://e.com/a", "&amp;"},
        {"http://e.com/a;", "http://e.com/a;", "http://e.com/a;", ""},
        {"a@b.co", "mailto:a@b.co", "a@b.co", ""},
        {"localhost", nullptr, nullptr, nullptr},
        {"https://localhost", nullptr, nullptr, nullptr},
        {"https://example.com:8080/x", nullptr, nullptr, nullptr},
        {"http://10.0.0.1", "http://10.0.0.1", "http://10.0.0.1", ""},
        {"x_y.sub.example.com", "http://x_y.sub.example.com", "x_y.sub.example.com", ""},
        {"sub.ex_ample.com", nullptr, nullptr, nullptr},
        {"ftp://e.com", nullptr, nullptr, nullptr},
        {"example.com:80", nullptr, nullptr, nullptr},
        {"HTTPS://E.com", "HTTPS://E.com", "HTTPS://E.com", ""},
        {"mailto:x", "mailto:x", "mailto:x", ""},
        {"https://", nullptr, nullptr, nullptr},
        {"?!.,", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto link = AutolinkMd::parseBare(QString::fromUtf8(c.candidate));
        if (!c.url) {
            EXPECT_FALSE(link) << c.candidate;
            continue;
        }
        // A missing link must end the test here, since the next line dereferences the result.
        ASSERT_TRUE(link) << c.candidate;
        EXPECT_EQ(*link, (detail::Autolink{c.url, c.label, c.trailing})) << c.candidate;
    }
}

TEST(Autolink, AngleCandidates)
{
    EXPECT_EQ(AutolinkMd::parseAngle(u"<https://e.com/x>")->url, u"https://e.com/x");
    EXPECT_EQ(AutolinkMd::parseAngle(u"<a@b.com>")->url, u"mailto:a@b.com");
    EXPECT_EQ(AutolinkMd::parseAngle(u"<a:b>")->url, u"mailto:a:b"); // a one-letter scheme is too short
    // The label is the text between the brackets, without the "mailto:" the target gains.
    EXPECT_EQ(AutolinkMd::parseAngle(u"<a@b.com>")->label, u"a@b.com");
    EXPECT_FALSE(AutolinkMd::parseAngle(u"<>"));
    EXPECT_FALSE(AutolinkMd::parseAngle(u"<a@b.com"));
}

namespace {

// The pieces as "text|link:url" strings.
QStringList pieces(const QString& text)
{
    QStringList out;
    // A piece without a link carries only its range, so its text is cut from the input. Of a link
    // only the target is printed; its label goes unchecked here.
    for (const AutolinkPiece& p : autolinkPieces(text))
        out << (p.link ? QStringLiteral("link:") + p.link->url : text.mid(p.start, p.end - p.start));
    return out;
}

} // namespace

TEST(AutolinkScan, FindsAndSplits)
{
    struct Case {
        const char* text;
        QStringList expected;
    };
    const QString longScheme = QString(33, u'a');
    const Case cases[] = {
        {"see www.example.com.", {"see ", "link:http://www.example.com", "."}},
        {"a http://a.com b www.b.com c", {"a ", "link:http://a.com", " b ", "link:http://www.b.com", " c"}},
        {"no links here", {"no links here"}},
        {"xwww.e.com /www.e.com @www.e.com -www.e.com", {"xwww.e.com /www.e.com @www.e.com -www.e.com"}},
        {"(www.e.com) :www.e.com _www.e.com",
         {"(", "link:http://www.e.com", ") :", "link:http://www.e.com", " _", "link:http://www.e.com"}},
        {"write a@b or a@b.co.", {"write a@b or ", "link:mailto:a@b.co", "."}},
        {"https://example.com:8080/x", {"https://example.com:8080/x"}},
        {"<a@b-.com>", {"<a@b-.com>"}},
        {"<a@b.com> and <https://e.com>", {"link:mailto:a@b.com", " and ", "link:https://e.com"}},
        {"<https://e.com x>", {"<", "link:https://e.com", " x>"}}, // no angle link; the bare address is one
        {"MAILTO:X@Y.COM", {"link:MAILTO:X@Y.COM"}},
        {"mailto:x", {"link:mailto:x"}},
        {"snake_case_names", {"snake_case_names"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pieces(QString::fromUtf8(c.text)), c.expected) << c.text;
    // Pins the longest scheme: 33 letters leave the text alone, 32 make a link. A domain label of
    // 64 characters is refused too.
    EXPECT_EQ(pieces("<" + longScheme + ":x>"), QStringList{"<" + longScheme + ":x>"});
    EXPECT_EQ(pieces("<" + QString(32, u'a') + ":x>"), QStringList{"link:" + QString(32, u'a') + ":x"});
    EXPECT_EQ(pieces("<a@" + QString(64, u'b') + ".com>"), QStringList{"<a@" + QString(64, u'b') + ".com>"});
}

TEST(AutolinkScan, MayHoldLink)
{
    // A yes promises no link: "a@b" passes here, yet the scan leaves it as text. A "www" without
    // its dot is not enough.
    EXPECT_TRUE(mayHoldLink(u"a:b"));
    EXPECT_TRUE(mayHoldLink(u"WWW.x"));
    EXPECT_TRUE(mayHoldLink(u"a@b"));
    EXPECT_FALSE(mayHoldLink(u"plain www words"));
}
