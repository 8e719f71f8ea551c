#include "app/services/publish/publish_json.h"

#include "support/json.h"

namespace publish {

QString memberText(const support::Json& object, const char* key)
{
    const support::Json* value = support::jsonMember(object, key);
    if (!value)
        return {};
    if (value->is_string())
        return support::fromStd(value->get<std::string>());
    if (value->is_number_integer())
        return QString::number(value->get<qint64>());
    if (value->is_number())
        return QString::number(value->get<double>(), 'g', 17);
    return {};
}

const support::Json& memberObject(const support::Json& object, const char* key)
{
    static const support::Json empty = support::Json::object();
    const support::Json* value = support::jsonMember(object, key);
    return value && value->is_object() ? *value : empty;
}

} // namespace publish
