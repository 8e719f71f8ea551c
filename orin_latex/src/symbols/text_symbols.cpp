#include "orin_latex/src/symbols/text_symbols.h"

#include "orin_latex/src/symbols/symbol_source_tables.h"

namespace orin {

const OrderedTable<QString>& textSymbols()
{
    static const OrderedTable<QString> table = [] {
        OrderedTable<QString> t;
        for (const auto& row : textSymbolSourceTableA())
            t.put(QString::fromUtf16(row.command), QString::fromUtf16(row.text));
        const qsizetype coreCount = t.size();
        for (auto rows : {textSymbolSourceTableB(), textSymbolSourceTableC()}) {
            for (const auto& row : rows) {
                const QString command = QString::fromUtf16(row.command);
                bool core = false;
                for (qsizetype i = 0; i < coreCount && !core && t.contains(command); ++i)
                    core = t.at(i).first == command;
                if (!core)
                    t.put(command, QString::fromUtf16(row.text));
            }
        }
        return t;
    }();
    return table;
}

}  // namespace orin
