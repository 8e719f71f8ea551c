#pragma once
// Reading the platforms' JSON answers, where ids come as numbers or as text.
#include "support/json_text.h"

#include <QString>
#include <chrono>
#include <optional>

namespace publish {

// A member as text: a string as it is, a number in decimal (integers in all 64 bits,
// others in their shortest form: 0.1 is "0.1"); empty when absent or of another type.
QString memberText(const support::Json& object, const char* key);
// The member when it is an object, else an empty object.
const support::Json& memberObject(const support::Json& object, const char* key);

// How a platform writes the id of a post.
enum class PostIdForm {
    number, // a whole number from 1 to 2^63 − 1, as a JSON integer or a text of digits
    token,  // a text of at most 200 letters, digits and "._:-"
};
// The id of a post as the platform gave it, when a link can be made of it; empty for
// anything else (absent, null, huge, a fraction, another type, a text of other characters).
QString postIdOf(const support::Json& object, const char* key, PostIdForm form);
QString postIdOf(const QString& text, PostIdForm form);

// A wait the platform gave as a number of seconds, within 1 s … 1 day.
struct PlatformWait {
    std::chrono::seconds wait;
    bool asGiven = true; // false: not a whole number in that range, `wait` is the nearer bound
};
// None when the value is not a number.
std::optional<PlatformWait> platformWaitOf(const support::Json& value);

} // namespace publish
