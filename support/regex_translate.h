#pragma once
// The translation of an ECMAScript pattern to PCRE2 (internal to support::Regex).
//
// PCRE2 repeats a group otherwise than ECMAScript does: in ECMAScript an iteration
// beyond the minimum count that matches empty fails (and backtracking goes on), while
// iterations within the minimum may match empty; and each iteration starts with the
// captures of its body unset, also for back-references inside it. A quantified group
// where this matters (and any group counted {0}) is written out as copies of itself:
// the minimum count as plain copies, then optional copies nested in each other (or one
// PCRE2 loop for an unbounded count), each optional copy opening with a hidden empty
// capture that marks where it started and, when the body can match empty, ending in a
// callout that fails the iteration when it consumed nothing. The copies' captures get
// PCRE2 numbers of their own; `RegexGroupMap` reads a pattern group's span from the
// last copy that ran, and back-references read it through conditionals on the hidden
// captures. Inside a PCRE2 loop captures keep their values from earlier iterations, so
// for an unbounded count a capture that the last iteration skipped, or a back-reference
// to the loop's own capture, still answers as in PCRE2.
#include "support/regex.h"

#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace support {

// Where each group of the pattern reads its span from among the PCRE2 groups.
struct RegexGroupMap {
    // A node is either a leaf (`copies` empty: the span is PCRE2 group `group`, -1 for
    // none) or a choice of copies in iteration order, of which the last that ran wins:
    // a copy ran when its `guard` is -1 (a copy within the minimum count) or PCRE2
    // group `guard` is set.
    struct Node {
        int group = -1;
        int guard = -1;
        std::vector<int> copies;
    };
    std::vector<Node> nodes;
    std::vector<int> roots; // the node of pattern group g at index g - 1
    std::vector<std::pair<QString, int>> names;
    int pcreGroups = 0;
    bool callouts = false; // the pattern fails empty iterations through callouts

    // The span of pattern group g (1-based), from an ovector of `rc` set pairs.
    template <typename Offset>
    std::pair<qsizetype, qsizetype> span(int g, const Offset* ovector, int rc) const;
};

struct RegexTranslation {
    QString pattern;
    QString error;
    // Null when PCRE2's groups are the pattern's own.
    std::shared_ptr<const RegexGroupMap> groups;
    // With `groups`: the pattern without copies, PCRE2 repeating the groups itself (for
    // copies of nested counts that outgrow PCRE2's size limit).
    QString plainPattern;
};

RegexTranslation translateRegex(const QString& pattern, const RegexOptions& options);

template <typename Offset>
std::pair<qsizetype, qsizetype> RegexGroupMap::span(int g, const Offset* ovector, int rc) const
{
    const auto isSet = [&](int n) { return n >= 0 && n < rc && ovector[2 * n] != Offset(-1); };
    int node = roots[g - 1];
    while (!nodes[node].copies.empty()) {
        int chosen = -1;
        for (auto it = nodes[node].copies.rbegin(); it != nodes[node].copies.rend() && chosen < 0; ++it) {
            if (nodes[*it].guard < 0 || isSet(nodes[*it].guard))
                chosen = *it;
        }
        if (chosen < 0)
            return {-1, -1};
        node = chosen;
    }
    const int n = nodes[node].group;
    if (!isSet(n))
        return {-1, -1};
    return {qsizetype(ovector[2 * n]), qsizetype(ovector[2 * n + 1])};
}

} // namespace support
