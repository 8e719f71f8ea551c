/*
 * Looks up JSON members tolerantly, so that an absent or wrongly typed one gives an empty value
 * the caller can go on with.
 */
#include "app/services/publish/publish_json.h"

#include "support/json.h"

namespace publish {

QString memberText(const support::Json& object, const char* key)
{
    const support::Json* value = support::jsonMember(object, key);
    if (!value)
        return {};
    if (!value->is_string() && !value->is_number())
        return {};
    return support::jsonValueText(*value, {support::NumberForm::shortest, support::JsonNull::empty});
}

const support::Json& memberObject(const support::Json& object, const char* key)
{
    // Static because a reference to it is returned; a local object would be gone by then.
    static const support::Json empty = support::Json::object();
    const support::Json* value = support::jsonMember(object, key);
    return value && value->is_object() ? *value : empty;
}

} // namespace publish
