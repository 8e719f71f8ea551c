#pragma once
// The search pattern of a component list: one regular expression over all the components'
// patterns, or, when their Unicode flags differ, a `MixedFlagAlternation` that searches
// with one expression per flag value and settles each match per component.
#include "support/regex.h"

#include <memory>
#include <optional>

namespace rill {

// One component pattern: its text and its flags.
struct ComponentPattern {
    QString pattern;
    support::RegexOptions options;
    bool caseSensitive() const { return !options.ignoreCase; }
};

// The successive matches of a pattern in one text, each found when asked for.
class MatchCursor {
public:
    virtual ~MatchCursor() = default;
    // The next match; none at the end. Throws `support::RegexLimitError`.
    virtual std::optional<support::RegexMatch> next() = 0;
};

class SearchPattern {
public:
    virtual ~SearchPattern() = default;
    virtual std::unique_ptr<MatchCursor> allMatches(const QString& text) const = 0;
    virtual std::optional<support::RegexMatch> matchAsPrefix(const QString& text, qsizetype start = 0) const = 0;
};

// A single expression; after an empty match the search goes on one character further.
class RegexSearch final : public SearchPattern {
public:
    explicit RegexSearch(support::Regex regex) : _regex(std::move(regex)) {}
    const support::Regex& regex() const { return _regex; }
    std::unique_ptr<MatchCursor> allMatches(const QString& text) const override;
    std::optional<support::RegexMatch> matchAsPrefix(const QString& text, qsizetype start = 0) const override;

private:
    support::Regex _regex;
};

class MixedFlagAlternation final : public SearchPattern {
public:
    MixedFlagAlternation(const QList<ComponentPattern>& patterns, bool caseSensitive);
    std::unique_ptr<MatchCursor> allMatches(const QString& text) const override;
    std::optional<support::RegexMatch> matchAsPrefix(const QString& text, qsizetype start = 0) const override;
    int groupCount() const { return int(_groups.size()); }

private:
    friend class MixedFlagCursor;
    QList<support::Regex> _components; // one per component, in order
    QList<support::Regex> _groups;     // one per Unicode flag value present, off first
};

} // namespace rill
