/*
 * Finds successive matches of several component patterns in one text. `RegexSearch` walks a single
 * expression; `MixedFlagAlternation` serves lists whose patterns differ in the unicode flag, which
 * one expression cannot mix, by searching each flag's group apart and merging the results. Each
 * `allMatches` call makes a cursor with its own copy of the text and its own position, but the
 * cursor refers back to the search object, which must outlive it.
 */
#include "rill_markdown/markdown_component/search_pattern.h"

namespace rill {

namespace {

class RegexCursor final : public MatchCursor {
public:
    RegexCursor(const support::Regex& regex, QString text) : _regex(regex), _text(std::move(text)) {}
    std::optional<support::RegexMatch> next() override
    {
        // A position equal to the length is still searched, since an empty match can lie at the
        // very end; one past it means finished.
        if (_at > _text.size())
            return std::nullopt;
        support::RegexMatch m = _regex.match(_text, _at);
        if (!m.hasMatch()) {
            _at = _text.size() + 1;
            return std::nullopt;
        }
        // An empty match has to move the position on by one, or the next call would find it again:
        // a match from 3 to 3 continues at 4.
        _at = m.end() == m.start() ? m.end() + 1 : m.end();
        return m;
    }

private:
    const support::Regex& _regex;
    QString _text;
    qsizetype _at = 0;
};

support::RegexOptions searchOptions(bool unicode, bool caseSensitive)
{
    support::RegexOptions o;
    o.multiline = true;
    o.dotAll = true;
    o.unicode = unicode;
    o.ignoreCase = !caseSensitive;
    return o;
}

} // namespace

std::unique_ptr<MatchCursor> RegexSearch::allMatches(const QString& text) const
{
    return std::make_unique<RegexCursor>(_regex, text);
}

std::optional<support::RegexMatch> RegexSearch::matchAsPrefix(const QString& text, qsizetype start) const
{
    support::RegexMatch m = _regex.matchAt(text, start);
    return m.hasMatch() ? std::optional(m) : std::nullopt;
}

MixedFlagAlternation::MixedFlagAlternation(const QList<ComponentPattern>& patterns, bool caseSensitive)
{
    // One expression per component, in list order, with the same shared flags as the groups below,
    // so that a group's find can be settled by component.
    for (const ComponentPattern& p : patterns)
        _components << support::Regex(p.pattern, searchOptions(p.options.unicode, caseSensitive));
    // Makes at most two groups, the patterns without unicode first. A flag no pattern uses gets no
    // group, as an empty alternation would match everywhere.
    for (const bool unicode : {false, true}) {
        QStringList joined;
        for (const ComponentPattern& p : patterns)
            if (p.options.unicode == unicode)
                joined << p.pattern;
        if (!joined.isEmpty())
            _groups << support::Regex(joined.join(u'|'), searchOptions(unicode, caseSensitive));
    }
}

// Each group keeps one pending match; the earliest pending start is settled by the
// per-component expressions in component order.
class MixedFlagCursor final : public MatchCursor {
public:
    MixedFlagCursor(const MixedFlagAlternation& owner, QString text)
        : _owner(owner), _text(std::move(text)), _pending(owner._groups.size()), _exhausted(owner._groups.size(), false)
    {
    }

    std::optional<support::RegexMatch> next() override
    {
        while (_at <= _text.size()) {
            std::optional<qsizetype> candidate;
            for (qsizetype g = 0; g < qsizetype(_pending.size()); ++g) {
                if (_exhausted[g])
                    continue;
                // A pending match that starts at or after the current position is still that
                // group's next one, so only a missing or overtaken match costs a new search.
                if (!_pending[g] || _pending[g]->start() < _at) {
                    support::RegexMatch m = _owner._groups[g].match(_text, _at);
                    if (m.hasMatch())
                        _pending[g] = m;
                    else
                        _exhausted[g] = true, _pending[g].reset();
                }
                if (!_exhausted[g] && (!candidate || _pending[g]->start() < *candidate))
                    candidate = _pending[g]->start();
            }
            if (!candidate)
                return std::nullopt;
            // The groups only tell where the next match starts. If both have one starting at 5,
            // the component that comes first in the list wins, whichever group it belongs to, and
            // its match also sets the end.
            if (std::optional<support::RegexMatch> m = _owner.matchAsPrefix(_text, *candidate)) {
                _at = m->end() == m->start() ? m->end() + 1 : m->end();
                return m;
            }
            // No component confirmed the start, so the search goes on one character later; this
            // keeps the loop moving.
            _at = *candidate + 1;
        }
        return std::nullopt;
    }

private:
    const MixedFlagAlternation& _owner;
    QString _text;
    std::vector<std::optional<support::RegexMatch>> _pending;
    std::vector<bool> _exhausted;
    qsizetype _at = 0;
};

std::unique_ptr<MatchCursor> MixedFlagAlternation::allMatches(const QString& text) const
{
    return std::make_unique<MixedFlagCursor>(*this, text);
}

// The first component that matches wins, even if a later one would match a longer stretch.
std::optional<support::RegexMatch> MixedFlagAlternation::matchAsPrefix(const QString& text, qsizetype start) const
{
    for (const support::Regex& regex : _components) {
        support::RegexMatch m = regex.matchAt(text, start);
        if (m.hasMatch())
            return m;
    }
    return std::nullopt;
}

} // namespace rill
