#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace orin::probe {

// One texprobe command: reads TEXT with its flags, returns what it prints.
struct Command {
    QString name;
    QString help;
    std::function<QString(const QString& text, const QStringList& flags)> run;
    // Flags it accepts; one ending in "=" takes a value ("--strict=warn").
    QStringList flags = {};
    // What a flag's value may be, for the usage text ("ignore|warn|error").
    QString flagHelp = {};
};

// True when every flag is one the command accepts.
bool acceptsFlags(const Command& command, const QStringList& flags);

const QList<Command>& commands();
const Command* findCommand(const QString& name);

}  // namespace orin::probe
