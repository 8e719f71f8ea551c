/*
 * Parses a JSON text on the calling thread or, above the size limit, on a thread pool worker that
 * hands value and error text back together.
 */
#include "app/core/outside_json.h"

#include "support/json.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace core {

namespace {

struct Parsed {
    std::optional<support::Json> value;
    QString error;
};

Parsed parsed(const QByteArray& text)
{
    Parsed out;
    out.value = support::parseJson(text, &out.error);
    return out;
}

} // namespace

QCoro::Task<std::optional<nlohmann::ordered_json>> parseOutsideJson(QByteArray text, QString* error)
{
    if (text.size() <= kOutsideJsonInPlaceBytes)
        co_return support::parseJson(text, error);
    QFuture<Parsed> parsing = QtConcurrent::run(parsed, std::move(text));
    Parsed result = co_await parsing;
    // Written only after the wait, so `error` must still point to a live string when the coroutine
    // resumes.
    if (error)
        *error = result.error;
    co_return std::move(result.value);
}

} // namespace core
