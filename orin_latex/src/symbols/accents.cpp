/*
 * Merges two source tables into one accent lookup, built in a function-local static so that
 * callers share a single table.
 */
#include "orin_latex/src/symbols/accents.h"

#include "orin_latex/src/symbols/symbol_source_tables.h"

namespace orin {

const OrderedTable<AccentInfo>& accents()
{
    static const OrderedTable<AccentInfo> table = [] {
        OrderedTable<AccentInfo> t;
        auto info = [](const AccentSourceRow& row) {
            return AccentInfo{QString::fromUtf16(row.text), row.stretchy, row.under, row.textMode,
                              row.mathMode};
        };
        for (const auto& row : accentSourceTableA())
            t.put(QString::fromUtf16(row.command), info(row));
        // A command already stored from table A keeps its row here; without the contains test, put
        // would overwrite its value.
        for (const auto& row : accentSourceTableB()) {
            const QString command = QString::fromUtf16(row.command);
            if (!t.contains(command))
                t.put(command, info(row));
        }
        return t;
    }();
    return table;
}

}  // namespace orin
