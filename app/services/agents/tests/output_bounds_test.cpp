// Agent output held to its caps: over-long lines and telemetry records are cut or skipped
// without being kept, and a shell command's output keeps only what the model is sent,
// giving the same result text as the whole output would.
#include "app/services/agents/koda_trace.h"
#include "app/services/agents/line_splitter.h"
#include "app/services/agents/shell_output.h"
#include "support/es_text.h"

#include <gtest/gtest.h>
#include <algorithm>

using namespace agents;

namespace {

// Feeds `bytes` in blocks of `block` bytes and collects every line, the most held meanwhile.
struct Split {
    QStringList lines;
    qsizetype mostHeld = 0;
    int replaced = 0;
};

Split split(const QByteArray& bytes, qsizetype max, qsizetype block)
{
    Utf8LineSplitter splitter(max);
    Split out;
    for (qsizetype at = 0; at < bytes.size(); at += block) {
        out.lines << splitter.add(bytes.mid(at, block));
        out.mostHeld = std::max(out.mostHeld, splitter.heldBytes());
    }
    out.lines << splitter.finish();
    out.replaced = splitter.replacedLines();
    return out;
}

} // namespace

TEST(Utf8LineSplitter, LongLinesAreCutAndTheirRestDropped)
{
    const QByteArray longLine(100, 'x');
    const QByteArray cyrillic = "a" + QByteArray("ж").repeated(20); // the 16th byte begins a letter
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"short lines pass", "a\r\nb\rc\n", {"a", "b", "c"}},
        {"long line then more", "{\"t\":1}\n" + longLine + "\nnext\r\n", {"{\"t\":1}", QString(16, 'x') + "…", "next"}},
        {"cut on a character boundary", cyrillic + "\nend", {"a" + QString("ж").repeated(7) + "…", "end"}},
        {"long line without an end", longLine, {QString(16, 'x') + "…"}},
        {"exactly at the cap", QByteArray(16, 'y') + "\n", {QString(16, 'y')}},
    };
    for (const Case& c : cases) {
        for (const qsizetype block : {qsizetype(1), qsizetype(7), qsizetype(4096)}) {
            const Split s = split(c.bytes, 16, block);
            EXPECT_EQ(s.lines, c.lines) << c.name << " in blocks of " << block;
            EXPECT_LE(s.mostHeld, 16 + block) << c.name;
            EXPECT_EQ(s.replaced, 0) << c.name;
        }
    }
}

// A sequence that is not UTF-8 becomes U+FFFD wherever it stands, also split across blocks,
// and the lines after it are read; the dropped rest of a cut line is not looked at.
TEST(Utf8LineSplitter, InvalidUtf8IsReplacedAndReadingGoesOn)
{
    const QString bad = QString(QChar(0xFFFD));
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
        int replaced;
    };
    const Case cases[] = {
        {"at the start", "\xff" "abc\nnext\n", {bad + "abc", "next"}, 1},
        {"in the middle", "ab\xc3(cd\r\nnext", {"ab" + bad + "(cd", "next"}, 1},
        {"at the end", "abc\xe2\x82\nok ж\n", {"abc" + bad + bad, "ok ж"}, 1}, // one per byte
        {"at the stream's end", "abc\n\xd0", {"abc", bad}, 1},
        {"in a cut line's head", "\xff" + QByteArray(40, 'x') + "\nnext\n", {bad + QString(15, 'x') + "…", "next"}, 1},
        {"in a cut line's rest", QByteArray(40, 'x') + "\xff\nnext\n", {QString(16, 'x') + "…", "next"}, 0},
    };
    for (const Case& c : cases) {
        for (const qsizetype block : {qsizetype(1), qsizetype(3), qsizetype(4096)}) {
            const Split s = split(c.bytes, 16, block);
            EXPECT_EQ(s.lines, c.lines) << c.name << " in blocks of " << block;
            EXPECT_EQ(s.replaced, c.replaced) << c.name << " in blocks of " << block;
        }
    }
}

TEST(JsonObjectSplitter, RecordOverTheCapIsSkippedAndTheNextFound)
{
    JsonObjectSplitter splitter(64);
    const QByteArray huge = R"({"attributes":{"event.name":"koda_cli.tool_call","pad":")" + QByteArray(1000, 'p') + "\"}}";
    const QByteArray next = R"({"attributes":{"event.name":"loop_detected"}})";
    std::vector<support::Json> found;
    qsizetype mostHeld = 0;
    const QByteArray stream = huge + "\n" + next;
    for (qsizetype at = 0; at < stream.size(); at += 10) {
        for (support::Json& v : splitter.add(stream.mid(at, 10)))
            found.push_back(std::move(v));
        mostHeld = std::max(mostHeld, splitter.heldBytes());
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["attributes"]["event.name"], "loop_detected");
    EXPECT_LE(mostHeld, 64);
}

TEST(ShellOutput, KeepsOnlyWhatTheModelIsSentAndGivesTheSameResult)
{
    constexpr qsizetype limit = 10;
    // The loop's cut of a result.
    auto sent = [](const QString& result) {
        return result.size() > limit ? result.left(limit) + kTruncatedMark : result;
    };
    const QByteArray cases[] = {
        "short\n",
        "   \n  padded start and a long tail of text\n",
        "exactly10!",
        "0123456789" + QByteArray(1000, ' ') + "\n",          // only white space after the cap
        "0123456789" + QByteArray(1000, ' ') + "x",           // text after white space after the cap
        QByteArray(5000, '\n') + "late text after many blank lines",
        "ünïcödé that is longer than ten characters",
        "",
    };
    for (const QByteArray& whole : cases) {
        for (const qsizetype block : {qsizetype(1), qsizetype(3), qsizetype(64)}) {
            ShellOutput output(limit);
            for (qsizetype at = 0; at < whole.size(); at += block)
                output.add(whole.mid(at, block));
            const QString text = QString::fromUtf8(whole);
            EXPECT_EQ(sent(output.trimmed()), sent(support::esTrim(text))) << whole.left(40).toStdString();
            EXPECT_EQ(sent(output.printed()), sent(text)) << whole.left(40).toStdString();
            EXPECT_LE(output.keptChars(), 2 * limit);
        }
    }
    // Bytes that are not UTF-8 become U+FFFD, as an agent's lines do; the rest is kept.
    ShellOutput bad(1000);
    bad.add("fine so far, and then ");
    bad.add("\xc3");
    bad.add("(");
    bad.add("\xe2\x82");
    bad.add("\xac \xff.");
    bad.finish();
    EXPECT_EQ(bad.printed(), QString::fromUtf8("fine so far, and then \xef\xbf\xbd(\xe2\x82\xac \xef\xbf\xbd."));
    // Output that ends inside a character ends in one U+FFFD.
    ShellOutput cutShort(1000);
    cutShort.add("ok \xd0");
    EXPECT_EQ(cutShort.printed(), "ok ");
    cutShort.finish();
    EXPECT_EQ(cutShort.printed(), QString::fromUtf8("ok \xef\xbf\xbd"));
}
