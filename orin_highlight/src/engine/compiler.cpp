/*
 * Turns a grammar's rules into states to match text with. A state flattens its rule list into
 * ordered alternatives, joins their patterns into one expression and, where possible, adds a table
 * that narrows the candidates by first character. root() gives the starting state, and a region's
 * state is compiled when first asked for, which is what lets grammars contain themselves. Region
 * states and keyword tables are cached in the compiled grammar under the addresses of their rules,
 * so those rules must stay alive and unchanged. stateFor() and dynamicState() hold a shared lock
 * while they compile.
 */
#include "orin_highlight/src/engine/compiler.h"

#include "orin_highlight/src/engine/fast_match.h"
#include "orin_highlight/src/engine/regex_util.h"
#include "orin_highlight/src/grammar/blocks.h"

#include <algorithm>

namespace orin::highlight {

// _what comes from toString(), which reads the two members and not the moved-from parameters, so
// both members must be declared before it.
GrammarException::GrammarException(QString grammar, QString message)
    : grammar(std::move(grammar)), message(std::move(message)), _what(toString().toUtf8())
{
}

QString GrammarException::toString() const
{
    return QStringLiteral("GrammarException(") + grammar + QStringLiteral("): ") + message;
}

// Mixes in one UTF-16 unit at a time, not bytes. With foldAscii, "IF" and "if" hash alike, since
// 'A' to 'Z' move up by 32; other letters are left as they are.
uint32_t fnv1a(QStringView text, bool foldAscii)
{
    uint32_t h = 2166136261u;
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (foldAscii && u >= u'A' && u <= u'Z')
            u += 32;
        h ^= u;
        h *= 16777619u;
    }
    return h;
}

// Returns null for a word that isn't a keyword, else a pointer into the table. Words with equal
// hashes share a bucket, so the text is compared too. Just the text side is folded: the stored
// words were lowered when the table was built.
const QString* CompiledKeywords::scopeOf(QStringView text, int start, int end) const
{
    const QStringView word = text.mid(start, end - start);
    const auto bucket = buckets.find(fnv1a(word, caseInsensitive));
    if (bucket == buckets.end())
        return nullptr;
    for (const auto& [w, scope] : bucket->second) {
        if (w.size() != word.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < word.size() && same; ++i) {
            char16_t u = word[i].unicode();
            if (caseInsensitive && u >= u'A' && u <= u'Z')
                u += 32;
            same = u == w[i].unicode();
        }
        if (same)
            return &scope;
    }
    return nullptr;
}

// ---- alternatives ----

bool Alternative::needsCaptures() const
{
    switch (kind) {
    case AlternativeKind::token: return !token->captures.empty();
    case AlternativeKind::end: return !region->endCaptures.empty();
    case AlternativeKind::region:
        return !region->beginCaptures.empty() || region->embedGroup || region->endRefersToBegin;
    case AlternativeKind::keyword: return false;
    }
    return false;
}

// Compiled from the pattern as written, so its groups count from 1, unlike those in the state's
// joined expression.
const support::Regex& Alternative::alone() const
{
    return _alone.get([this] { return grammar->regExp(pattern); });
}

// Null when the pattern has no fast form, which Dispatch::build() checks for.
const FastPattern* Alternative::fast() const
{
    return _fast
        .get([this] {
            return std::unique_ptr<const FastPattern>(
                FastPattern::compile(pattern, grammar->grammar.caseInsensitive, needsCaptures()));
        })
        .get();
}

// Resolved on first use, not while the outer state is compiled: a brace block that contains brace
// blocks would otherwise never finish compiling.
const CompiledState& Alternative::inner() const
{
    return *_inner.get([this] { return &grammar->stateFor(*region, region->embed); });
}

std::optional<Dispatch> Dispatch::build(const std::vector<std::unique_ptr<Alternative>>& alternatives,
                                        bool caseInsensitive)
{
    if (alternatives.empty())
        return std::nullopt;
    std::vector<FirstChars> firsts;
    // One alternative that can start with more than 95 of the 128 ASCII characters, isn't tied to
    // a line start and has no fast form rules out the table for the whole state, as it would be a
    // candidate almost everywhere.
    for (const auto& a : alternatives) {
        firsts.push_back(firstCharsOf(a->pattern, caseInsensitive));
        if (!firsts.back().lineStartOnly && firsts.back().asciiCount() > 95 && !a->fast())
            return std::nullopt;
    }
    Dispatch d;
    for (size_t i = 0; i < alternatives.size(); ++i) {
        const Alternative* a = alternatives[i].get();
        const FirstChars& f = firsts[i];
        // Lists keep the order of the alternatives, so precedence is the same as in the joined
        // expression. The line-start lists also hold the ordinary alternatives, so one list is
        // enough at any position.
        for (int c = 0; c < 128; ++c)
            if (f.has(c)) {
                d.asciiAtLineStart[size_t(c)].push_back(a);
                if (!f.lineStartOnly)
                    d.ascii[size_t(c)].push_back(a);
            }
        if (f.nonAscii) {
            d.nonAsciiAtLineStart.push_back(a);
            if (!f.lineStartOnly)
                d.nonAscii.push_back(a);
        }
        if (f.atEnd)
            d.atEnd.push_back(a);
    }
    return d;
}

const Alternative& CompiledState::matched(const support::RegexMatch& m, QStringView text, LastMatched& last) const
{
    // last remembers, for each first character, which alternative matched before; slot 128 stands
    // for non-ASCII characters and the end of the text, so 129 slots are needed. One outer group
    // at most takes part in a match, so a remembered guess that fits is the answer. The entries
    // must be valid indexes into this state.
    const qsizetype start = m.start();
    const int c = start < text.size() && text[start].unicode() <= 127 ? text[start].unicode() : 128;
    const Alternative& tried = *alternatives[size_t(last[size_t(c)])];
    if (m.matched(tried.groupIndex))
        return tried;
    for (size_t i = 0; i < alternatives.size(); ++i)
        if (m.matched(alternatives[i]->groupIndex)) {
            last[size_t(c)] = int16_t(i);
            return *alternatives[i];
        }
    throw StateError(QStringLiteral("match did not come from any alternative"));
}

// ---- compiled grammar ----

CompiledGrammar& CompiledGrammar::of(const Grammar& grammar)
{
    return *grammar.compiled.get([&] { return std::make_shared<CompiledGrammar>(grammar); });
}

support::Regex CompiledGrammar::regExp(const QString& pattern) const
{
    return grammarRegex(pattern, grammar.caseInsensitive);
}

// Checks each pattern by itself, so the error can name the faulty one instead of the long joined
// expression.
int CompiledGrammar::countGroupsChecked(const QString& pattern) const
{
    QString error;
    const std::optional<int> n = countGroups(pattern, grammar.caseInsensitive, &error);
    if (!n)
        throw GrammarException(grammar.name,
                               QStringLiteral("invalid pattern /") + pattern + QStringLiteral("/: ") + error);
    return *n;
}

const CompiledState& CompiledGrammar::root()
{
    return *_root.get([this] { return compileState(grammar.rules ? *grammar.rules : Rules{}, nullptr, std::nullopt, false); });
}

const CompiledState& CompiledGrammar::stateFor(const RegionRule& region, const GrammarPtr& embedded)
{
    const std::lock_guard lock(madeOnceLock());
    if (!embedded) {
        auto it = _regionStates.find(&region);
        if (it == _regionStates.end()) {
            auto state = compileState(region.rules ? *region.rules : Rules{}, &region, std::nullopt, false);
            it = _regionStates.emplace(&region, std::move(state)).first;
        }
        return *it->second;
    }
    // Kept here, with the region, so that the cache dies with the grammar that holds the
    // region; the embedded grammar compiles it with its own includes and flags.
    const EmbedKey key{&region, embedded.get()};
    // The entry also holds the embedded grammar, which keeps its address from being reused by
    // another grammar while it serves as a key.
    auto it = _embedStates.find(key);
    if (it == _embedStates.end()) {
        CompiledGrammar& e = of(*embedded);
        auto state = e.compileState(embedded->rules ? *embedded->rules : Rules{}, &region, std::nullopt, true);
        it = _embedStates.emplace(key, EmbedEntry{embedded, std::move(state)}).first;
    }
    return *it->second.state;
}

std::unique_ptr<const CompiledState> CompiledGrammar::dynamicState(const RegionRule& region,
                                                                   const GrammarPtr& embedded, const QString& end)
{
    // The result is not cached and belongs to the caller, because end depends on the text that
    // opened the region, such as a heredoc's label.
    const std::lock_guard lock(madeOnceLock());
    if (!embedded)
        return compileState(region.rules ? *region.rules : Rules{}, &region, end, false);
    return of(*embedded).compileState(embedded->rules ? *embedded->rules : Rules{}, &region, end, true);
}

qint64 CompiledGrammar::bytesOf(const CompiledState& state)
{
    // An estimate. The 10 bytes a pattern unit are 2 for the UTF-16 text and 4 for each of the two
    // expressions.
    qint64 bytes = qint64(sizeof(CompiledState));
    for (const auto& a : state.alternatives)
        // The alternative, its pattern, and its share of the combined expression (about four
        // bytes of compiled code a pattern unit) and of its own, once compiled.
        bytes += qint64(sizeof(Alternative)) + 10 * a->pattern.size() + qint64(a->captureOrder.size() * sizeof(int));
    if (state.dispatch) {
        bytes += qint64(sizeof(Dispatch));
        for (const auto& list : state.dispatch->ascii)
            bytes += qint64(list.capacity() * sizeof(void*));
        for (const auto& list : state.dispatch->asciiAtLineStart)
            bytes += qint64(list.capacity() * sizeof(void*));
    }
    return bytes;
}

void CompiledGrammar::flatten(const Rules& rules, std::vector<QString>& active, std::vector<const Rule*>& out) const
{
    // Blocks and includes are replaced in place, which keeps rule order. Regions are passed on
    // whole, so recursion through a region is no cycle. out holds bare pointers, so the rules must
    // outlive the states made from them.
    for (const RulePtr& rule : rules) {
        if (rule->kind == RuleKind::block) {
            flatten(static_cast<const BlockRule&>(*rule).expand(), active, out);
            continue;
        }
        if (rule->kind != RuleKind::include) {
            out.push_back(rule.get());
            continue;
        }
        const QString& name = static_cast<const IncludeRule&>(*rule).name;
        RulesPtr target;
        if (name == u"$self") {
            target = grammar.rules;
        } else {
            const auto it = grammar.repository.find(name);
            if (it == grammar.repository.end())
                throw GrammarException(grammar.name, QStringLiteral("unknown include \"%1\"").arg(name));
            target = it->second;
        }
        // active holds just the includes now open: "a" reaching "a" again throws, while including
        // "a" twice side by side is fine.
        if (std::find(active.begin(), active.end(), name) != active.end())
            throw GrammarException(grammar.name, QStringLiteral("include cycle through \"%1\"").arg(name));
        active.push_back(name);
        if (target)
            flatten(*target, active, out);
        active.pop_back();
    }
}

const CompiledKeywords& CompiledGrammar::keywordsFor(const KeywordRule& rule)
{
    auto it = _keywordCache.find(&rule);
    if (it != _keywordCache.end())
        return *it->second;
    const bool ci = grammar.caseInsensitive;
    auto k = std::make_unique<CompiledKeywords>();
    k->caseInsensitive = ci;
    std::vector<QString> order;
    // A word listed twice keeps its first place in order but takes the later scope.
    for (const auto& [scope, words] : rule.keywords)
        for (const QString& word : words) {
            const QString key = ci ? word.toLower() : word;
            if (!k->byWord.contains(key))
                order.push_back(key);
            k->byWord[key] = scope;
        }
    for (const RulePtr& r : rule.rules) {
        if (r->kind != RuleKind::token)
            throw StateError(QStringLiteral("keyword rules hold token rules only"));
        const auto& t = static_cast<const TokenRule&>(*r);
        countGroupsChecked(t.pattern);
        k->rules.push_back({&t, regExp(t.pattern), FastPattern::compile(t.pattern, ci, !t.captures.empty())});
    }
    // Filled after duplicates are settled, so each word is stored once. No folding is needed, as
    // the keys are already lowered where case is ignored.
    for (const QString& word : order)
        k->buckets[fnv1a(word, false)].push_back({word, k->byWord[word]});
    return *_keywordCache.emplace(&rule, std::move(k)).first->second;
}

std::unique_ptr<CompiledState> CompiledGrammar::compileState(const Rules& rules, const RegionRule* region,
                                                             const std::optional<QString>& end, bool embedded)
{
    auto state = std::make_unique<CompiledState>();
    state->embedded = embedded;
    state->grammar = this;
    QStringList wrapped;
    // Group 0 is the whole match, so numbering starts at 1. Each pattern gets a wrapping group
    // that tells which alternative matched. If the first pattern has two groups, its wrapper is 1,
    // they become 2 and 3, and the next wrapper is 4; a \1 in that second pattern is then shifted
    // to \5.
    int counter = 1;
    auto add = [&](AlternativeKind kind, const QString& pattern) -> Alternative& {
        const int n = countGroupsChecked(pattern);
        wrapped << u'(' + shiftBackrefs(pattern, counter) + u')';
        auto a = std::make_unique<Alternative>();
        a->grammar = this;
        a->kind = kind;
        a->pattern = pattern;
        a->index = int(state->alternatives.size());
        a->groupIndex = counter;
        counter += n + 1;
        state->alternatives.push_back(std::move(a));
        return *state->alternatives.back();
    };
    auto keysOf = [](const Captures& c) {
        std::vector<int> keys;
        for (const auto& [g, _] : c)
            keys.push_back(g);
        return keys;
    };
    if (region) {
        // Added first so that the region's end wins over a rule matching at the same place.
        Alternative& a = add(AlternativeKind::end, end.value_or(region->end));
        a.region = region;
        a.captureOrder = keysOf(region->endCaptures);
    }
    std::vector<QString> active;
    std::vector<const Rule*> flat;
    flatten(rules, active, flat);
    for (const Rule* rule : flat) {
        switch (rule->kind) {
        case RuleKind::keyword: {
            const auto& k = static_cast<const KeywordRule&>(*rule);
            const CompiledKeywords& compiled = keywordsFor(k);
            add(AlternativeKind::keyword, k.word).keywords = &compiled;
            break;
        }
        case RuleKind::region: {
            const auto& r = static_cast<const RegionRule&>(*rule);
            Alternative& a = add(AlternativeKind::region, r.begin);
            a.region = &r;
            a.captureOrder = keysOf(r.beginCaptures);
            break;
        }
        case RuleKind::token: {
            const auto& t = static_cast<const TokenRule&>(*rule);
            Alternative& a = add(AlternativeKind::token, t.pattern);
            a.token = &t;
            a.captureOrder = keysOf(t.captures);
            break;
        }
        default:
            throw StateError(QStringLiteral("includes and blocks are flattened first"));
        }
    }
    // An empty state gets no expression, since joining nothing would give a pattern that matches
    // everywhere. Patterns valid alone can still fail together, for example by sharing a group
    // name.
    if (!state->alternatives.empty()) {
        state->regex = regExp(wrapped.join(u'|'));
        if (!state->regex->isValid())
            throw PatternError(state->regex->errorString());
    }
    state->dispatch = Dispatch::build(state->alternatives, grammar.caseInsensitive);
    return state;
}

} // namespace orin::highlight
