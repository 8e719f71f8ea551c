#pragma once
// Parsers of agent programs' standard output: each line in, progress lines out, while
// collecting the session id, the final text, the error flag and the cost.
#include "support/json_text.h"

#include <QString>
#include <QStringList>

namespace agents {

// Trimmed; longer than `limit` characters: the first `limit` and "…".
QString shortText(const QString& text, qsizetype limit = 300);

class StreamParser {
public:
    virtual ~StreamParser() = default;
    virtual QStringList feed(const QString& line) = 0;

    QString sessionId;
    QString text;
    bool isError = false;
    double cost = 0;
};

// Claude Code's "stream-json" events.
class ClaudeStreamParser : public StreamParser {
public:
    explicit ClaudeStreamParser(QString productDir) : _productDir(std::move(productDir)) {}
    QStringList feed(const QString& line) override;

private:
    void assistant(const support::Json& event, QStringList& out) const;
    void user(const support::Json& event, QStringList& out) const;
    QString _productDir;
};

// Codex's "--json" events, in the current and the older form.
class CodexStreamParser : public StreamParser {
public:
    QStringList feed(const QString& line) override;

private:
    void item(const support::Json& event, bool completed, QStringList& out);
    void legacy(const support::Json& event, QStringList& out);
};

// Plain text output (Koda): every non-blank line passes; the last six, each cut at
// kMaxKeptLineBytes, are the text.
class PlainStreamParser : public StreamParser {
public:
    QStringList feed(const QString& line) override;

private:
    QStringList _last;
};

} // namespace agents
