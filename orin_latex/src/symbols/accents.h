#pragma once
// Accent commands with their character and how they are set.
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QString>

namespace orin {

struct AccentInfo {
    // The accent character, or "overlinesegment", "underlinesegment", "widetriangle" for
    // the accents the layout draws itself.
    QString text;
    bool stretchy = false;
    bool under = false;
    bool textMode = false;
    bool mathMode = false;
};

// 100 commands (with their backslash), built once on first use.
const OrderedTable<AccentInfo>& accents();

}  // namespace orin
