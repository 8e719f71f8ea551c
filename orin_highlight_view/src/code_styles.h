#pragma once
// Text styles of a highlight result's scope ids in one theme, and the styled spans of a
// whole result. A `CodeStyles` caches the merged style of every scope id it has seen
// for the scope table it was last asked about; a new table starts the caches again.
#include "orin_highlight/src/engine/scope_table.h"
#include "orin_highlight/src/theme/orin_theme.h"

#include <vector>

namespace orin::highlight {

// The attributes a text style sets; unset ones are inherited from the enclosing text.
struct CodeTextStyle {
    std::optional<uint32_t> color;      // ARGB
    std::optional<uint32_t> background; // ARGB
    std::optional<int> weight;          // 700 bold, 400 normal
    std::optional<bool> italic;
    std::optional<bool> underline; // false: explicitly no decoration
    bool operator==(const CodeTextStyle&) const = default;
};

CodeTextStyle textStyleFromStyle(const Style& style);

class CodeStyles {
public:
    explicit CodeStyles(OrinTheme theme) : _theme(std::move(theme)) {}

    const OrinTheme& theme() const { return _theme; }
    // The text style of scope id `id` of `table` (id 0 is the empty style). By value: the
    // next call may grow the caches.
    CodeTextStyle of(const ScopeTable& table, int id);
    // The merged theme style of scope id `id` of `table`.
    Style mergedOf(const ScopeTable& table, int id);

private:
    void fill(const ScopeTable& table, int id);
    std::optional<Style> themeStyle(QString name) const;

    OrinTheme _theme;
    uint64_t _table = 0; // serial of the table the caches belong to
    std::vector<Style> _merged{Style{}};
    std::vector<CodeTextStyle> _textStyles{CodeTextStyle{}};
};

} // namespace orin::highlight
