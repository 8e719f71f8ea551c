/*
 * Resolves scope ids to styles by inheritance: an id's style is its parent's merged with the
 * theme's entry for its own name. Both public lookups first extend two parallel vectors, indexed
 * by scope id, as far as the id asked for.
 */
#include "orin_highlight_view/src/code_styles.h"

namespace orin::highlight {

CodeTextStyle textStyleFromStyle(const Style& s)
{
    CodeTextStyle t;
    t.color = s.color;
    t.background = s.background;
    if (s.bold)
        t.weight = *s.bold ? 700 : 400;
    t.italic = s.italic;
    t.underline = s.underline;
    return t;
}

std::optional<Style> CodeStyles::themeStyle(QString name) const
{
    for (;;) {
        // The longest dotted prefix wins: "comment.doc" is tried first, then "comment", then
        // nothing.
        if (const auto it = _theme.styles.find(name); it != _theme.styles.end())
            return it->second;
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0)
            return std::nullopt;
        name.truncate(dot);
    }
}

void CodeStyles::fill(const ScopeTable& table, int id)
{
    if (_table != table.serial()) {
        _table = table.serial();
        _merged.resize(1);
        _textStyles.resize(1);
    }
    // Ids are filled in ascending order, so a parent needs a smaller id than its child to be in
    // _merged already.
    for (int i = int(_merged.size()); i <= id; ++i) {
        const Style parent = _merged[size_t(table.parentOf(i))];
        const Style merged = parent.merge(themeStyle(table.names()[table.nameOf(i)]));
        _merged.push_back(merged);
        _textStyles.push_back(textStyleFromStyle(merged));
    }
}

CodeTextStyle CodeStyles::of(const ScopeTable& table, int id)
{
    fill(table, id);
    return _textStyles[size_t(id)];
}

Style CodeStyles::mergedOf(const ScopeTable& table, int id)
{
    fill(table, id);
    return _merged[size_t(id)];
}

} // namespace orin::highlight
