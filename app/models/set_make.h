#pragma once
// What a video set is to produce.
#include "support/json_text.h"

#include <QString>

namespace models {

struct SetMake {
    bool video = true;
    int shorts = 5;
    bool screenshots = false;
    bool icon = false;
    bool plan = true;

    // {"video","shorts","screenshots","icon","plan"} in this order.
    support::Json toJson() const;
    QString toJsonText() const;
    // Lenient: a value that is no map gives the defaults; only booleans are taken for the
    // flags; "shorts" is a number truncated toward zero, 5 otherwise.
    static SetMake fromJson(const support::Json& value);
    // Decodes the text first; text that is not JSON gives the defaults.
    static SetMake fromJson(const QString& text);

    bool operator==(const SetMake&) const = default;
};

} // namespace models
