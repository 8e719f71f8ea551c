/*
 * Reads agents' output line by line and turns it into short progress lines, while the result
 * gathers in the public fields of the base class. The two JSON parsers share eventOf, which drops
 * blank lines and passes other text through, and then branch on the event's type. An event of an
 * unknown kind shows nothing. Fields keep their value from line to line, so one parser serves one
 * run, with its lines fed in order.
 */
#include "app/services/agents/stream_parser.h"

#include "app/services/agents/line_splitter.h"
#include "app/services/agents/tool_summary.h"
#include "support/es_text.h"
#include "support/json.h"
#include "support/utf8_text.h"

#include <optional>

namespace agents {

using support::Json;
using support::jsonMember;

QString shortText(const QString& text, qsizetype limit)
{
    return cutText(support::esTrim(text), limit);
}

namespace {

// One stream line as a JSON object. A blank line gives nothing; a line that is not an
// object is shown as it is (its trimmed text lands in `shown`).
std::optional<Json> eventOf(const QString& line, QStringList& shown)
{
    const QString trimmed = support::esTrim(line);
    if (trimmed.isEmpty())
        return std::nullopt;
    std::optional<Json> value = support::parseJson(trimmed);
    if (!value || !value->is_object()) {
        shown << trimmed;
        return std::nullopt;
    }
    return value;
}

// The list of content items of a message event, or null when a level is missing or has another
// type. The pointer leads into the event, so it is good only while the event lives.
const Json* contentList(const Json& event)
{
    const Json* message = jsonMember(event, "message");
    if (!message || !message->is_object())
        return nullptr;
    const Json* content = jsonMember(*message, "content");
    return content && content->is_array() ? content : nullptr;
}

QString firstLine(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('\n'));
    return at < 0 ? text : text.left(at);
}

} // namespace

QStringList ClaudeStreamParser::feed(const QString& line)
{
    QStringList out;
    const std::optional<Json> parsed = eventOf(line, out);
    if (!parsed)
        return out;
    const Json& event = *parsed;
    const QString type = fieldText(event, "type");
    if (type == u"system") {
        // Taken from system events of any subtype, not just init. The string check keeps an id
        // already known when the event has none.
        if (const Json* id = jsonMember(event, "session_id"); id && id->is_string())
            sessionId = support::jsonValueText(*id, agentText);
        if (fieldText(event, "subtype") == u"init") {
            const QString model = fieldText(event, "model");
            out << QStringLiteral("▶ ") + (model.isEmpty() ? QStringLiteral("agent") : model);
        }
    } else if (type == u"assistant") {
        assistant(event, out);
    } else if (type == u"user") {
        user(event, out);
    } else if (type == u"result") {
        // The current id is the fallback, so a result without one does not erase it.
        sessionId = fieldText(event, "session_id", sessionId);
        text = support::esTrim(fieldText(event, "result"));
        const Json* flag = jsonMember(event, "is_error");
        // Either sign is enough: is_error true with subtype "success" is an error, and so is a
        // missing subtype with is_error false.
        isError = (flag && flag->is_boolean() && flag->get<bool>()) || fieldText(event, "subtype") != u"success";
        if (const Json* c = jsonMember(event, "total_cost_usd"); c && c->is_number())
            cost = c->get<double>();
    }
    return out;
}

void ClaudeStreamParser::assistant(const Json& event, QStringList& out) const
{
    const Json* content = contentList(event);
    if (!content)
        return;
    for (const Json& item : *content) {
        if (!item.is_object())
            continue;
        const QString type = fieldText(item, "type");
        if (type == u"text") {
            const QString body = support::esTrim(fieldText(item, "text"));
            if (body.isEmpty())
                continue;
            // Two limits apply: first by lines, then the default 300 characters of shortText.
            out << QStringLiteral("💬 ") + shortText(firstLines(body, 3));
        } else if (type == u"tool_use") {
            // A missing input, or one that is not an object, becomes an empty object, so
            // describeTool can rely on getting an object.
            const Json* input = jsonMember(item, "input");
            out << describeTool(fieldText(item, "name", QStringLiteral("?")),
                                input && input->is_object() ? *input : Json::object(), _productDir);
        }
    }
}

// Only failed tool results give a line. Successful ones are passed over, as the tool call itself
// was already shown by assistant.
void ClaudeStreamParser::user(const Json& event, QStringList& out) const
{
    const Json* content = contentList(event);
    if (!content)
        return;
    for (const Json& item : *content) {
        if (!item.is_object() || fieldText(item, "type") != u"tool_result")
            continue;
        const Json* flag = jsonMember(item, "is_error");
        // Just a boolean true counts as a failure; a missing flag or the string "true" does not.
        if (!flag || !flag->is_boolean() || !flag->get<bool>())
            continue;
        QString error;
        // The content may be one string or a list of parts, whose texts are joined with spaces. In
        // any other form the error stays empty and the warning sign stands alone.
        if (const Json* c = jsonMember(item, "content")) {
            if (c->is_string()) {
                error = support::jsonValueText(*c, agentText);
            } else if (c->is_array()) {
                QStringList parts;
                for (const Json& part : *c) {
                    if (part.is_object())
                        parts << fieldText(part, "text");
                }
                error = parts.join(QLatin1Char(' '));
            }
        }
        // The inner trim comes first so that leading blank lines do not make the first line empty;
        // the outer one removes what the line itself ends in. "\n no such file \nat x" gives "no
        // such file".
        const QString first = support::esTrim(firstLine(support::esTrim(error)));
        out << QStringLiteral("⚠ ") + cutText(first, 240);
    }
}

QStringList CodexStreamParser::feed(const QString& line)
{
    QStringList out;
    const std::optional<Json> parsed = eventOf(line, out);
    if (!parsed)
        return out;
    const Json& event = *parsed;
    const QString type = fieldText(event, "type");
    if (type == u"thread.started") {
        sessionId = fieldText(event, "thread_id", sessionId);
        out << QStringLiteral("▶ codex");
    } else if (type == u"item.started" || type == u"item.completed") {
        // Both halves of an item share one handler, and the flag tells it which half this is, so
        // that nothing is shown twice.
        item(event, type == u"item.completed", out);
    } else if (type == u"turn.failed") {
        isError = true;
        const Json* error = jsonMember(event, "error");
        // The error is either an object with a message or a plain value of the event. The whole
        // message stays in text for the outcome; only the progress line is shortened.
        text = error && error->is_object() ? fieldText(*error, "message")
                                           : fieldText(event, "error", QStringLiteral("null"));
        out << QStringLiteral("✗ ") + shortText(text);
    } else if (type == u"error") {
        // Shown as a warning only: isError and text stay as they are, and a failed turn is
        // reported by turn.failed.
        out << QStringLiteral("⚠ ") + shortText(fieldText(event, "message"));
    } else {
        // Events of the older form are known by their msg object, not by the outer type, so any
        // type not matched above is tried there. Without such an object legacy does nothing.
        legacy(event, out);
    }
    return out;
}

// Messages and file changes count when completed, a command when it starts, and its exit code when
// it ends. An error item is shown for both halves.
void CodexStreamParser::item(const Json& event, bool completed, QStringList& out)
{
    const Json* item = jsonMember(event, "item");
    if (!item || !item->is_object())
        return;
    const QString type = fieldText(*item, "type");
    if (type == u"agent_message") {
        if (!completed)
            return;
        const QString body = support::esTrim(fieldText(*item, "text"));
        if (!body.isEmpty()) {
            // Each message replaces the one before it, so at the end text holds the last one
            // whole, though only its first line is shown.
            text = body;
            out << QStringLiteral("💬 ") + shortText(firstLine(body));
        }
    } else if (type == u"command_execution") {
        if (!completed) {
            out << QStringLiteral("$ ") + shortText(fieldText(*item, "command"), 200);
        } else if (const Json* code = jsonMember(*item, "exit_code"); code && code->is_number()) {
            // Exit code 0 is silent, and so is a completed command without a numeric code.
            if (code->get<double>() != 0)
                out << QStringLiteral("⚠ exit ") + support::jsonValueText(*code, agentText);
        }
    } else if (type == u"file_change") {
        const Json* changes = jsonMember(*item, "changes");
        if (!completed || !changes || !changes->is_array())
            return;
        for (const Json& change : *changes) {
            if (change.is_object())
                out << QStringLiteral("✎ ") + fieldText(change, "path");
        }
    } else if (type == u"error") {
        out << QStringLiteral("⚠ ") + shortText(fieldText(*item, "message"));
    }
}

// The older form wraps each event in msg. It fills the same fields as the current form, so the
// caller need not know which one the program speaks.
void CodexStreamParser::legacy(const Json& event, QStringList& out)
{
    const Json* msg = jsonMember(event, "msg");
    if (!msg || !msg->is_object())
        return;
    const QString type = fieldText(*msg, "type");
    if (type == u"session_configured") {
        sessionId = fieldText(*msg, "session_id", sessionId);
    } else if (type == u"agent_message") {
        const QString body = support::esTrim(fieldText(*msg, "message"));
        if (!body.isEmpty()) {
            text = body;
            out << QStringLiteral("💬 ") + shortText(firstLine(body));
        }
    } else if (type == u"exec_command_begin") {
        const Json* command = jsonMember(*msg, "command");
        QString shown;
        // The command comes as a list of words or as one string: ["ls","-la"] is shown as "$ ls
        // -la".
        if (command && command->is_array()) {
            QStringList words;
            for (const Json& w : *command)
                words << support::jsonValueText(w, agentText);
            shown = words.join(QLatin1Char(' '));
        } else {
            shown = fieldText(*msg, "command");
        }
        out << QStringLiteral("$ ") + shortText(shown, 200);
    } else if (type == u"task_complete") {
        const QString last = support::esTrim(fieldText(*msg, "last_agent_message"));
        // An empty last message leaves the text of the latest agent_message in place.
        if (!last.isEmpty())
            text = last;
    } else if (type == u"error") {
        // Unlike the current form's error event, this one marks the run as failed. The message
        // goes to the progress line only, not into text.
        isError = true;
        out << QStringLiteral("⚠ ") + shortText(fieldText(*msg, "message"));
    }
}

QStringList PlainStreamParser::feed(const QString& line)
{
    // Only the end is trimmed, so indentation survives in both the progress line and the text.
    const QString kept = support::esTrimEnd(line);
    if (kept.isEmpty())
        return {};
    // The cut applies to the copy kept for text; the caller gets the line in full.
    _last << support::cutToUtf8Bytes(kept, kMaxKeptLineBytes);
    // A window of six lines: the seventh pushes out the first, and text is rebuilt from what is
    // left.
    if (_last.size() > 6)
        _last.removeFirst();
    text = _last.join(QLatin1Char('\n'));
    return {kept};
}

} // namespace agents
