#include "orin_latex_view/src/math_cache.h"

#include "orin_latex/src/parser/parse_latex.h"
#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex_view/src/glyph_stamps.h"
#include "orin_latex_view/src/licenses.h"
#include "orin_latex_view/src/recording_images.h"

#include <QHash>

#include <algorithm>

#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace orin {

namespace {

// A map of at most `MathCache::kCapacity` entries in order of use, the oldest first.
template <typename Key, typename Value, typename Hash>
class LruMap {
public:
    // The value of `key`, made the newest, or none.
    const Value* find(const Key& key)
    {
        const auto it = _index.find(key);
        if (it == _index.end())
            return nullptr;
        _order.splice(_order.end(), _order, it->second);
        return &it->second->second;
    }
    template <typename Compute>
    const Value& get(const Key& key, Compute compute)
    {
        if (const Value* value = find(key))
            return *value;
        _order.emplace_back(key, compute());
        _index.emplace(key, std::prev(_order.end()));
        while (_order.size() > size_t(MathCache::kCapacity)) {
            _index.erase(_order.front().first);
            _order.pop_front();
        }
        return _order.back().second;
    }
    void clear()
    {
        _index.clear();
        _order.clear();
    }

private:
    std::list<std::pair<Key, Value>> _order;
    std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator, Hash> _index;
};

// Hashing options walks their macros and sets; formulas mostly share one set of options
// (copies compare at once), so the hash of the last one is kept, per thread.
size_t optionsHash(const ParseOptions& options)
{
    static thread_local std::optional<std::pair<ParseOptions, size_t>> last;
    if (!last || !(last->first == options))
        last.emplace(options, qHash(options));
    return last->second;
}
// A key hashes its text once: a long formula is read once per look-up, not at each step
// of the index (find, insert, the eviction of another).
struct ParseKey {
    ParseKey(QString t, ParseOptions o) : hash(qHashMulti(0, t, optionsHash(o))), tex(std::move(t)), options(std::move(o)) {}
    size_t hash;
    QString tex;
    ParseOptions options;
    bool operator==(const ParseKey&) const = default;
};
struct ParseKeyHash {
    size_t operator()(const ParseKey& k) const { return k.hash; }
};

struct PreparedKey {
    std::shared_ptr<const ParseResult> result;  // by identity
    LayoutOptions options;
    MathTextFonts fonts;
    bool operator==(const PreparedKey&) const = default;
};
struct PreparedKeyHash {
    size_t operator()(const PreparedKey& k) const
    {
        return qHashMulti(0, quintptr(k.result.get()), k.options, k.fonts);
    }
};
struct FontsHash {
    size_t operator()(const MathTextFonts& fonts) const { return qHash(fonts); }
};

struct Caches {
    std::mutex parseLock; // over `parses` and `parsed`
    LruMap<ParseKey, std::shared_ptr<const ParseResult>, ParseKeyHash> parses;
    LruMap<PreparedKey, std::shared_ptr<PreparedFormula>, PreparedKeyHash> layouts;
    std::unordered_map<MathTextFonts, std::shared_ptr<ParagraphTextShaper>, FontsHash> shapers;
    std::unordered_map<MathTextFonts, std::shared_ptr<MathPainter>, FontsHash> painters;
    qint64 parsed = 0;
    qint64 preparedCount = 0;
};

// What is kept of a parse: a formula with errors shows its source and never reaches the
// layout, so its partial tree (up to the node limit) is not kept.
std::shared_ptr<const ParseResult> keptOf(ParseResult parsed)
{
    if (!parsed.hasErrors())
        return std::make_shared<const ParseResult>(std::move(parsed));
    auto root = std::make_shared<const RowNode>(parsed.root()->span(), NodeList{});
    return std::make_shared<const ParseResult>(parsed.source(), std::move(root), parsed.diagnostics());
}

bool cutByBudget(const ParseResult& result)
{
    return std::any_of(result.diagnostics().cbegin(), result.diagnostics().cend(),
                       [](const Diagnostic& d) { return d.code == DiagnosticCode::maxWork; });
}

Caches& caches()
{
    static Caches instance;
    return instance;
}

} // namespace

std::shared_ptr<const ParseResult> MathCache::parse(const QString& tex, const ParseOptions& options)
{
    Caches& c = caches();
    const ParseKey key{tex, options};
    {
        const std::lock_guard guard(c.parseLock);
        if (const auto* hit = c.parses.find(key))
            return *hit;
    }
    // Parsed outside the lock, so a long formula holds no other thread up; when another
    // thread parsed the same formula meanwhile, its result stays the one kept.
    auto result = keptOf(parseLatex(tex, options));
    const std::lock_guard guard(c.parseLock);
    ++c.parsed;
    // A formula cut short by its block's budget is its block's outcome, not its own.
    if (cutByBudget(*result))
        return result;
    return c.parses.get(key, [&result] { return std::move(result); });
}

std::shared_ptr<PreparedFormula> MathCache::prepared(const std::shared_ptr<const ParseResult>& result,
                                                     const LayoutOptions& options, const MathTextFonts& fonts)
{
    return caches().layouts.get(PreparedKey{result, options, fonts}, [&] {
        ++caches().preparedCount;
        return std::make_shared<PreparedFormula>(prepareFormula(*result, options, shaperFor(fonts)));
    });
}

std::shared_ptr<ParagraphTextShaper> MathCache::shaperFor(const MathTextFonts& fonts)
{
    auto& shaper = caches().shapers[fonts];
    if (!shaper)
        shaper = std::make_shared<ParagraphTextShaper>(fonts);
    return shaper;
}

std::shared_ptr<MathPainter> MathCache::painterFor(const MathTextFonts& fonts)
{
    auto& painters = caches().painters;
    if (const auto it = painters.find(fonts); it != painters.end())
        return it->second;
    registerOrinLatexLicenses();
    auto painter = std::make_shared<MathPainter>(shaperFor(fonts));
    painters.emplace(fonts, painter);
    return painter;
}

qint64 MathCache::parseCount()
{
    const std::lock_guard guard(caches().parseLock);
    return caches().parsed;
}
qint64 MathCache::prepareCount() { return caches().preparedCount; }

void MathCache::clear()
{
    {
        const std::lock_guard guard(caches().parseLock);
        caches().parses.clear();
    }
    caches().layouts.clear();
    RecordingImages::clear();
    GlyphStamps::clear();
}

} // namespace orin
