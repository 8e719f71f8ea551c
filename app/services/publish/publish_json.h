#pragma once
// Reading the platforms' JSON answers, where ids come as numbers or as text.
#include "support/json_text.h"

#include <QString>

namespace publish {

// A member as text: a string as it is, a number in decimal; empty when absent or of
// another type.
QString memberText(const support::Json& object, const char* key);
// The member when it is an object, else an empty object.
const support::Json& memberObject(const support::Json& object, const char* key);

} // namespace publish
