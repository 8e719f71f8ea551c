/*
 * Turns a text into spans by walking the matches of one search built from the component list.
 * `generate` filters the list by scope, takes the search from a cache, and sends each match to
 * `matchedSpan` and each gap to `appendUnmatched`. Components call `generate` again for their
 * inner text, so a depth kept per thread bounds the recursion. The search runs with shared flags
 * and may find too much; the anchored patterns, with each component's own flags, then decide who
 * renders. A regex that hits its limit leads to plain text, not to an error.
 */
#include "rill_markdown/markdown_component/markdown_component.h"

#include "rill_markdown/brindle/inline_parser.h"
#include "rill_markdown/custom_views/hanging_item.h"
#include "rill_markdown/markdown_component/shrink_row.h"
#include "rill_markdown/shared_render.h"
#include "support/stack_guard.h"

#include <QHash>

namespace rill {

namespace detail {
namespace {
// Changed only through the `GenerateDepth` guard, which puts the former value back when it goes
// out of scope.
thread_local int depthNow = 0;
} // namespace
int generateDepth()
{
    return depthNow;
}
void GenerateDepth::set(int depth)
{
    depthNow = depth;
}
} // namespace detail

namespace {

constexpr int kCacheLimit = 64;

QHash<QString, std::shared_ptr<const SearchPattern>>& combinedCache()
{
    static QHash<QString, std::shared_ptr<const SearchPattern>> cache;
    return cache;
}

QHash<QString, support::Regex>& anchoredCache()
{
    static QHash<QString, support::Regex> cache;
    return cache;
}

// The record of a pattern's text and four flags as one key.
QString recordKey(const ComponentPattern& exp)
{
    // The flags stand at fixed places before the colon, so one pattern text under two sets of
    // flags gets two entries. Multiline off, dotAll on, case sensitive and no unicode gives
    // `0110:` and the pattern; the third digit is the inverse of `ignoreCase`.
    const support::RegexOptions& o = exp.options;
    return QString(QChar(u'0' + o.multiline)) + QChar(u'0' + o.dotAll) + QChar(u'0' + !o.ignoreCase) +
           QChar(u'0' + o.unicode) + u':' + exp.pattern;
}

template <typename Cache, typename Value>
void storeBounded(Cache& cache, const QString& key, Value value)
{
    // The check comes before the insertion, so a cache never exceeds the limit. Clearing may
    // happen in a nested `generate` while an outer one is still walking its matches; that works
    // because callers get a shared pointer or a copy, never a reference into the cache.
    if (cache.size() >= kCacheLimit)
        cache.clear();
    cache.insert(key, std::move(value));
}

// Keeps the list's order, which decides precedence both in the combined pattern and in
// `matchedSpan`.
ComponentList keptFor(const ComponentList& list, MarkdownScope scope)
{
    ComponentList kept;
    for (const MarkdownComponent* c : list)
        if (c->scopes().contains(scope))
            kept << c;
    return kept;
}

// The span of one matched stretch: the first component whose anchored pattern accepts it.
InlineSpanPtr matchedSpan(const LayoutContext& context, const ComponentList& kept, const QString& text,
                          const RillMarkdownConfig& config)
{
    // The accepting component need not be the one whose alternative found the stretch, and there
    // may be none. The test sees only the matched text, so a lookbehind at its start has nothing
    // to object to; the search has already checked it in place. A regex limit ends the loop and
    // leaves the stretch plain.
    try {
        for (const MarkdownComponent* c : kept)
            if (MarkdownComponent::_anchoredRegexFor(c->exp()).test(text))
                return c->span(context, text, config);
    } catch (const support::RegexLimitError&) {
    }
    return plainSpan(text, config);
}

void appendUnmatched(InlineSpans& out, const LayoutContext& context, const QString& text,
                     const RillMarkdownConfig& config, bool blockLevel)
{
    if (text.isEmpty())
        return;
    // The nested call runs while the caller's depth guard is alive, so a block-level text uses two
    // levels of the depth cap.
    if (blockLevel)
        out << MarkdownComponent::generate(context, text, config.copyWith(), false);
    else
        out << plainSpan(text, config);
}

} // namespace

// A kind that does not override this takes part in these four scopes; `generate` drops it in any
// other.
QSet<MarkdownScope> MarkdownComponent::scopes() const
{
    return {MarkdownScope::content, MarkdownScope::linkLabel, MarkdownScope::tableCell, MarkdownScope::heading};
}

InlineSpans MarkdownComponent::generate(const LayoutContext& context, const QString& text,
                                        const RillMarkdownConfig& config, bool blockLevel)
{
    if (text.isEmpty())
        return {};
    const ComponentList kept = keptFor(blockLevel ? globalComponents() : inlineComponents(), config.scope());
    // An empty list has to stop here: joining no patterns would give an empty expression, which
    // matches at every position.
    if (kept.isEmpty() || detail::generateDepth() >= kMaxInlineDepth || support::stackLow())
        return {plainSpan(text, config)};
    const detail::GenerateDepth deeper(detail::generateDepth() + 1);
    // Held for the whole walk, since the cursor refers to the search object and the cache may drop
    // its entry meanwhile.
    const std::shared_ptr<const SearchPattern> search = _combinedRegexFor(kept);
    InlineSpans out;
    // End of the last match, where the next gap starts. In `**a** b` the match covers 0 to 5, the
    // gap before it is empty, and the ` b` left over is added after the loop.
    qsizetype done = 0;
    try {
        const std::unique_ptr<MatchCursor> matches = search->allMatches(text);
        while (std::optional<support::RegexMatch> m = matches->next()) {
            appendUnmatched(out, context, text.mid(done, m->start() - done), config, blockLevel);
            out << matchedSpan(context, kept, m->captured(), config);
            done = m->end();
        }
    } catch (const support::RegexLimitError&) {
        out << plainSpan(text.mid(done), config); // the search gave up: the rest stays plain
        return out;
    }
    appendUnmatched(out, context, text.mid(done), config, blockLevel);
    return out;
}

std::shared_ptr<const SearchPattern> MarkdownComponent::_combinedRegexFor(const ComponentList& components)
{
    // One component that ignores case makes the whole search do so. `<U>a</U>` is then found
    // through the underline alternative, but that kind's case-sensitive anchored pattern refuses
    // it and it stays plain.
    bool caseSensitive = true;
    bool anyUnicode = false;
    QList<ComponentPattern> patterns;
    for (const MarkdownComponent* c : components) {
        patterns << c->exp();
        caseSensitive = caseSensitive && patterns.last().caseSensitive();
        anyUnicode = anyUnicode || patterns.last().options.unicode;
    }
    QString key;
    if (!anyUnicode) {
        QStringList texts;
        for (const ComponentPattern& p : patterns)
            texts << p.pattern;
        key = (caseSensitive ? QString() : QStringLiteral("i:")) + texts.join(u'|');
    } else {
        // With unicode patterns in the list, each one's flag is part of the key, and a null
        // character separates the pieces.
        QStringList pieces;
        for (const ComponentPattern& p : patterns)
            pieces << (p.options.unicode ? QStringLiteral("true") : QStringLiteral("false")) + p.pattern;
        key = QStringLiteral("u:") + (caseSensitive ? QString() : QStringLiteral("i")) + u':' + pieces.join(QChar(0));
    }
    QHash<QString, std::shared_ptr<const SearchPattern>>& cache = combinedCache();
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    std::shared_ptr<const SearchPattern> built;
    if (anyUnicode) {
        built = std::make_shared<const MixedFlagAlternation>(patterns, caseSensitive);
    } else {
        // `^`, `$` and `.` work across lines for every alternative here, whatever the component
        // asked for; its own flags come back in `_anchoredRegexFor`.
        support::RegexOptions o;
        o.multiline = true;
        o.dotAll = true;
        o.ignoreCase = !caseSensitive;
        // Without unicode patterns the key doubles as the expression; only the two characters of
        // `i:` have to come off.
        built = std::make_shared<const RegexSearch>(support::Regex(key.mid(caseSensitive ? 0 : 2), o));
    }
    storeBounded(cache, key, built);
    return built;
}

support::Regex MarkdownComponent::_anchoredRegexFor(const ComponentPattern& exp)
{
    const QString key = recordKey(exp);
    QHash<QString, support::Regex>& cache = anchoredCache();
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // The group is needed for patterns with a top-level `|`, such as the autolinks: without it `^`
    // would bind only the first alternative and `$` only the last.
    support::Regex regex(QStringLiteral("^(?:") + exp.pattern + QStringLiteral(")$"), exp.options);
    storeBounded(cache, key, regex);
    return regex;
}

int MarkdownComponent::combinedCacheSize()
{
    return int(combinedCache().size());
}

int MarkdownComponent::anchoredCacheSize()
{
    return int(anchoredCache().size());
}

const support::Regex& compiledPattern(const ComponentPattern& exp)
{
    static QHash<QString, support::Regex> compiled;
    const QString key = recordKey(exp);
    auto it = compiled.find(key);
    if (it == compiled.end())
        it = compiled.insert(key, support::Regex(exp.pattern, exp.options));
    return *it;
}

ComponentPattern BlockMd::exp() const
{
    support::RegexOptions o;
    o.multiline = true;
    o.dotAll = true;
    // `expString` goes in without a group around it, so an alternation inside it must bring its
    // own parentheses.
    return {QStringLiteral("^\\ *?") + expString() + u'$', o};
}

InlineSpanPtr BlockMd::span(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    static const support::Regex spaces(QStringLiteral("^(?<spaces>\\ \\ +).*"));
    const support::RegexMatch lead = spaces.match(text);
    // Fewer than two leading spaces count as 0 and add no list item. From two on the count is
    // passed on, but capped: three spaces give 3 and seven give 4.
    const qsizetype count = lead.hasMatch() ? lead.length(lead.groupIndex(QStringLiteral("spaces"))) : 0;
    BoxPtr element = build(context, text, config);
    if (count > 0)
        element = unorderedListView(false, 4, double(std::min<qsizetype>(count, 4)), 12, std::nullopt, element);
    return scaledViewSpan(std::make_shared<ShrinkRowBox>(element), PlaceholderAlignment::baseline);
}

InlineSpanPtr plainSpan(const QString& text, const RillMarkdownConfig& config)
{
    return textSpan(text, config.style());
}

InlineSpanPtr holdingSpans(InlineSpans children, std::optional<TextStyle> style)
{
    return std::make_shared<const TextSpan>(std::nullopt, std::move(style), std::move(children));
}

} // namespace rill
