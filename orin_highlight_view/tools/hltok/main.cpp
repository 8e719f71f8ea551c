// hltok --list | hltok --lang L [--theme light|dark] FILE|-
// Highlights a file (or standard input) with a built-in language and prints one segment
// per line: "start end scopes "text"", the scopes joined by ">" ("-" for none) and the
// text JSON-quoted; with --theme also the merged style (#AARRGGBB italic bold underline).
// Lines are written as they are made. A file over 16 MiB is refused; the output stops
// after 64 MiB (a deep nesting prints its whole scope stack on every line) with a note on
// standard error.
// Exit codes: 2 for usage, an unknown language or an unreadable or too large file; 1 for
// a grammar or matching error; 3 when the output was cut.
#include "orin_highlight/orin_highlight.h"
#include "orin_highlight_view/src/code_styles.h"
#include "support/device_read.h"
#include "support/json.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

// The largest file read, as the program's largest document (a plan), and the output written.
constexpr qint64 kMaxInputBytes = 16 << 20;
constexpr qint64 kMaxOutputBytes = 64 << 20;

using namespace orin::highlight;

namespace {

int usage()
{
    std::fputs("usage: hltok --list | hltok --lang L [--theme light|dark] FILE|-\n", stderr);
    return 2;
}

qint64 write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return bytes.size();
}

QString styleText(const Style& s)
{
    QString out = s.color ? QStringLiteral("#%1").arg(*s.color, 8, 16, QLatin1Char('0')).toUpper().replace(u'X', u'x')
                          : QStringLiteral("-");
    if (s.italic.value_or(false))
        out += QStringLiteral(" italic");
    if (s.bold.value_or(false))
        out += QStringLiteral(" bold");
    if (s.underline.value_or(false))
        out += QStringLiteral(" underline");
    return out;
}

// Writes the segments, one a line, up to kMaxOutputBytes; false when it stopped there.
bool writeSegments(const HighlightResult& result, CodeStyles* styles)
{
    qint64 written = 0;
    const ScopeTable& table = result.scopeTable();
    for (int line = 0; line < result.lineCount() && written <= kMaxOutputBytes; ++line) {
        result.forEachSegment(line, [&](int start, int end, int scopeId) {
            if (written > kMaxOutputBytes)
                return;
            const QStringList stack = table.stack(scopeId);
            QString out = QStringLiteral("%1 %2 %3 ").arg(start).arg(end).arg(stack.isEmpty() ? QStringLiteral("-")
                                                                                                : stack.join(u'>'));
            out += QString::fromUtf8(support::dumpJson(support::toJson(result.text().mid(start, end - start))));
            if (styles)
                out += u' ' + styleText(styles->mergedOf(table, scopeId));
            out += u'\n';
            written += write(out);
        });
    }
    return written <= kMaxOutputBytes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const LanguageRegistry registry;
    if (args == QStringList{QStringLiteral("--list")}) {
        for (const GrammarPtr& g : registry.grammars())
            write(g->name + u'\n');
        return 0;
    }
    QString language, theme, path;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--lang" && i + 1 < args.size())
            language = args[++i];
        else if (args[i] == u"--theme" && i + 1 < args.size())
            theme = args[++i];
        else if (path.isEmpty())
            path = args[i];
        else
            return usage();
    }
    if (language.isEmpty() || path.isEmpty() || !(theme.isEmpty() || theme == u"light" || theme == u"dark"))
        return usage();
    const GrammarPtr grammar = registry.lookup(language);
    if (!grammar) {
        std::fprintf(stderr, "hltok: unknown language %s\n", qPrintable(language));
        return 2;
    }
    QFile file;
    const bool opened = path == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                     : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        std::fprintf(stderr, "hltok: cannot read %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return 2;
    }
    const QByteArray bytes = support::readUpTo(file, kMaxInputBytes);
    if (bytes.size() > kMaxInputBytes) {
        std::fprintf(stderr, "hltok: %s is larger than %lld bytes\n", qPrintable(path), kMaxInputBytes);
        return 2;
    }
    const QString text = QString::fromUtf8(bytes);
    std::optional<CodeStyles> styles;
    if (!theme.isEmpty())
        styles.emplace(theme == u"dark" ? darkTheme() : lightTheme());
    try {
        const HighlightResult result = Highlighter(&registry).highlight(text, *grammar);
        if (!writeSegments(result, styles ? &*styles : nullptr)) {
            std::fflush(stdout);
            std::fprintf(stderr, "hltok: output cut after %lld bytes\n", kMaxOutputBytes);
            return 3;
        }
    } catch (const GrammarException& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hltok: %s\n", e.what());
        return 1;
    }
    return 0;
}
