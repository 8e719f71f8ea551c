#pragma once
// The one reader of JSON text, for everything that comes from outside the program (agent
// lines, manifests, recipes, request bodies, platform answers, the update feed, the
// program's own files): it refuses nesting deeper than kJsonMaxDepth and builds objects in
// time linear in their keys, so nothing that later prints, copies or compares a value
// recurses deeper than that. Keys keep the order of the text; a repeated key keeps its
// first place and its last value, as nlohmann's own parser does.
//
// Failures are results: nullopt with `error` set to the reason (the parser's message, or
// "JSON is nested deeper than 256 levels", or the file's size over its cap).
#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace support {

using Json = nlohmann::ordered_json;

// Arrays and objects open at once at most; a document nested deeper is refused.
inline constexpr int kJsonMaxDepth = 256;

std::optional<Json> parseJson(const QByteArray& text, QString* error = nullptr);
std::optional<Json> parseJson(const QString& text, QString* error = nullptr);

// A JSON file of at most `maxBytes` bytes (each kind of file names its cap beside its
// reader); a larger one is refused unread, with the cap in `error`. A link at `path` is
// followed; what is not a regular file (a FIFO) is refused at once, never waited on.
std::optional<Json> readJsonFile(const QString& path, qint64 maxBytes, QString* error = nullptr);

// One of the program's own JSON state files (queue.json, channels.json): its value when it
// is there as a regular file and holds a JSON `shape`; nullopt otherwise, with `error` set
// unless the file is missing. Read as readInside reads it (never through a link, never
// waiting on a pipe, at most readCap::stateFile bytes). A file that is too large or holds
// no JSON `shape` is set aside (setAside, said in `error`), so that the next write of
// the state loses nothing of it.
enum class StateShape { object, array };
std::optional<Json> readStateFile(const QString& path, StateShape shape, QString* error = nullptr);

// Key look-ups the reader made in this process so far (on every thread: a parse on a
// worker counts too, once it has ended): one per key compared while an object
// is small, one per slot of its hash index probed once it is large (the index hashes with a
// per-process secret key, sipHash13). Tests compare it across inputs to show that the
// reader's work grows linearly with the number of keys, whatever the keys are.
qint64 jsonReaderKeyChecks();

} // namespace support
