#pragma once
// One-line progress summaries of an agent's tool calls, and the small text helpers
// the agent code shares.
#include "support/json_text.h"

#include <QString>

namespace agents {

// How the agent code takes a JSON value as text: a string unchanged, a number in its
// shortest form, a boolean as true/false, null as the caller's fallback; objects and
// lists give compact JSON.
inline constexpr support::JsonTextRule agentText{support::NumberForm::shortest, support::JsonNull::fallback};
// The field `key` of an object as text (see above); `fallback` when absent or null.
QString fieldText(const support::Json& object, const char* key, const QString& fallback = {});

// Keeps the first `limit` characters and appends "…" when the text is longer.
QString cutText(const QString& text, qsizetype limit);
// Line feeds replaced by spaces, then trimmed.
QString oneLine(const QString& text);
// The first `count` non-blank lines, joined with " / ".
QString firstLines(const QString& text, int count);

// The path relative to the product folder (exact prefix match), "." for the folder itself.
QString relPath(const QString& path, const QString& productDir);

QString describeTool(const QString& name, const support::Json& args, const QString& productDir);
QString describeKodaTool(const QString& name, const support::Json& args, const QString& productDir);

} // namespace agents
