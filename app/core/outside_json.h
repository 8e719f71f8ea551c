#pragma once
// JSON from outside (a web answer, a file an agent wrote, a request body, an agent's line)
// read without holding up the interface thread: a text of more than
// `kOutsideJsonInPlaceBytes` is parsed on a worker while the coroutine waits; a smaller one
// in place, where a worker's round trip would cost more than the parse.
#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

namespace core {

inline constexpr qsizetype kOutsideJsonInPlaceBytes = 64 * 1024;

// `support::parseJson` of `text`; `error` (when given) as it sets it.
QCoro::Task<std::optional<nlohmann::ordered_json>> parseOutsideJson(QByteArray text, QString* error = nullptr);

} // namespace core
