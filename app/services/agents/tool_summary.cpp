/*
 * Turns an agent's tool call into one line of progress text: a mark for the kind of tool, then its
 * most telling argument. `describeTool` holds the wording, and `describeKodaTool` rewrites the
 * other tool set's names and arguments into that form and passes them on, so a change of wording
 * in the first shows in both. Arguments are read through `fieldText`, which lets missing or oddly
 * typed fields still give a line. Paths are shortened against the product folder.
 */
#include "app/services/agents/tool_summary.h"

#include "support/es_text.h"
#include "support/json.h"
#include "support/regex.h"

#include <QHash>

namespace agents {

using support::Json;

QString fieldText(const Json& object, const char* key, const QString& fallback)
{
    const Json* value = support::jsonMember(object, key);
    return value ? support::jsonValueText(*value, agentText, fallback) : fallback;
}

QString cutText(const QString& text, qsizetype limit)
{
    // The limit counts UTF-16 units and leaves out the mark, so a cut text is limit + 1 units
    // long.
    return text.size() > limit ? text.left(limit) + QStringLiteral("…") : text;
}

QString oneLine(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return support::esTrim(s);
}

QString firstLines(const QString& text, int count)
{
    QStringList kept;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The trim only decides whether a line is blank; a kept line retains its own indentation.
        // The count is compared after a line is added, so it must be at least 1.
        if (support::esTrim(line).isEmpty())
            continue;
        kept << line;
        if (kept.size() == count)
            break;
    }
    return kept.join(QStringLiteral(" / "));
}

QString relPath(const QString& path, const QString& productDir)
{
    if (productDir.isEmpty() || !path.startsWith(productDir))
        return path;
    QString rest = path.mid(productDir.size());
    // The folder may be given without a trailing separator, which would otherwise make the rest
    // look like an absolute path. One separator of either kind is removed: "/src/a.cpp" becomes
    // "src/a.cpp".
    if (rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('\\')))
        rest.remove(0, 1);
    return rest.isEmpty() ? QStringLiteral(".") : rest;
}

// Shows the first item in progress, by its activeForm or else its content; with none in progress,
// the number of items. Entries that are not objects are passed over in the search but still
// counted.
static QString todoLine(const Json& args)
{
    const auto it = args.find("todos");
    if (it == args.end() || !it->is_array())
        return QStringLiteral("☑");
    for (const Json& item : *it) {
        if (item.is_object() && fieldText(item, "status") == u"in_progress")
            return QStringLiteral("☑ ") + fieldText(item, "activeForm", fieldText(item, "content"));
    }
    return QStringLiteral("☑ ") + QString::number(it->size());
}

QString describeTool(const QString& name, const Json& argsIn, const QString& productDir)
{
    // Static, so that `args` can refer to it or to the caller's object without a copy. Arguments
    // that are not an object are then treated as having no fields.
    static const Json empty = Json::object();
    const Json& args = argsIn.is_object() ? argsIn : empty;
    auto text = [&](const char* key) { return fieldText(args, key); };
    if (name == u"Bash") {
        // Line feeds are replaced and the ends trimmed before the cut, so outer white space
        // doesn't use up the 200 characters.
        QString line = QStringLiteral("$ ") + cutText(oneLine(text("command")), 200);
        const QString description = support::esTrim(text("description"));
        if (!description.isEmpty())
            line += QStringLiteral("  — ") + description;
        return line;
    }
    if (name == u"Read")
        return QStringLiteral("📖 ") + relPath(text("file_path"), productDir);
    if (name == u"Write")
        return QStringLiteral("📝 ") + relPath(text("file_path"), productDir);
    if (name == u"Edit" || name == u"MultiEdit")
        return QStringLiteral("✎ ") + relPath(text("file_path"), productDir);
    if (name == u"LS")
        return QStringLiteral("📂 ") + relPath(text("path"), productDir);
    if (name == u"Glob")
        return QStringLiteral("🔎 ") + text("pattern");
    if (name == u"Grep")
        return QStringLiteral("🔎 ") + cutText(oneLine(text("pattern")), 80);
    if (name == u"WebFetch")
        return QStringLiteral("🌐 ") + text("url");
    if (name == u"WebSearch")
        return QStringLiteral("🌐 ") + cutText(oneLine(text("query")), 120);
    if (name == u"TodoWrite")
        return todoLine(args);
    // The prompt stands in only when the description is absent or null; an empty description stays
    // empty.
    if (name == u"Task" || name == u"Agent")
        return QStringLiteral("🤖 ") + cutText(oneLine(fieldText(args, "description", text("prompt"))), 120);
    return QStringLiteral("🔧 ") + name;
}

QString describeKodaTool(const QString& name, const Json& argsIn, const QString& productDir)
{
    const Json args = argsIn.is_object() ? argsIn : Json::object();
    if (name == u"read_file") {
        Json mapped = Json::object();
        mapped["file_path"] = support::toStd(fieldText(args, "absolute_path", fieldText(args, "path")));
        return describeTool(QStringLiteral("Read"), mapped, productDir);
    }
    if (name == u"read_many_files") {
        // A value that is not a list becomes the single entry, possibly empty. An empty list
        // leaves no entry, and value(0) then gives an empty string instead of reading out of
        // range.
        QStringList paths;
        const auto it = args.find("paths");
        if (it != args.end() && it->is_array()) {
            for (const Json& p : *it)
                paths << support::jsonValueText(p, agentText);
        } else {
            paths << fieldText(args, "paths");
        }
        Json mapped = Json::object();
        mapped["file_path"] = support::toStd(paths.value(0));
        QString line = describeTool(QStringLiteral("Read"), mapped, productDir);
        if (paths.size() >= 2)
            line += QStringLiteral(" +") + QString::number(paths.size() - 1);
        return line;
    }
    if (name == u"web_fetch") {
        // The match runs to the next white space, so punctuation directly after a link is kept
        // with it. The prompt is searched when there is no url field; without a match the summary
        // is the bare mark.
        static const support::Regex url(QStringLiteral("https?://\\S+"));
        const support::RegexMatch m = url.match(fieldText(args, "url", fieldText(args, "prompt")));
        Json mapped = Json::object();
        mapped["url"] = support::toStd(m.hasMatch() ? m.captured() : QString());
        return describeTool(QStringLiteral("WebFetch"), mapped, productDir);
    }
    // These tools need only a new name: their arguments are passed on unchanged, so an entry
    // belongs here only if `describeTool` reads the same keys.
    static const QHash<QString, QString> names = {
        {QStringLiteral("write_file"), QStringLiteral("Write")},
        {QStringLiteral("replace"), QStringLiteral("Edit")},
        {QStringLiteral("run_shell_command"), QStringLiteral("Bash")},
        {QStringLiteral("list_directory"), QStringLiteral("LS")},
        {QStringLiteral("glob"), QStringLiteral("Glob")},
        {QStringLiteral("search_file_content"), QStringLiteral("Grep")},
        {QStringLiteral("google_web_search"), QStringLiteral("WebSearch")},
    };
    // A name not in the table is passed on as it is, so "Bash" is still described as a command and
    // "mystery" reaches the generic line.
    return describeTool(names.value(name, name), args, productDir);
}

} // namespace agents
