// texprobe: a developer's view into the math engine.
#include "orin_latex/tools/texprobe/font_probe.h"
#include "orin_latex/tools/texprobe/probe_commands.h"
#include "support/device_read.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <cstdio>

namespace {

void printUsage() {
    QString usage = QStringLiteral("usage: texprobe COMMAND [FLAGS] TEXT|-\ncommands:\n");
    // The negative width pads names on the right to 12 columns. The help goes in last, so a
    // percent sign in it is not taken for a marker.
    for (const orin::probe::Command& c : orin::probe::commands())
        usage += QStringLiteral("  %1  %2\n").arg(c.name, -12).arg(c.help);
    std::fputs(usage.toUtf8().constData(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Comes before the count check because the font command parses its own arguments and returns
    // its own exit code.
    if (args.size() >= 2 && args[1] == u"font") return orin::probe::runFontProbe(args.mid(2));
    if (args.size() < 3) {
        printUsage();
        return 2;
    }
    const orin::probe::Command* command = orin::probe::findCommand(args[1]);
    // Everything between the command and the last argument: four arguments give mid(2, 1), three
    // give none. The text may thus begin with "--" without being read as a flag.
    const QStringList flags = args.mid(2, args.size() - 3);
    if (!command || !orin::probe::acceptsFlags(*command, flags)) {
        printUsage();
        return 2;
    }
    QString text = args.last();
    if (text == u"-") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            std::fputs("texprobe: cannot read standard input\n", stderr);
            return 1;
        }
        // The engine bounds its own work; the tool bounds what it holds of a pipe.
        constexpr qint64 kMaxInputBytes = 16 << 20;
        // Exactly 16777216 bytes still pass. A final newline from the pipe stays in the text.
        const QByteArray bytes = support::readUpTo(in, kMaxInputBytes);
        if (bytes.size() > kMaxInputBytes) {
            std::fputs("texprobe: standard input is larger than 16777216 bytes\n", stderr);
            return 2;
        }
        text = QString::fromUtf8(bytes);
    }
    const QString out = command->run(text, flags);
    std::fputs(out.toUtf8().constData(), stdout);
    // Diagnostics do not change the exit code; a caller has to look for them in the output.
    return 0;
}
