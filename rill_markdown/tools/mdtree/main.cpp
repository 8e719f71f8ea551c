// mdtree [--definitions] [--autolinks] FILE|-
// Parses a markdown file (or standard input) and prints its document tree, one node per
// line. An unreadable file gives a message and exit code 2.
#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/tree_text.h"
#include "support/device_read.h"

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

// The options are taken out first, then the input is read under a cap, parsed and printed in one
// write; wrong usage, an unreadable input and one over the cap all return 2.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // removeAll takes the option out wherever it stands and however often, so "a.md --autolinks"
    // leaves just a.md. An unknown option stays in the list and counts as the file name.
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
    constexpr qint64 kMaxInputBytes = 16 << 20; // the program's largest plan
    // One byte more than the cap may come back, which is how too big is told from just fitting:
    // 16777216 bytes pass, 16777217 are refused.
    const QByteArray bytes = support::readUpTo(file, kMaxInputBytes);
    if (bytes.size() > kMaxInputBytes) {
        std::fprintf(stderr, "mdtree: %s is larger than %lld bytes\n", qPrintable(args[0]), static_cast<long long>(kMaxInputBytes));
        return 2;
    }
    const QString text = QString::fromUtf8(bytes);
    // Collected from the whole text before parsing, because parseDocument takes the finished
    // definitions as input.
    const rill::MarkdownDefinitions definitions = rill::MarkdownDefinitions::collect(text);
    QString out;
    if (withDefinitions)
        out += rill::definitionsText(definitions);
    out += rill::treeText(rill::parseDocument(text, definitions), autolinks);
    const QByteArray written = out.toUtf8();
    std::fwrite(written.constData(), 1, size_t(written.size()), stdout);
    return 0;
}
