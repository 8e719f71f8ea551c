/*
 * Turns ECMAScript patterns into PCRE2 code and runs them on UTF-16 text. The constructor
 * translates and compiles a pattern and works out how its groups are numbered and named; `match`
 * and `matchAt` then go through `run`, which borrows per-thread scratch memory and turns PCRE2's
 * offsets into spans numbered as in the original pattern. `matchAll` and the replace functions are
 * built on `match`. While a `RegexWorkCounter` lives on the thread, `run` switches to a second
 * compiled copy of the pattern, cached for the whole process, whose callouts add to a thread-local
 * tally.
 */
#include "support/regex.h"
#include "support/regex_translate.h"

// Must stand before `pcre2.h`, which refuses to compile without it. Width 16 fits QString's units,
// so offsets from PCRE2 are QString indexes as they are.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace support {
namespace {

// `error` must not be null. The offset counts units of the translated pattern, which may differ
// from the position in the pattern as written.
void compileError(int code, PCRE2_SIZE offset, QString* error)
{
    PCRE2_UCHAR16 buffer[256];
    pcre2_get_error_message(code, buffer, 256);
    *error = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer))
        + QStringLiteral(" at offset ") + QString::number(offset);
}

// The callout that ends an iteration of a copied quantified group (regex_translate.h):
// the path fails when the iteration, whose start the hidden group named by the
// callout's text holds, consumed nothing.
int rejectEmptyIteration(pcre2_callout_block_16* block, void*)
{
    // The callout's text is the guard group's number in decimal, as the translator wrote it: "12"
    // gives 1, then 12.
    uint32_t group = 0;
    for (PCRE2_SIZE k = 0; k < block->callout_string_length; ++k)
        group = group * 10 + uint32_t(block->callout_string[k] - u'0');
    // Returning 1 makes PCRE2 backtrack here, 0 lets the path go on. The `capture_top` test keeps
    // a group that is not set yet from being read. With the guard at offset 5, a current position
    // of 5 fails the path and 6 passes.
    return group < block->capture_top && block->offset_vector[2 * group] == block->current_position ? 1 : 0;
}

// The work `RegexWorkCounter` counts on this thread, how many counters live, and where the
// last item of the current match attempt stood.
thread_local int64_t tWork = 0;
thread_local int tCounters = 0;
thread_local PCRE2_SIZE tAttempt = PCRE2_UNSET, tAt = 0;

// The callout of a pattern compiled to count: an item reached, which counts one and the
// code units the items since the last one moved over (one item may read a long run), or a
// copied group's check.
int countingCallout(pcre2_callout_block_16* block, void* data)
{
    // Automatic callouts carry the number 255 and no string; the translator's own checks carry a
    // string, which tells the two apart.
    if (block->callout_string == nullptr && block->callout_number == 255) {
        // A new start position resets `tAt`, so the step from one attempt to the next is not
        // counted as text moved over.
        if (block->start_match != tAttempt)
            tAttempt = tAt = block->start_match;
        const PCRE2_SIZE at = block->current_position;
        // Offsets are unsigned, so the smaller is taken from the larger. Going from 3 to 10 adds
        // 8, and backtracking from 10 to 4 adds 7.
        tWork += 1 + int64_t(at > tAt ? at - tAt : tAt - at);
        tAt = at;
        return 0;
    }
    return rejectEmptyIteration(block, data);
}

// Per-thread match data and JIT stack, reused by every match on the thread. Patterns
// with callouts get a context of their own: a callout function in the context slows
// every match down.
class MatchScratch {
public:
    static MatchScratch& local()
    {
        thread_local MatchScratch scratch;
        return scratch;
    }
    ~MatchScratch()
    {
        if (_data)
            pcre2_match_data_free_16(_data);
        pcre2_match_context_free_16(_context);
        pcre2_match_context_free_16(_calloutContext);
        if (_countingContext)
            pcre2_match_context_free_16(_countingContext);
        pcre2_jit_stack_free_16(_stack);
    }
    // `pairs` counts the whole match too. The block is replaced only when a pattern needs more
    // pairs than it has: 3 allocates 32, 40 then reallocates to 40, and a later 5 reuses those. A
    // pointer from an earlier call is dead after such growth.
    pcre2_match_data_16* data(int pairs)
    {
        if (pairs > _pairs) {
            if (_data)
                pcre2_match_data_free_16(_data);
            _pairs = std::max(pairs, 32);
            _data = pcre2_match_data_create_16(uint32_t(_pairs), nullptr);
        }
        return _data;
    }
    pcre2_match_context_16* context(bool callouts) const { return callouts ? _calloutContext : _context; }
    // Made on first use, since few threads ever count. It gets no JIT stack because counted
    // matches run in the interpreter.
    pcre2_match_context_16* countingContext()
    {
        if (!_countingContext) {
            _countingContext = pcre2_match_context_create_16(nullptr);
            pcre2_set_callout_16(_countingContext, countingCallout, nullptr);
        }
        return _countingContext;
    }

private:
    MatchScratch()
        : _context(pcre2_match_context_create_16(nullptr)), _calloutContext(pcre2_match_context_create_16(nullptr)),
          _stack(pcre2_jit_stack_create_16(32 * 1024, 1024 * 1024, nullptr))
    {
        // With a null callback PCRE2 takes the last argument as the stack itself. Both contexts
        // can share it because a thread runs one match at a time.
        pcre2_jit_stack_assign_16(_context, nullptr, _stack);
        pcre2_jit_stack_assign_16(_calloutContext, nullptr, _stack);
        pcre2_set_callout_16(_calloutContext, rejectEmptyIteration, nullptr);
    }
    pcre2_match_context_16* _context;
    pcre2_match_context_16* _calloutContext;
    pcre2_match_context_16* _countingContext = nullptr;
    pcre2_jit_stack_16* _stack;
    pcre2_match_data_16* _data = nullptr;
    int _pairs = 0;
};

// These codes mean that PCRE2 gave up, so whether a match exists is unknown; `run` must not report
// them as "no match".
bool isLimit(int rc)
{
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT
        || rc == PCRE2_ERROR_JIT_STACKLIMIT;
}

} // namespace

RegexLimitError::RegexLimitError(const QString& pattern)
    : std::runtime_error(QStringLiteral("regular expression /%1/ exceeded the match limit").arg(pattern).toStdString())
{
}

namespace {

// The constructor and `countedCode` both use these flags, so the counting copy matches as the
// original does. `dotAll` is missing because the translator writes it into the pattern, and
// `sticky` because it is applied per match.
uint32_t compileFlags(const RegexOptions& options)
{
    uint32_t flags = PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS;
    // The second flag lets subjects with lone surrogates be searched instead of failing with a UTF
    // error.
    if (options.unicode)
        flags |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (options.ignoreCase)
        flags |= options.unicode ? PCRE2_CASELESS : PCRE2_CASELESS | PCRE2_UCP;
    // Without `PCRE2_DOLLAR_ENDONLY`, `a$` would also match before a final line feed.
    if (options.multiline)
        flags |= PCRE2_MULTILINE;
    else
        flags |= PCRE2_DOLLAR_ENDONLY;
    return flags;
}

// Returns null on failure, with the code and offset filled in; otherwise the caller owns the
// result. The context matters only during compilation and can be freed at once.
pcre2_code_16* compileTranslated(const QString& translated, uint32_t flags, int* errorCode, PCRE2_SIZE* errorOffset)
{
    pcre2_compile_context_16* context = pcre2_compile_context_create_16(nullptr);
    pcre2_set_newline_16(context, PCRE2_NEWLINE_ANYCRLF);
    pcre2_code_16* code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(translated.utf16()),
                                           PCRE2_SIZE(translated.size()), flags, errorCode, errorOffset, context);
    pcre2_compile_context_free_16(context);
    return code;
}

// The counting copies of the patterns that ran under a counter, by the code they copy.
struct CountedCodes {
    std::mutex lock;
    struct Entry {
        // Weak, so the cache does not keep a pattern alive. It also shows when the key's address
        // belongs to a pattern that is gone and may have been reused.
        std::weak_ptr<void> original;
        std::shared_ptr<void> counted;
    };
    std::unordered_map<const void*, Entry> byCode;

    static CountedCodes& instance()
    {
        static auto* codes = new CountedCodes; // never destroyed: matches may run at exit
        return *codes;
    }
};

} // namespace

// `tWork` is never reset; a counter remembers where it began, which is what lets counters nest. It
// belongs to one thread and must be read and destroyed on the thread that made it.
RegexWorkCounter::RegexWorkCounter() : _start(tWork) { ++tCounters; }

RegexWorkCounter::~RegexWorkCounter() { --tCounters; }

int64_t RegexWorkCounter::count() const { return tWork - _start; }

// On failure `_code` stays empty and `_error` holds the reason; `run` then answers every call with
// an empty match.
Regex::Regex(const QString& pattern, RegexOptions options)
    : _pattern(pattern), _options(options)
{
    RegexTranslation translation = translateRegex(pattern, options);
    _error = translation.error;
    if (!_error.isEmpty())
        return;
    const uint32_t flags = compileFlags(options);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code_16* code = compileTranslated(translation.pattern, flags, &errorCode, &errorOffset);
    if (!code && errorCode == PCRE2_ERROR_PATTERN_TOO_LARGE && translation.groups) {
        // Copies of deeply nested counts outgrow PCRE2: it repeats the groups itself.
        code = compileTranslated(translation.plainPattern, flags, &errorCode, &errorOffset);
        // With the map gone, the code below takes group numbers straight from PCRE2, and
        // `countedCode` can tell that the plain pattern was compiled.
        translation.groups.reset();
    }
    if (!code) {
        compileError(errorCode, errorOffset, &_error);
        return;
    }
    // The result can be ignored: where no JIT code was made, `pcre2_match` uses the interpreter.
    pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
    _code = std::shared_ptr<void>(code, [](void* c) { pcre2_code_free_16(static_cast<pcre2_code_16*>(c)); });

    uint32_t count = 0;
    pcre2_pattern_info_16(code, PCRE2_INFO_CAPTURECOUNT, &count);
    // Sizes the match data, so it includes the hidden groups. `(a*)*` becomes
    // `(?:(?:()(a*)(?C"1"))*)`: two PCRE2 groups, while `_captureCount` is 1.
    _pcreGroups = int(count);
    if (translation.groups) {
        _groups = translation.groups;
        _callouts = _groups->callouts;
        _captureCount = int(_groups->roots.size());
        _names = std::make_shared<std::vector<std::pair<QString, int>>>(_groups->names);
        return;
    }
    _captureCount = int(count);
    uint32_t nameCount = 0, entrySize = 0;
    PCRE2_SPTR16 table = nullptr;
    pcre2_pattern_info_16(code, PCRE2_INFO_NAMECOUNT, &nameCount);
    auto names = std::make_shared<std::vector<std::pair<QString, int>>>();
    if (nameCount > 0) {
        pcre2_pattern_info_16(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
        pcre2_pattern_info_16(code, PCRE2_INFO_NAMETABLE, &table);
        for (uint32_t n = 0; n < nameCount; ++n) {
            // Each table entry is `entrySize` units long: the group number in the first, then the
            // name, ended by a zero.
            const PCRE2_SPTR16 entry = table + n * entrySize;
            names->emplace_back(QString::fromUtf16(reinterpret_cast<const char16_t*>(entry + 1)), int(entry[0]));
        }
    }
    _names = names;
}

// The names come in name order, not in the order of the groups: `(?<b>x)(?<a>y)` gives a, b.
QStringList Regex::groupNames() const
{
    QStringList out;
    if (_names) {
        for (const auto& [name, index] : *_names)
            out << name;
    }
    return out;
}

RegexMatch Regex::run(const QString& subject, qsizetype from, bool anchored, qsizetype end) const
{
    RegexMatch result;
    const qsizetype length = end < 0 ? subject.size() : std::min(end, subject.size());
    // `from` may equal the length, since an empty match can still succeed at the very end.
    if (!_code || from < 0 || from > length)
        return result;
    auto* code = static_cast<pcre2_code_16*>(_code.get());
    MatchScratch& scratch = MatchScratch::local();
    pcre2_match_data_16* data = scratch.data(_pcreGroups + 1);
    pcre2_match_context_16* context = scratch.context(_callouts);
    uint32_t how = anchored ? PCRE2_ANCHORED : 0;
    if (tCounters > 0) {
        code = static_cast<pcre2_code_16*>(countedCode());
        context = scratch.countingContext();
        // Needed even though the counting copy has no JIT code, as `countedCode` may hand back the
        // original, which can have some.
        how |= PCRE2_NO_JIT;
        // Otherwise a match starting at the same offset as the one before would measure its first
        // step from a stale `tAt`.
        tAttempt = PCRE2_UNSET;
    }
    // The whole subject goes in with `from` as an offset, so look-behinds and `\b` still see the
    // text before it.
    const int rc = pcre2_match_16(code, reinterpret_cast<PCRE2_SPTR16>(subject.utf16()), PCRE2_SIZE(length),
                                  PCRE2_SIZE(from), how, data, context);
    if (isLimit(rc))
        throw RegexLimitError(_pattern);
    // `rc` is one more than the highest group that took part. For `(a)|(b)` on "a" it is 2, so
    // group 2 gets -1,-1.
    if (rc > 0) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(data);
        result._subject = subject;
        result._names = _names;
        result._spans.reserve(_captureCount + 1);
        result._spans.emplace_back(qsizetype(ovector[0]), qsizetype(ovector[1]));
        for (int g = 1; g <= _captureCount; ++g) {
            if (_groups)
                result._spans.push_back(_groups->span(g, ovector, rc));
            else if (g < rc && ovector[2 * g] != PCRE2_UNSET)
                result._spans.emplace_back(qsizetype(ovector[2 * g]), qsizetype(ovector[2 * g + 1]));
            else
                result._spans.emplace_back(-1, -1);
        }
    }
    return result;
}

void* Regex::countedCode() const
{
    CountedCodes& codes = CountedCodes::instance();
    // Held through the compilation as well, so two threads cannot build or replace the same entry
    // at once. The returned pointer outlives the lock, because the entry is not replaced while
    // `_code` lives.
    const std::lock_guard<std::mutex> hold(codes.lock);
    CountedCodes::Entry& entry = codes.byCode[_code.get()];
    if (!entry.counted || entry.original.expired() || entry.original.lock() != _code) {
        // The translation this pattern compiled from: the copies of its groups unless
        // they outgrew PCRE2.
        const RegexTranslation translation = translateRegex(_pattern, _options);
        const QString& translated = translation.groups && !_groups ? translation.plainPattern : translation.pattern;
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        // `PCRE2_AUTO_CALLOUT` puts a callout before each item. Start optimisations are off
        // because they skip positions without running any item, which would leave that work
        // uncounted.
        pcre2_code_16* counted = compileTranslated(translated, compileFlags(_options) | PCRE2_AUTO_CALLOUT | PCRE2_NO_START_OPTIMIZE, &errorCode,
                                                   &errorOffset);
        if (!counted)
            return _code.get(); // counted as no work
        entry.original = _code;
        entry.counted = std::shared_ptr<void>(counted, [](void* c) { pcre2_code_free_16(static_cast<pcre2_code_16*>(c)); });
    }
    return entry.counted.get();
}

RegexMatch Regex::match(const QString& subject, qsizetype from, qsizetype end) const
{
    return run(subject, from, _options.sticky, end);
}

RegexMatch Regex::matchAt(const QString& subject, qsizetype at, qsizetype end) const
{
    return run(subject, at, true, end);
}

// Steps past an empty match, which would otherwise be found again forever. In unicode mode the
// step does not stop inside a surrogate pair: an empty match at 0 before such a pair gives 2, not
// 1. At the end of the subject the result is one past its size, which ends the loop in `matchAll`.
qsizetype Regex::nextSearchStart(const QString& subject, const RegexMatch& m) const
{
    qsizetype next = m.end();
    if (m.length() == 0) {
        ++next;
        if (_options.unicode && next < subject.size() && QChar::isLowSurrogate(subject[next].unicode())
            && QChar::isHighSurrogate(subject[next - 1].unicode()))
            ++next;
    }
    return next;
}

QList<RegexMatch> Regex::matchAll(const QString& subject) const
{
    QList<RegexMatch> out;
    qsizetype from = 0;
    // `<=` allows an empty match at the end: `x*` on "ab" matches at 0, 1 and 2.
    while (from <= subject.size()) {
        RegexMatch m = match(subject, from);
        if (!m.hasMatch())
            break;
        // Has to come before the push, which moves `m` away.
        from = nextSearchStart(subject, m);
        out.push_back(std::move(m));
    }
    return out;
}

// A `$` that starts no known form is copied as it is, and the text after it is read as ordinary
// characters.
QString Regex::expand(const RegexMatch& m, const QString& r) const
{
    QString out;
    for (qsizetype i = 0; i < r.size(); ++i) {
        const QChar c = r[i];
        if (c != u'$' || i + 1 >= r.size()) {
            out += c;
            continue;
        }
        const QChar n = r[i + 1];
        if (n == u'$') {
            out += u'$';
            ++i;
        } else if (n == u'&') {
            out += m.captured(0);
            ++i;
        } else if (n == u'`') {
            out += m.subject().left(m.start());
            ++i;
        } else if (n == u'\'') {
            out += m.subject().mid(m.end());
            ++i;
        } else if (n.isDigit()) {
            int group = n.digitValue();
            qsizetype used = 1;
            // The second digit counts only if such a group exists. With 3 groups `$12` is group 1
            // followed by "2"; with 12 groups it is group 12. `$01` is group 1.
            if (i + 2 < r.size() && r[i + 2].isDigit() && group * 10 + r[i + 2].digitValue() <= _captureCount) {
                group = group * 10 + r[i + 2].digitValue();
                used = 2;
            }
            if (group == 0 || group > _captureCount) {
                out += c;
                continue;
            }
            out += m.captured(group);
            i += used;
        } else if (n == u'<' && _names && !_names->empty()) {
            // Without named groups in the pattern, `$<` stays literal text. A name that is not
            // among them expands to nothing.
            const qsizetype close = r.indexOf(u'>', i + 2);
            if (close < 0) {
                out += c;
                continue;
            }
            out += m.captured(r.mid(i + 2, close - i - 2));
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

QString Regex::replaceAll(const QString& subject, const std::function<QString(const RegexMatch&)>& f) const
{
    QString out;
    qsizetype copied = 0;
    // All matches are found before `f` first runs, so `f` may use regular expressions itself
    // without disturbing the search.
    for (const RegexMatch& m : matchAll(subject)) {
        out += QStringView(subject).mid(copied, m.start() - copied);
        out += f(m);
        copied = m.end();
    }
    out += QStringView(subject).mid(copied);
    return out;
}

QString Regex::replaceAll(const QString& subject, const QString& replacement) const
{
    return replaceAll(subject, [&](const RegexMatch& m) { return expand(m, replacement); });
}

QString Regex::replaceFirst(const QString& subject, const QString& replacement) const
{
    const RegexMatch m = match(subject);
    if (!m.hasMatch())
        return subject;
    return subject.left(m.start()) + expand(m, replacement) + subject.mid(m.end());
}

// The other accessors rely on this check, so an unset or out-of-range group gives -1 for its ends,
// length 0 and a null string. To tell an unset group from one that matched empty, ask here.
bool RegexMatch::matched(int group) const
{
    return group >= 0 && group < int(_spans.size()) && _spans[group].first >= 0;
}

qsizetype RegexMatch::start(int group) const { return matched(group) ? _spans[group].first : -1; }

qsizetype RegexMatch::end(int group) const { return matched(group) ? _spans[group].second : -1; }

QString RegexMatch::captured(int group) const
{
    if (!matched(group))
        return QString();
    return _subject.mid(_spans[group].first, _spans[group].second - _spans[group].first);
}

int RegexMatch::groupIndex(const QString& name) const
{
    if (_names) {
        for (const auto& [n, index] : *_names) {
            if (n == name)
                return index;
        }
    }
    return -1;
}

// An unknown name becomes index -1, which `captured` answers with a null string.
QString RegexMatch::captured(const QString& name) const { return captured(groupIndex(name)); }

} // namespace support
