/*
 * Collects the text-mode commands of three source tables into one shared table, built on the first
 * call.
 */
#include "orin_latex/src/symbols/text_symbols.h"

#include "orin_latex/src/symbols/symbol_source_tables.h"

namespace orin {

const OrderedTable<QString>& textSymbols()
{
    static const OrderedTable<QString> table = [] {
        OrderedTable<QString> t;
        for (const auto& row : textSymbolSourceTableA())
            t.put(QString::fromUtf16(row.command), QString::fromUtf16(row.text));
        // Entries stored so far are fixed: a row of B or C cannot change them, while C may replace
        // a value from B.
        const qsizetype coreCount = t.size();
        for (auto rows : {textSymbolSourceTableB(), textSymbolSourceTableC()}) {
            for (const auto& row : rows)
                t.putAfter(coreCount, QString::fromUtf16(row.command), QString::fromUtf16(row.text));
        }
        return t;
    }();
    return table;
}

}  // namespace orin
