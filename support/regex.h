#pragma once
// Regular expressions with ECMAScript semantics, over PCRE2 (16-bit code units).
//
// Patterns are written as in ECMAScript; the differences to PCRE2 are translated:
// `\s` is ECMAScript's white space, `.` stops at every line terminator, `$` without
// the multiline flag matches only at the very end, back-references to groups that did
// not take part match empty, `[]` never matches and `[^]` matches anything. With the
// multiline flag `^` and `$` see all four line terminators (also U+2028 and U+2029, and
// `^` after a final line feed). Without the unicode flag a pattern runs on UTF-16 code
// units: `.` takes one unit, a lone surrogate is an ordinary unit, and case-insensitive
// matching folds as ECMAScript does (`k` is not U+212A, `s` is not U+017F). A hyphen
// beside a class escape (`[\d-z]`) is literal. A quantified group follows ECMAScript: an
// iteration beyond the minimum count may not match empty, and each iteration starts with
// its captures unset (for an unbounded count, a capture that the last iteration skipped
// may still hold its value from an earlier one, as in PCRE2).
//
// A match that runs into PCRE2's match, depth or stack limit (catastrophic backtracking)
// throws `RegexLimitError` instead of answering "no match".
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace support {

struct RegexGroupMap;

// Counts the work of every match on this thread while it lives (tests and fuzz targets):
// the pattern items PCRE2's interpreter passes, backtracking included, so a search that
// reads the same text again and again shows, as a count of positions does not. Matches
// meanwhile run without the JIT and stop at every item: many times slower. Counters nest;
// each counts from its own start.
class RegexWorkCounter {
public:
    RegexWorkCounter();
    ~RegexWorkCounter();
    RegexWorkCounter(const RegexWorkCounter&) = delete;
    RegexWorkCounter& operator=(const RegexWorkCounter&) = delete;
    int64_t count() const;

private:
    int64_t _start;
};

class RegexLimitError : public std::runtime_error {
public:
    explicit RegexLimitError(const QString& pattern);
};

struct RegexOptions {
    bool ignoreCase = false; // i
    bool multiline = false;  // m
    bool dotAll = false;     // s
    bool unicode = false;    // u
    bool sticky = false;     // y: a match must start exactly at the search offset
};

class RegexMatch {
public:
    bool hasMatch() const { return !_spans.empty(); }
    int groupCount() const { return int(_spans.size()) - 1; }
    bool matched(int group) const;
    qsizetype start(int group = 0) const;
    qsizetype end(int group = 0) const;
    qsizetype length(int group = 0) const { return end(group) - start(group); }
    QString captured(int group = 0) const;
    QString captured(const QString& name) const;
    int groupIndex(const QString& name) const;
    const QString& subject() const { return _subject; }

private:
    friend class Regex;
    QString _subject;
    std::vector<std::pair<qsizetype, qsizetype>> _spans; // -1,-1 when the group is unset
    std::shared_ptr<const std::vector<std::pair<QString, int>>> _names;
};

class Regex {
public:
    Regex() = default;
    explicit Regex(const QString& pattern, RegexOptions options = {});
    // Options from ECMAScript flag letters ("gimsuy"; g is ignored here).

    bool isValid() const { return bool(_code); }
    QString errorString() const { return _error; }
    const QString& pattern() const { return _pattern; }
    int captureCount() const { return _captureCount; }
    QStringList groupNames() const;

    // First match at or after `from` (exactly at `from` when sticky). With `end` at 0 or
    // more the subject is read as if it ended there (`$` matches there, look-aheads stop).
    RegexMatch match(const QString& subject, qsizetype from = 0, qsizetype end = -1) const;
    // A match that starts exactly at `at`, whatever the sticky option.
    RegexMatch matchAt(const QString& subject, qsizetype at, qsizetype end = -1) const;
    bool test(const QString& subject) const { return match(subject).hasMatch(); }
    QList<RegexMatch> matchAll(const QString& subject) const;

    // Replaces every match; `$&`, `$1`…`$99`, `$<name>`, `` $` ``, `$'` and `$$` as in ECMAScript.
    QString replaceAll(const QString& subject, const QString& replacement) const;
    QString replaceAll(const QString& subject, const std::function<QString(const RegexMatch&)>& f) const;
    QString replaceFirst(const QString& subject, const QString& replacement) const;

    // The PCRE2 pattern this ECMAScript pattern was translated to; `error` is set (and the
    // text is incomplete) when the pattern cannot be read.
    static QString translate(const QString& pattern, const RegexOptions& options, QString* error = nullptr);

private:
    RegexMatch run(const QString& subject, qsizetype from, bool anchored, qsizetype end = -1) const;
    // The pattern compiled to stop at every item, for `RegexWorkCounter`.
    void* countedCode() const;
    QString expand(const RegexMatch& m, const QString& replacement) const;
    qsizetype nextSearchStart(const QString& subject, const RegexMatch& m) const;

    QString _pattern;
    RegexOptions _options;
    std::shared_ptr<void> _code;
    std::shared_ptr<const std::vector<std::pair<QString, int>>> _names;
    std::shared_ptr<const RegexGroupMap> _groups; // when quantified groups were copied
    int _captureCount = 0;
    int _pcreGroups = 0;
    bool _callouts = false;
    QString _error;
};

} // namespace support
