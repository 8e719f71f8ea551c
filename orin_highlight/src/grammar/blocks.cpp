/*
 * Turns the fields of the rule macros into regular-expression text and wraps it in token or region
 * rules. Each `build` escapes literal delimiters with `lit` or `escapeClass`, while fields that
 * are patterns go in as they are. Delimited text becomes a region with a list of inner rules, and
 * regions that may contain themselves form a loop of references in which one link is unowned. The
 * Perl and Ruby macros share `pairedRegions`, and Ruby and Elixir share `selfInterpolation`.
 */
#include "orin_highlight/src/grammar/blocks.h"

namespace orin::highlight {
namespace {

// A backslash and whatever follows it, even a line break, which a plain dot would not take.
const QString kEscapeAny = QStringLiteral("\\\\[\\s\\S]");

Rules concat(Rules a, const Rules& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The inner rules are left for the caller to set, since the list of a self-nesting region can only
// be completed once the region exists. A scope of nullopt gives the region no name of its own.
std::shared_ptr<RegionRule> makeRegion(const QString& begin, const QString& end, Scope scope)
{
    RegionFields f;
    f.begin = begin;
    f.end = end;
    f.scope = std::move(scope);
    return std::make_shared<RegionRule>(std::move(f));
}

// A region from `open` to `close` whose rules are `inner` followed by the region itself.
// The list owns the region; the region refers back to the list without owning it.
RulesPtr selfNestingList(const QString& open, const QString& close, const Rules& inner)
{
    auto nest = makeRegion(open, close, std::nullopt);
    auto rules = std::make_shared<Rules>(inner);
    rules->push_back(nest);
    RulesPtr shared = rules;
    // An owning pointer here would close a cycle and neither object would ever be freed. Whoever
    // uses the region must therefore keep the list alive.
    nest->rules = unowned(shared);
    return shared;
}

// Both members are literal text, not patterns, so they go through `lit` before use.
struct Pair {
    QString open;
    QString close;
};
const Pair kBrackets[] = {{"(", ")"}, {"[", "]"}, {"{", "}"}, {"<", ">"}};

// Bracketed regions whose brackets nest, then regions between two equal delimiters.
Rules pairedRegions(const QString& lead, const QString& gap, const Rules& inner, const QStringList& delimiters,
                    const QString& suffix, const QString& scope)
{
    Rules out;
    for (const Pair& b : kBrackets) {
        auto r = makeRegion(lead + gap + lit(b.open), lit(b.close) + suffix, scope);
        // Only the outer region carries the lead, suffix and scope. In q{a{b}c} the nested region
        // takes {b}, so the first } does not end the literal. Each bracket kind nests only with
        // itself.
        r->rules = selfNestingList(lit(b.open), lit(b.close), inner);
        out.push_back(r);
    }
    // Equal delimiters cannot nest, so the inner rules are used alone. `gap` is not applied here:
    // with a gap of \s? a space may stand before a bracket but not before a slash.
    for (const QString& d : delimiters) {
        auto r = makeRegion(lead + lit(d), lit(d) + suffix, scope);
        r->rules = list(inner);
        out.push_back(r);
    }
    return out;
}

// Because the close is }, `Interpolation::build` also adds the region that balances braces inside.
RulePtr selfInterpolation()
{
    return interpolation({QStringLiteral("#{"), QStringLiteral("}"), {include(QStringLiteral("$self"))}});
}

} // namespace

QString lit(const QString& text)
{
    static const QString meta = QStringLiteral("\\^$.*+?()[]{}|");
    QString out;
    for (QChar c : text) {
        if (meta.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

QString escapeClass(const QString& text)
{
    // An unescaped hyphen between two characters would be read as a range, so +-* becomes +\-*.
    static const QString meta = QStringLiteral("\\][^-");
    QString out;
    for (QChar c : text) {
        if (meta.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

Rules LineComment::build() const
{
    // The lookbehind consumes nothing, so the white space stays outside the comment token. With
    // prefix # it accepts "a #b" and rejects "a#b".
    const QString lead = afterSpace ? QStringLiteral("(?<=^|\\s)") : QString();
    return {token(lead + lit(prefix) + QStringLiteral(".*$"), scope)};
}

Rules BlockComment::build() const
{
    if (!nested) {
        auto r = makeRegion(lit(open), lit(close), scope);
        r->rules = list(rules);
        return {r};
    }
    auto inner = makeRegion(lit(open), lit(close), std::nullopt);
    auto innerRules = std::make_shared<Rules>(rules);
    innerRules->push_back(unowned(std::shared_ptr<const Rule>(inner)));
    inner->rules = innerRules; // the region owns its list; the list refers back unowned
    auto outer = makeRegion(lit(open), lit(close), scope);
    outer->rules = list(concat(rules, {inner}));
    return {outer};
}

Rules QuotedString::build() const
{
    const QString q = lit(quote);
    // `doubled` wins over `longestClose` when both are set. With `doubled`, a quote followed by
    // another does not close. With `longestClose` and quote """, a run of four quotes closes on
    // its last three and the first stays content.
    QString end = q;
    if (doubled)
        end = q + QStringLiteral("(?!") + q + u')';
    else if (longestClose)
        end = q + QStringLiteral("(?!") + lit(quote.right(1)) + u')';
    // Ends an unclosed string at the line end instead of letting it run through the rest of the
    // text.
    if (!multiline)
        end += QStringLiteral("|$");
    Rules inner;
    // Takes both quotes as one token. Without it the second quote of 'it''s' would be seen on its
    // own, followed by s, and would close the string.
    if (doubled)
        inner.push_back(token(q + q, QStringLiteral("string.escape")));
    // The escaped character may be a line break; it is then consumed with the escape, so even a
    // single-line string goes on to the next line.
    if (escape)
        inner.push_back(token(lit(*escape) + QStringLiteral("[\\s\\S]"), QStringLiteral("string.escape")));
    auto r = makeRegion(prefix.value_or(QString()) + q, end, scope);
    r->rules = list(concat(inner, rules));
    return {r};
}

Rules Interpolation::build() const
{
    RulesPtr inner = list(rules);
    // Code inside the interpolation may have braces of its own. In #{ {1} } the extra region takes
    // {1}, so the interpolation ends at the second }. The list owns that region, which refers back
    // unowned.
    if (close == u"}") {
        auto braces = makeRegion(QStringLiteral("\\{"), QStringLiteral("\\}"), std::nullopt);
        auto withBraces = std::make_shared<Rules>(Rules{braces});
        withBraces->insert(withBraces->end(), rules.begin(), rules.end());
        inner = withBraces;
        braces->rules = unowned(inner);
    }
    auto r = makeRegion(lit(open), lit(close), QStringLiteral("interpolation"));
    r->rules = inner;
    return {r};
}

Rules Numbers::build() const
{
    // Matches a run of characters from `c`. With a separator, the run must begin and end with a
    // digit: for _ the whole of 1_000 matches, but a trailing _ is never part of the run.
    auto digits = [this](const QString& c) {
        if (!separator)
            return u'[' + c + QStringLiteral("]+");
        return u'[' + c + QStringLiteral("](?:[") + c + escapeClass(*separator) + QStringLiteral("]*[") + c
            + QStringLiteral("])?");
    };
    QStringList alternatives;
    if (hex)
        alternatives << QStringLiteral("0[xX]") + digits(QStringLiteral("0-9a-fA-F"));
    if (bin)
        alternatives << QStringLiteral("0[bB]") + digits(QStringLiteral("01"));
    if (oct)
        alternatives << QStringLiteral("0[oO]") + digits(QStringLiteral("0-7"));
    const QString d = digits(QStringLiteral("0-9"));
    // Digits with an optional fraction, or a fraction alone, then an optional exponent: 12, 1.5e-3
    // and .5 all match. A dot without digits after it is left out.
    alternatives << QStringLiteral("(?:") + d + QStringLiteral("(?:\\.") + d + QStringLiteral(")?|\\.") + d
            + QStringLiteral(")(?:[eE][+-]?") + d + QStringLiteral(")?");
    // Together with the lookahead at the end, this keeps numbers out of words: nothing matches in
    // x86, and 0x1F without `hex` gives no token rather than a lone 0.
    QString pattern = QStringLiteral("(?<![\\w$.])(?:") + alternatives.join(u'|') + u')';
    // The suffix is not made optional here, so a pattern for an optional suffix must itself match
    // the empty string.
    if (!suffix.isEmpty())
        pattern += QStringLiteral("(?:") + suffix + u')';
    pattern += QStringLiteral("(?![\\w$])");
    return {token(pattern, QStringLiteral("number"))};
}

Rules Operators::build() const
{
    // A run of operator characters becomes a single token, so += is one operator when both
    // characters are listed.
    return {token(u'[' + escapeClass(chars) + QStringLiteral("]+"), QStringLiteral("operator"))};
}

Rules Annotation::build() const
{
    return {token(lit(prefix) + QStringLiteral("[A-Za-z_][\\w.]*"), QStringLiteral("meta"))};
}

Rules Preprocessor::build() const
{
    // A name must follow the marker. The token ends before a line break, unless a backslash
    // precedes it: the second alternative takes both, so continued lines belong to the same
    // directive.
    return {token(QStringLiteral("^[ \\t]*") + lit(marker)
                      + QStringLiteral("[ \\t]*[A-Za-z_]\\w*(?:[^\\n\\\\]|\\\\[\\s\\S])*"),
                  QStringLiteral("meta"))};
}

namespace detail {

Rules Sigils::build() const
{
    struct Row {
        QString letters;
        bool interpolating;
        QString scope;
    };
    // The letter r has rows of its own because its scope is regexp, so the string rows leave it
    // out of their ranges. Lowercase letters interpolate and uppercase ones do not.
    const Row rows[] = {{"r", true, "regexp"},
                        {"R", false, "regexp"},
                        {"[a-qs-z]", true, "string"},
                        {"[A-QS-Z][A-Z]*", false, "string"}};
    const Pair delimiters[] = {{"(", ")"}, {"[", "]"}, {"{", "}"}, {"<", ">"},
                               {"/", "/"}, {"|", "|"}, {"\"", "\""}, {"'", "'"}};
    Rules out;
    for (const Row& row : rows) {
        Rules innerRules{token(kEscapeAny, QStringLiteral("string.escape"))};
        if (row.interpolating)
            innerRules.push_back(selfInterpolation());
        RulesPtr inner = list(innerRules);
        auto add = [&](const QString& begin, const QString& end) {
            auto r = makeRegion(QStringLiteral("~") + row.letters + begin, end + QStringLiteral("[a-zA-Z]*"),
                                row.scope);
            r->rules = inner;
            out.push_back(r);
        };
        // The triple quotes come before the single ones, as both begin patterns match at ~s""".
        // Taken as a single quote, the sigil would close at once as an empty string.
        for (const QString& triple : {QStringLiteral("\"\"\""), QStringLiteral("'''")})
            add(triple, triple);
        for (const Pair& d : delimiters)
            add(lit(d.open), lit(d.close));
    }
    return out;
}

Rules QuoteLike::build() const
{
    // The lookbehind keeps variables and method calls such as $q or ->s from being read as quote
    // operators.
    const QString lead = QStringLiteral("(?<![\\w$@%&>-])(?:") + operators + u')';
    Rules inner{token(kEscapeAny, QStringLiteral("string.escape"))};
    if (interpolate)
        inner.push_back(include(QStringLiteral("interpolated")));
    return pairedRegions(lead, QStringLiteral("\\s?"), inner, {"/", "|", "!", "#", ","}, suffix, scope);
}

Rules PercentLiteral::build() const
{
    // The percent sign must follow a line start, white space or one of the listed characters, so
    // x%w(a) is no literal. `letters` is inserted ungrouped; an alternation in it needs its own
    // group.
    const QString lead = QStringLiteral("(?<=^|[\\s(,=\\[{;|&!])%") + letters;
    Rules inner;
    if (interpolate) {
        inner.push_back(token(kEscapeAny, QStringLiteral("string.escape")));
        inner.push_back(selfInterpolation());
    } else {
        // Without interpolation only a backslash before a backslash or a listed delimiter is an
        // escape; \n stays ordinary text.
        inner.push_back(token(QStringLiteral("\\\\[\\\\()\\[\\]{}<>|!/]"), QStringLiteral("string.escape")));
    }
    return pairedRegions(lead, QString(), inner, {"|", "!", "/"}, suffix, scope);
}

} // namespace detail

// These builders only move the fields into the macro; no pattern text is put together until
// `build` runs.
RulePtr lineComment(LineCommentFields f) { return std::make_shared<LineComment>(std::move(f)); }
RulePtr blockComment(BlockCommentFields f) { return std::make_shared<BlockComment>(std::move(f)); }
RulePtr quotedString(QuotedStringFields f) { return std::make_shared<QuotedString>(std::move(f)); }
RulePtr interpolation(InterpolationFields f) { return std::make_shared<Interpolation>(std::move(f)); }
RulePtr numbers(NumbersFields f) { return std::make_shared<Numbers>(std::move(f)); }
RulePtr operators(OperatorsFields f) { return std::make_shared<Operators>(std::move(f)); }
RulePtr annotation(AnnotationFields f) { return std::make_shared<Annotation>(std::move(f)); }
RulePtr preprocessor(PreprocessorFields f) { return std::make_shared<Preprocessor>(std::move(f)); }

} // namespace orin::highlight
