#pragma once
// Reading the platforms' JSON answers, where ids come as numbers or as text.
#include "support/json_text.h"

#include <QString>

namespace publish {

// A member as text: a string as it is, a number in decimal (integers in all 64 bits,
// others in their shortest form: 0.1 is "0.1"); empty when absent or of another type.
QString memberText(const support::Json& object, const char* key);
// The member when it is an object, else an empty object.
const support::Json& memberObject(const support::Json& object, const char* key);

} // namespace publish
