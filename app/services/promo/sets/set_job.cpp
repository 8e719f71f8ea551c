#include "app/services/promo/sets/set_job.h"

#include "support/json.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace models;

namespace promo {

using support::Json;

QString queueTimeText(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

Json SetJob::toJson() const
{
    Json o = Json::object();
    o["project"] = support::toJson(project);
    o["set"] = support::toJson(set);
    o["mode"] = support::toJson(runModeName(mode));
    o["extra"] = support::toJson(extra);
    o["shorts"] = shorts;
    o["agent"] = support::toJson(agentKindName(agent));
    o["model"] = support::toJson(model);
    o["after"] = support::toJson(after);
    o["queued_at"] = support::toJson(queueTimeText(queuedAt));
    return o;
}

// The text form of a member: strings as they are, numbers and booleans printed,
// absent or null as empty.
static QString textOf(const Json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return QString();
    if (it->is_string())
        return support::fromStd(it->get<std::string>());
    return support::fromStd(it->dump());
}

static QDateTime parseQueuedAt(const QString& text)
{
    if (text.isEmpty())
        return QDateTime::currentDateTime();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        // Microseconds: keep the milliseconds.
        const qsizetype dot = text.indexOf(u'.');
        if (dot > 0)
            t = QDateTime::fromString(text.left(dot + 4), Qt::ISODateWithMs);
    }
    return t.isValid() ? t : QDateTime::currentDateTime();
}

std::optional<SetJob> SetJob::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    SetJob job;
    job.project = textOf(value, "project");
    job.set = textOf(value, "set");
    if (job.project.isEmpty() || job.set.isEmpty())
        return std::nullopt;
    job.mode = parseRunMode(textOf(value, "mode"));
    job.extra = textOf(value, "extra");
    job.model = textOf(value, "model");
    job.after = textOf(value, "after");
    const auto shorts = value.find("shorts");
    if (shorts != value.end() && !shorts->is_null()) {
        if (!shorts->is_number())
            throw std::invalid_argument("shorts is not a number");
        const double d = shorts->get<double>();
        job.shorts = std::isfinite(d) ? int(std::clamp(std::trunc(d), -2147483647.0, 2147483647.0)) : 0;
    }
    job.agent = parseAgentKind(textOf(value, "agent"));
    job.queuedAt = parseQueuedAt(textOf(value, "queued_at"));
    job.status = SetStatus::queued;
    return job;
}

} // namespace promo
