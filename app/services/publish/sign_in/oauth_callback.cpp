/*
 * Flattens one redirect address into a single parameter map, so the accessors can read a value
 * without knowing which part of the address carried it.
 */
#include "app/services/publish/sign_in/oauth_callback.h"

#include "support/json.h"

#include <QUrlQuery>

using namespace models;

namespace publish {

QString OAuthCallback::error() const
{
    if (params.contains(QStringLiteral("error_description")))
        return params.value(QStringLiteral("error_description"));
    return params.value(QStringLiteral("error"));
}

namespace {

void addQuery(TextMap& params, const QString& text)
{
    // The text arrives still percent-encoded and is decoded after the split, so `state=a%26b`
    // gives the one value `a&b` instead of being cut at the ampersand.
    const QUrlQuery query(text);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        params.set(key, value);
}

// A payload member as text: a string as it is, anything else in its JSON form.
constexpr support::JsonTextRule payloadText{support::NumberForm::withFraction, support::JsonNull::word};

} // namespace

OAuthCallback OAuthCallback::fromUri(const QUrl& address)
{
    OAuthCallback out;
    if (address.hasFragment())
        addQuery(out.params, address.fragment(QUrl::FullyEncoded));
    if (address.hasQuery())
        addQuery(out.params, address.query(QUrl::FullyEncoded));
    const QString payload = out.params.value(QStringLiteral("payload"));
    if (!payload.isEmpty()) {
        const std::optional<support::Json> json = support::parseJson(payload);
        // A payload that doesn't parse or isn't an object adds nothing, and a null member is
        // skipped so that it can't replace a value the address already gave.
        if (json && json->is_object())
            for (const auto& [key, value] : json->items())
                if (!value.is_null())
                    out.params.set(support::fromStd(key), support::jsonValueText(value, payloadText));
    }
    return out;
}

} // namespace publish
