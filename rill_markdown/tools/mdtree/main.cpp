// mdtree [--definitions] [--autolinks] FILE|-
// Parses a markdown file (or standard input) and prints its document tree, one node per
// line. An unreadable file gives a message and exit code 2.
#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/tree_text.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: mdtree [--definitions] [--autolinks] FILE|-\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool withDefinitions = args.removeAll(QStringLiteral("--definitions")) > 0;
    const bool autolinks = args.removeAll(QStringLiteral("--autolinks")) > 0;
    if (args.size() != 1)
        return usage();
    QFile file;
    const bool opened = args[0] == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                        : (file.setFileName(args[0]), file.open(QIODevice::ReadOnly));
    if (!opened) {
        std::fprintf(stderr, "mdtree: cannot read %s: %s\n", qPrintable(args[0]), qPrintable(file.errorString()));
        return 2;
    }
    const QString text = QString::fromUtf8(file.readAll());
    const rill::MarkdownDefinitions definitions = rill::MarkdownDefinitions::collect(text);
    QString out;
    if (withDefinitions)
        out += rill::definitionsText(definitions);
    out += rill::treeText(rill::parseDocument(text, definitions), autolinks);
    const QByteArray bytes = out.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return 0;
}
