#include "orin_latex/src/parser/command_table.h"

namespace orin {

const OrderedTable<CommandSpec>& commandTable()
{
    static const OrderedTable<CommandSpec> table;
    return table;
}

const QSet<QString>& environmentNames()
{
    static const QSet<QString> names;
    return names;
}

}  // namespace orin
