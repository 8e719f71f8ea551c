#pragma once
// A highlighting theme: one `Style` per scope name. A name missing from `styles` takes
// the style of its nearest dotted ancestor (the lookup is `CodeStyles`'s). The program
// has two, `lightTheme()` and `darkTheme()`, which style the same 29 names.
#include "orin_highlight/src/theme/style.h"

#include <QString>
#include <map>

namespace orin::highlight {

struct OrinTheme {
    QString name;
    std::map<QString, Style> styles;
};

const OrinTheme& lightTheme();
const OrinTheme& darkTheme();

} // namespace orin::highlight
