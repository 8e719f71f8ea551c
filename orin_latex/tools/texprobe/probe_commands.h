#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace orin::probe {

// One texprobe command: reads TEXT, returns what it prints.
struct Command {
    QString name;
    QString help;
    std::function<QString(const QString&)> run;
};

const QList<Command>& commands();
const Command* findCommand(const QString& name);

}  // namespace orin::probe
