#include "support/json_reader.h"

#include "support/link_guard.h"
#include "support/sip_hash.h"
#include "support/write_atomic.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>
#include <atomic>
#include <memory>
#include <vector>

namespace support {

namespace {

// Counted on the parsing thread, added to the process's count when a parse ends.
thread_local qint64 keyChecks = 0;
std::atomic<qint64> allKeyChecks{0};

struct CountedParse {
    const qint64 before = keyChecks;
    ~CountedParse() { allKeyChecks.fetch_add(keyChecks - before, std::memory_order_relaxed); }
};

// An object's members while it is read. Its keys are not const here, so the vector moves
// them when it grows; the ordered map's own vector would copy each value whole.
using Member = std::pair<std::string, Json>;
using Members = std::vector<Member>;

// Objects up to this many keys are searched key by key; a larger one gets a hash index.
constexpr size_t kIndexFrom = 16;

// Positions of an object's members by the hash of their keys: open addressing with linear
// probing, at most half full. The hash is keyed with this process's secret, so keys that
// share a probe run cannot be chosen beforehand: probes stay a few per key whatever the keys.
class KeyIndex {
public:
    // The position of an earlier member with the key of member `added`; else `added` is
    // recorded and nothing is answered.
    std::optional<size_t> insert(const Members& members, size_t added);

private:
    void grow();

    struct Slot {
        quint32 hash = 0;
        quint32 position = 0; // position + 1; 0 for an empty slot
    };
    std::vector<Slot> _slots = std::vector<Slot>(4 * kIndexFrom);
    size_t _used = 0;
};

std::optional<size_t> KeyIndex::insert(const Members& members, size_t added)
{
    if (2 * (_used + 1) > _slots.size())
        grow();
    const std::string& key = members[added].first;
    const auto hash = quint32(sipHash13(key.data(), key.size()));
    const size_t mask = _slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        ++keyChecks;
        Slot& slot = _slots[at];
        if (slot.position == 0) {
            slot = {hash, quint32(added + 1)};
            ++_used;
            return std::nullopt;
        }
        if (slot.hash == hash && members[slot.position - 1].first == key)
            return slot.position - 1;
    }
}

void KeyIndex::grow()
{
    std::vector<Slot> old(2 * _slots.size());
    old.swap(_slots);
    const size_t mask = _slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.position == 0)
            continue;
        size_t at = slot.hash & mask;
        while (_slots[at].position != 0)
            at = (at + 1) & mask;
        _slots[at] = slot;
    }
}

// One open array or object.
struct Level {
    Json* value = nullptr;
    Members members;
    std::unique_ptr<KeyIndex> index;
};

// Builds the document from nlohmann's SAX events, without recursion: a stack of open
// levels (each kept for reuse by the next container at its depth), at most kJsonMaxDepth.
class DocumentBuilder {
public:
    explicit DocumentBuilder(Json& root) : _root(root) {}

    const QString& error() const { return _error; }

    bool null() { return put(nullptr) != nullptr; }
    bool boolean(bool v) { return put(v) != nullptr; }
    bool number_integer(Json::number_integer_t v) { return put(v) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v) != nullptr; }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v) != nullptr; }
    bool string(Json::string_t& v) { return put(std::move(v)) != nullptr; }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))) != nullptr; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool key(Json::string_t& name);
    bool end_object();
    bool end_array()
    {
        --_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        _error = QString::fromUtf8(e.what());
        return false;
    }

private:
    Level& top() { return *_levels[_depth - 1]; }
    Json* put(Json value);
    bool open(Json container);
    std::optional<size_t> earlierKey(Level& level);

    Json& _root;
    std::vector<std::unique_ptr<Level>> _levels;
    size_t _depth = 0;
    Json* _slot = nullptr; // where the value after the last key goes
    QString _error;
};

Json* DocumentBuilder::put(Json value)
{
    if (_depth == 0) {
        _root = std::move(value);
        return &_root;
    }
    Json& parent = *top().value;
    if (parent.is_array()) {
        auto& items = parent.get_ref<Json::array_t&>();
        items.push_back(std::move(value));
        return &items.back();
    }
    *_slot = std::move(value);
    return _slot;
}

bool DocumentBuilder::open(Json container)
{
    if (_depth >= size_t(kJsonMaxDepth)) {
        _error = QStringLiteral("JSON is nested deeper than %1 levels").arg(kJsonMaxDepth);
        return false;
    }
    Json* value = put(std::move(container));
    if (_levels.size() == _depth)
        _levels.push_back(std::make_unique<Level>());
    ++_depth;
    top().value = value;
    return true;
}

// The position of an earlier member with the key of the last one, if there is one.
std::optional<size_t> DocumentBuilder::earlierKey(Level& level)
{
    const Members& members = level.members;
    const size_t added = members.size() - 1;
    if (!level.index && members.size() <= kIndexFrom) {
        for (size_t at = 0; at < added; ++at) {
            ++keyChecks;
            if (members[at].first == members[added].first)
                return at;
        }
        return std::nullopt;
    }
    if (!level.index) {
        level.index = std::make_unique<KeyIndex>();
        for (size_t at = 0; at < added; ++at)
            level.index->insert(members, at);
    }
    return level.index->insert(members, added);
}

bool DocumentBuilder::key(Json::string_t& name)
{
    Level& level = top();
    level.members.emplace_back(std::move(name), nullptr);
    if (const std::optional<size_t> earlier = earlierKey(level)) {
        level.members.pop_back();
        _slot = &level.members[*earlier].second; // the last value wins, in the first place
    } else {
        _slot = &level.members.back().second;
    }
    return true;
}

bool DocumentBuilder::end_object()
{
    Level& level = top();
    auto& entries = static_cast<Json::object_t::Container&>(level.value->get_ref<Json::object_t&>());
    entries.reserve(level.members.size());
    for (Member& member : level.members)
        entries.emplace_back(std::move(member.first), std::move(member.second));
    level.members.clear();
    level.index.reset();
    --_depth;
    return true;
}

} // namespace

std::optional<Json> parseJson(const QByteArray& text, QString* error)
{
    const CountedParse counted;
    Json root;
    DocumentBuilder builder(root);
    const char* begin = text.constData();
    if (!Json::sax_parse(begin, begin + text.size(), &builder)) {
        if (error)
            *error = builder.error();
        return std::nullopt;
    }
    return root;
}

std::optional<Json> parseJson(const QString& text, QString* error) { return parseJson(text.toUtf8(), error); }

std::optional<Json> readJsonFile(const QString& path, qint64 maxBytes, QString* error)
{
    // A link at the name is followed (such a file lies outside any project: a user's own
    // settings); where it leads is read as the guarded door reads, so that a FIFO there is
    // refused at once rather than waited on.
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString file = real.isEmpty() ? path : real;
    const std::optional<QByteArray> text = readInside(QFileInfo(file).absolutePath(), file, maxBytes, error);
    if (!text)
        return std::nullopt;
    return parseJson(*text, error);
}

std::optional<Json> readStateFile(const QString& path, StateShape shape, QString* error)
{
    if (!QFileInfo::exists(path) && !isLink(path))
        return std::nullopt;
    QString why;
    bool overCap = false;
    const std::optional<QByteArray> text =
        readInside(QFileInfo(path).absolutePath(), path, readCap::stateFile, &why, &overCap);
    std::optional<Json> json = text ? parseJson(*text, &why) : std::nullopt;
    const bool object = shape == StateShape::object;
    if (json && (object ? json->is_object() : json->is_array()))
        return json;
    if (json)
        why = QStringLiteral("%1 holds no JSON %2").arg(path, object ? QStringLiteral("object") : QStringLiteral("array"));
    QString moved;
    if ((text || overCap) && setAside(path, &moved))
        why += QStringLiteral("; kept as %1.unreadable").arg(path);
    else if (!moved.isEmpty())
        why += QStringLiteral("; %1").arg(moved);
    if (error)
        *error = why;
    return std::nullopt;
}

qint64 jsonReaderKeyChecks() { return allKeyChecks.load(std::memory_order_relaxed); }

} // namespace support
