// The fast matcher and the regex adapter against V8 (Debian's node), on generated
// patterns of the fast subset and on fixed cases. A difference prints one line that
// can be pasted into a test.
#include "orin_highlight/src/engine/fast_match.h"
#include "orin_highlight/src/engine/first_chars.h"
#include "support/regex.h"
#include "testing/base/source_paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace orin::highlight;

namespace {

// One question put to the engines: does `pattern` match `subject` when the match has to begin at
// `at`, an offset in UTF-16 code units? An offset equal to the subject's length is allowed and
// asks about the end of the text.
struct Case {
    QString pattern;
    bool ignoreCase = false;
    QString subject;
    int at = 0;
};

// One engine's reply, compared member by member. The default state stands for a valid pattern that
// did not match, so an engine that finds no match has to leave `groups` empty to equal another
// that found none.
struct Answer {
    bool error = false;
    // 0 is a real, empty match at the start of the subject; -1 stands for no match.
    int end = -1;
    std::vector<std::pair<int, int>> groups; // -1,-1 when unset
    bool operator==(const Answer&) const = default;
};

// JSON text with every code unit above 126 escaped, so that lone surrogates survive.
QString jsonString(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\')
            out += u'\\' + QString(c);
        else if (u < 32 || u > 126)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

// A match that ends at 2 with one set and one unset group reads "2 0,1 -1,-1"; a plain failure
// reads "-1".
QString describe(const Answer& a)
{
    if (a.error)
        return QStringLiteral("error");
    QString s = QString::number(a.end);
    for (auto [b, e] : a.groups)
        s += QStringLiteral(" %1,%2").arg(b).arg(e);
    return s;
}

// The fields come in the order of an initializer of Case, as in the list of fixedCases().
QString pasteable(const Case& c)
{
    return QStringLiteral("{%1, %2, %3, %4}")
        .arg(jsonString(c.pattern), c.ignoreCase ? "true" : "false", jsonString(c.subject))
        .arg(c.at);
}

// Puts all cases to a single node process, one JSON object per line in and one per line out.
// Answers carry no case number, so they are matched to the cases by their order. An empty result
// means that node was not found, did not start or printed nothing.
std::vector<Answer> askV8(const std::vector<Case>& cases)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return {};
    QProcess p;
    p.start(node, {testing_support::testDataDir() + QStringLiteral("/v8_oracle.mjs")});
    if (!p.waitForStarted())
        return {};
    QByteArray in;
    for (const Case& c : cases)
        in += QStringLiteral("{\"p\":%1,\"i\":%2,\"s\":%3,\"at\":%4}\n")
                  .arg(jsonString(c.pattern), c.ignoreCase ? "true" : "false", jsonString(c.subject))
                  .arg(c.at)
                  .toUtf8();
    p.write(in);
    // The script sees the end of its input only once this channel is closed; the bytes queued by
    // write() are still sent first.
    p.closeWriteChannel();
    // There is no event loop here, so this wait also drives the pending writes and reads. Its
    // result is not looked at: a run cut short after some answers shows as a size mismatch in the
    // test.
    p.waitForFinished(120000);
    std::vector<Answer> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        // The newline after the last answer leaves an empty piece at the end of the split.
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        Answer a;
        a.error = o.contains(QStringLiteral("error"));
        // A missing or non-numeric "end" becomes -1, the value for no match, so an error reply
        // needs no end of its own.
        a.end = o.value(QStringLiteral("end")).toInt(-1);
        // A JSON null is a group that took no part in the match. It must stay distinct from an
        // empty group, which has two equal offsets such as 1,1.
        for (const QJsonValue& g : o.value(QStringLiteral("groups")).toArray())
            a.groups.push_back(g.isNull() ? std::pair{-1, -1}
                                          : std::pair{g.toArray()[0].toInt(), g.toArray()[1].toInt()});
        out.push_back(a);
    }
    return out;
}

// Asks support::Regex and turns its answer into the same form as V8's. Multiline is always on,
// because the cases expect "^" and "$" to hold at inner line breaks, as in "^" on "a\nb" at 2.
Answer askAdapter(const Case& c)
{
    support::RegexOptions o;
    o.multiline = true;
    o.ignoreCase = c.ignoreCase;
    const support::Regex re(c.pattern, o);
    Answer a;
    if (!re.isValid()) {
        a.error = true;
        return a;
    }
    const support::RegexMatch m = re.matchAt(c.subject, c.at);
    if (!m.hasMatch())
        return a;
    a.end = int(m.end());
    // Groups are numbered from 1, as number 0 is the whole match. Unset ones are still pushed, so
    // that a group's place in the list stays its number minus one.
    for (int g = 1; g <= re.captureCount(); ++g)
        a.groups.push_back(m.matched(g) ? std::pair{int(m.start(g)), int(m.end(g))} : std::pair{-1, -1});
    return a;
}

// Returns nullopt for a pattern outside the fast subset, which the caller skips rather than fails.
// `groupCount` comes from V8's answer, so on a match both lists have the same length.
std::optional<Answer> askFast(const Case& c, int groupCount)
{
    auto fp = FastPattern::compile(c.pattern, c.ignoreCase, true);
    if (!fp)
        return std::nullopt;
    Answer a;
    FastRun run;
    a.end = fp->matchAt(c.subject, c.at, run);
    // A failed match lists no groups, like the adapter's. `end` keeps the matcher's own negative
    // value, so that value has to be exactly -1 to equal V8's.
    if (a.end < 0) {
        a.groups.clear();
        return a;
    }
    for (int g = 1; g <= groupCount; ++g)
        a.groups.push_back({run.groupStart(g), run.groupEnd(g)});
    return a;
}

// Seeded patterns of the fast subset, and subjects over the characters where engines differ.
class Generator {
public:
    explicit Generator(unsigned seed) : _rng(seed) {}

    // The pattern is drawn first, then the flag, set in one case of four, then a subject of 0 to 8
    // code units.
    Case next()
    {
        Case c;
        c.pattern = alternation(0);
        c.ignoreCase = pick(4) == 0;
        const int length = pick(9);
        for (int i = 0; i < length; ++i)
            c.subject += QChar(kSubject[pick(int(std::size(kSubject)))]);
        // The "+ 1" lets the match start at the very end, where "$", "\\b" and empty branches can
        // still succeed.
        c.at = pick(length + 1);
        return c;
    }

private:
    // Holds the four line terminators of ECMAScript, accented letters in both cases, the Kelvin
    // sign and the long s, whose Unicode case folding leads to "k" and "s", a no-break space, a
    // byte order mark and a lone surrogate. "a" and "b" are listed twice to be drawn twice as
    // often, so that patterns match more often.
    static constexpr char16_t kSubject[] = {u'\n', u'\r', 0x2028, 0x2029, 0xE9, 0xC9, u'k', u'K', 0x212A, 0x17F,
                                            0xA0, 0xFEFF, 0xD800, u'{', u'}', u'-', u'a', u'b', u'a', u'b',
                                            u' ', u'1', u'_', u'x'};
    // Uniform over 0 to n - 1, so n must be at least 1. All choices share one random stream: an
    // added or removed call changes the cases that follow it for the same seed.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }

    // A further branch follows with a chance of one in four, and one in five of those is empty,
    // which gives patterns such as "a|". The depth is handed on unchanged, since only groups and
    // look-arounds nest.
    QString alternation(int depth)
    {
        QString s = sequence(depth);
        while (pick(4) == 0)
            s += u'|' + (pick(5) == 0 ? QString() : sequence(depth));
        return s;
    }
    QString sequence(int depth)
    {
        QString s;
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i)
            s += term(depth);
        return s;
    }
    // Anchors, word boundaries and look-arounds return without a quantifier. From depth 2 on, the
    // kinds for look-arounds and groups fall through to single(), which ends the recursion.
    QString term(int depth)
    {
        const int kind = pick(10);
        if (kind == 0)
            return pick(2) ? QStringLiteral("^") : QStringLiteral("$");
        if (kind == 1)
            return pick(2) ? QStringLiteral("\\b") : QStringLiteral("\\B");
        if (kind == 2 && depth < 2)
            return lookaround(depth);
        QString a = (kind == 3 && depth < 2) ? group(depth) : single();
        return a + quantifier();
    }
    QString quantifier()
    {
        // "{,2}" is literal text in ECMAScript, as the fixed case "a{,3}" also checks; a "?" added
        // to it makes the closing brace optional instead of making a loop lazy.
        static const char* const q[] = {"*", "+", "?", "{2}", "{1,}", "{0,2}", "{,2}"};
        if (pick(3) != 0)
            return {};
        // The 7 is the number of entries in `q` and has to change with it.
        QString s = QString::fromLatin1(q[pick(7)]);
        if (pick(3) == 0)
            s += u'?';
        return s;
    }
    QString group(int depth)
    {
        static const char* const open[] = {"(", "(?:", "(?<n%1>"};
        const int k = pick(3);
        QString o = QString::fromLatin1(open[k]);
        // A pattern may not use one group name twice, so the number grows with each named group
        // and is not reset between cases.
        if (k == 2)
            o = o.arg(++_names);
        return o + alternation(depth + 1) + u')';
    }
    // Half of the draws are look-behinds, a quarter each the two forms of look-ahead. A look-ahead
    // takes a full alternation as its body and may hold captures.
    QString lookaround(int depth)
    {
        switch (pick(4)) {
        case 0: return QStringLiteral("(?=") + alternation(depth + 1) + u')';
        case 1: return QStringLiteral("(?!") + alternation(depth + 1) + u')';
        default: {
            // Each top-level branch of a look-behind has one fixed length.
            QString body = fixed();
            while (pick(3) == 0)
                body += u'|' + fixed();
            return (pick(2) ? QStringLiteral("(?<=") : QStringLiteral("(?<!")) + body + u')';
        }
        }
    }
    // Up to two single-character items without a quantifier, so the length is known; n = 0 gives
    // an empty branch.
    QString fixed()
    {
        QString s;
        const int n = pick(3);
        for (int i = 0; i < n; ++i)
            s += single();
        return s;
    }
    // One item that takes one code unit. Neighbouring items can still join: "{", "1" and "}" in a
    // row read as a quantifier, and V8 rejects the pattern if nothing stands before it.
    QString single()
    {
        static const char* const atoms[] = {"a", "b", "k", "K", "s", "x", "-", "}", "{", " ", ".", "\\d", "\\w",
                                            "\\s", "\\D", "\\W", "\\S", "\\n", "\\r", "\\u2028", "\\x41", "\\.",
                                            "\\{", "\\-", "_", "1"};
        if (pick(4) == 0)
            return charClass();
        if (pick(12) == 0)
            return pick(2) ? QStringLiteral("\u00e9") : QStringLiteral("\u00c9");
        return QString::fromLatin1(atoms[pick(int(std::size(atoms)))]);
    }
    // With no items this gives "[]", which matches nothing in ECMAScript, or "[^]", which matches
    // any character. Items can join into a reversed range, as "x", "-", "a" do in "[x-a]"; V8
    // rejects it and the case counts as invalid.
    QString charClass()
    {
        static const char* const items[] = {"a", "b", "k", "K", "s", "x", "-", "a-z", "A-Z", "\\d", "\\w", "\\s",
                                            "\\W", "\\S", "\\D", "\\b", "\\n", "{", "}", "\\]", "\\-", "0-9",
                                            "\u00e9", "\\u2028", "\\d-z", "a-\\d"};
        QString s = QStringLiteral("[");
        if (pick(3) == 0)
            s += u'^';
        const int n = pick(4);
        // One item is not ASCII and takes several bytes in UTF-8, so fromLatin1() would split it
        // into several characters.
        for (int i = 0; i < n; ++i)
            s += QString::fromUtf8(items[pick(int(std::size(items)))]);
        return s + u']';
    }

    std::mt19937 _rng;
    int _names = 0;
};

// Whether the pattern has a group with an unbounded quantifier ("*", "+", "{n,}") whose
// body holds a capturing group.
bool capturesInUnboundedGroup(const QString& p)
{
    std::vector<std::pair<qsizetype, bool>> open; // "(" offsets, and whether a capture opened inside
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == u'\\') {
            // Steps over the escaped character, so that "\\(" and "\\[" open nothing.
            ++i;
        } else if (c == u'[') {
            // Skips the whole class, since parentheses in it are literal, and stops on its "]". An
            // escaped character in the class is stepped over, so "\\]" does not end it.
            for (++i; i < p.size() && p[i] != u']'; ++i)
                i += p[i] == u'\\';
        } else if (c == u'(') {
            // A "(" captures if no "?" follows, or if "?<" begins a name and not one of the
            // look-behinds "?<=" and "?<!".
            const bool capturing = !p.mid(i + 1).startsWith(u'?')
                || (p.mid(i + 1).startsWith(QStringLiteral("?<")) && !p.mid(i + 1).startsWith(QStringLiteral("?<="))
                    && !p.mid(i + 1).startsWith(QStringLiteral("?<!")));
            if (capturing) {
                // Marks the groups still open around this one. The new group is pushed afterwards
                // with false, so its own capture does not count as part of its body: "(a)+" gives
                // false, "(?:(a)|b)*" gives true.
                for (auto& o : open)
                    o.second = true;
            }
            open.emplace_back(i, false);
        } else if (c == u')' && !open.empty()) {
            const bool holdsCapture = open.back().second;
            open.pop_back();
            // Tried on the text right after the ")": "*", "+" and "{2,}" match, "?" and "{0,2}" do
            // not.
            static const QRegularExpression unbounded(QStringLiteral("\\A(?:[*+]|\\{\\d+,\\})"));
            if (holdsCapture && unbounded.match(p.mid(i + 1)).hasMatch())
                return true;
        }
    }
    return false;
}

// The one difference of `support::Regex` to V8 left: inside an unbounded PCRE2 loop a
// capture keeps its value from an earlier iteration that ECMAScript clears. Counted,
// not failed; any other difference fails.
bool adapterGap(const Case& c, const Answer& v8, const Answer& adapter)
{
    // Both engines must match with the same end and the same number of groups, so a wrong end is
    // never excused. The pattern decides, not which of the groups differs.
    return !v8.error && !adapter.error && v8.end >= 0 && v8.end == adapter.end
        && v8.groups.size() == adapter.groups.size() && capturesInUnboundedGroup(c.pattern);
}

std::vector<Case> fixedCases()
{
    // In "(?:(a)|b){2}" on "ab" the first iteration captures "a" and the second takes "b" with the
    // capture cleared, so the answer is end 2 with group 1 unset. In "(a|){2}b" the second
    // iteration is empty but still within the minimum, so the match goes on to "b".
    return {
        {"a|", false, "a", 0}, {"a|", false, "b", 0}, {"x(?:)", false, "x", 0}, {"(ab|cd)+", false, "abcdab", 0},
        {"(?:x)?", false, "y", 0}, {"(?<=ab|c)d", false, "abd", 2}, {"(?<=ab|c)d", false, "cd", 1},
        {"k", true, "K", 0}, {"k", true, "\u212a", 0}, {"s", true, "\u017f", 0}, {"[^a]", true, "A", 0},
        {"a{,3}", false, "a{,3}", 0}, {"x{2}", false, "xxx", 0}, {"x{2,}?", false, "xxxx", 0},
        {"[a-\\d]", false, "-", 0}, {"[\\b]", false, "\b", 0}, {"^", false, "a\nb", 2}, {"^", false, "a\rb", 2},
        {"^", false, "a\u2028b", 2}, {"^", false, "a\u2029b", 2}, {"$", false, "a\u2028", 1}, {"$", false, "a", 1},
        {"(a)?b", false, "b", 0}, {"(?:(a*))?b", false, "b", 0}, {"()?", false, "x", 0},
        {"(?:(a)|())?x", false, "x", 0}, {"^", false, "a\n", 2},         {"\\bfoo", false, "a foo", 2}, {"(?=[a-c])\\w+", false, "cab", 0}, {"[^x]", false, "\u00e9", 0},
        {"(a|ab)(c|bcd)(d*)", false, "abcd", 0}, {"\\w+?b", false, "aab", 0}, {"(?!a)\\w", false, "ab", 0},
        // Quantified groups: an empty iteration beyond the minimum fails, ...
        {"(?:|a)*", false, "a", 0}, {"(?:a|\\b)*", false, "a", 0}, {"(\\b| ){0,2}", false, " 1", 0},
        {"(?:(?=(a))|b)*", false, "ab", 0},
        // ... iterations within the minimum may match empty, ...
        {"(a|){2}b", false, "ab", 0}, {"(?:a|()){2,}x", false, "ax", 0}, {"(a*)+b", false, "b", 0},
        {"(?:a*?){2,3}?x", false, "aax", 0},
        // ... and each iteration of a bounded count starts with its captures unset.
        {"(?:(a)|b){2}", false, "ab", 0}, {"(?:(a)|b){1,3}", false, "abb", 0}, {"(?:(k)|s){0,3}?c", true, "KSc", 0},
        {"(?:(?:(a)|b){0,2}c){1,2}", false, "abcc", 0}, {"(?=(a|^-){0})", false, "zz", 0},
    };
}

} // namespace

TEST(FastMatchOracle, FastMatcherAndAdapterAnswerAsV8)
{
    std::vector<Case> cases = fixedCases();
    // A string literal cannot name a lone surrogate, so these subjects are built from code units.
    // The second one shows whether "[^a]" takes a surrogate pair as one unit or two.
    cases.push_back({".", false, QString(QChar(0xD800)), 0});
    cases.push_back({"[^a]", false, QString(QChar(0xD800)) + QChar(0xDC00), 0});
    // CF_ORACLE_SEED and CF_ORACLE_CASES vary the generated cases for longer local runs.
    Generator gen(qEnvironmentVariableIntValue("CF_ORACLE_SEED") ?: 20261215);
    // An unset or non-numeric variable reads as 0, and 0 selects the default. The total includes
    // the fixed cases.
    const size_t total = qEnvironmentVariableIntValue("CF_ORACLE_CASES") ?: 6000;
    while (cases.size() < total)
        cases.push_back(gen.next());
    const std::vector<Answer> v8 = askV8(cases);
    if (v8.empty())
        GTEST_SKIP() << "node is not installed";
    // The loop below pairs answers with cases by index, so a missing line would compare unrelated
    // ones.
    ASSERT_EQ(v8.size(), cases.size());

    int fastCompared = 0, adapterCompared = 0, invalid = 0, fastDiffs = 0, adapterDiffs = 0, dispatchFaults = 0;
    int gaps = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Answer& want = v8[i];
        // A pattern that V8 rejects is only counted; what the other engines make of it is not
        // compared.
        if (want.error) {
            ++invalid;
            continue;
        }
        const Answer adapter = askAdapter(c);
        ++adapterCompared;
        if (adapter != want) {
            if (adapterGap(c, want, adapter)) {
                // The counters keep running past the print limits, so the final totals are
                // complete while the log stays short.
                if (++gaps <= 5)
                    std::printf("adapter gap %s v8 %s adapter %s\n", qPrintable(pasteable(c)), qPrintable(describe(want)),
                                qPrintable(describe(adapter)));
            } else if (++adapterDiffs <= 20) {
                ADD_FAILURE() << "adapter " << pasteable(c).toStdString() << " v8 " << describe(want).toStdString()
                              << " adapter " << describe(adapter).toStdString();
            }
        }
        if (const auto fast = askFast(c, int(want.groups.size()))) {
            ++fastCompared;
            if (*fast != want && ++fastDiffs <= 20)
                ADD_FAILURE() << "fast " << pasteable(c).toStdString() << " v8 " << describe(want).toStdString()
                              << " fast " << describe(*fast).toStdString();
        }
        // Without captures the matcher accepts more patterns, such as "(?=(a))", so this runs even
        // when askFast() gave nothing. Only the end can be compared, and differences add to the
        // same counter.
        if (auto bare = FastPattern::compile(c.pattern, c.ignoreCase, false)) {
            FastRun run;
            const int end = bare->matchAt(c.subject, c.at, run);
            if (end != want.end && ++fastDiffs <= 20)
                ADD_FAILURE() << "fast without groups " << pasteable(c).toStdString() << " v8 "
                              << describe(want).toStdString() << " fast " << end;
        }
        // The first-character set may admit too much but must never rule out a place where a match
        // begins, so it is checked only where V8 found one.
        if (want.end >= 0) {
            const FirstChars fc = firstCharsOf(c.pattern, c.ignoreCase);
            const bool lineStart = c.at == 0
                || QStringLiteral("\n\r\u2028\u2029").contains(c.subject[c.at - 1]);
            if ((!fc.admits(c.subject, c.at) || (fc.lineStartOnly && !lineStart)) && ++dispatchFaults <= 20)
                ADD_FAILURE() << "dispatch " << pasteable(c).toStdString();
        }
    }
    // Keeps the comparison from passing because hardly any pattern compiled. The number of cases
    // therefore has to stay above this bound.
    EXPECT_GE(fastCompared, 5000);
    EXPECT_EQ(fastDiffs, 0);
    EXPECT_EQ(adapterDiffs, 0);
    EXPECT_EQ(dispatchFaults, 0);
    std::printf("%zu cases: %d compiled fast, %d through the adapter, %d rejected by V8; adapter gaps "
                "(captures cleared by an iteration of an unbounded loop): %d\n",
                cases.size(), fastCompared, adapterCompared, invalid, gaps);
}
