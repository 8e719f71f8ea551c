#pragma once
// The environments the parser reads itself: per name, the kind of array it builds, its
// default columns and delimiters, its style, its numbering and the arguments after
// \begin{name}. Built once on first use; lookups are exact and case-sensitive.
#include "orin_latex/src/ast/node_records.h"
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QSet>

#include <optional>

namespace orin {

enum class EnvArgument { none, columnSpec, count };
enum class ListKind { bullet, number, description };

struct EnvSpec {
    ArrayKind kind = ArrayKind::array;
    ColumnList columns;
    std::optional<QString> left, right;
    std::optional<MathStyle> style;
    bool numbered = false;
    bool numberLast = false;
    EnvArgument argument = EnvArgument::none;
    bool alignOption = false;
    bool textCells = false;
    bool widthArgument = false;
    bool optionalArgument = false;
    // A second optional argument, a width: the cells are one centred column that wide.
    bool widthOption = false;
    bool dropBlankRows = false;
    std::optional<QString> envName;
    QSet<int> textColumns;
    std::optional<ListKind> listKind;
    bool positionOption = false;
};

// 88 names in their order.
const OrderedTable<EnvSpec>& environments();

// Plain columns with the given alignment letters ("rcl").
ColumnList alignColumns(QStringView letters);

}  // namespace orin
