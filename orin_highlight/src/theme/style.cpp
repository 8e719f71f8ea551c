/*
 * Merges styles field by field and hashes the same five fields that equality compares, so equal
 * styles get equal hashes under one seed.
 */
#include "orin_highlight/src/theme/style.h"

#include <QHashFunctions>

namespace orin::highlight {

Style Style::merge(const std::optional<Style>& other) const
{
    if (!other || other->isEmpty())
        return *this;
    if (isEmpty())
        return *other;
    return Style{other->color ? other->color : color, other->background ? other->background : background,
                 other->bold ? other->bold : bold, other->italic ? other->italic : italic,
                 other->underline ? other->underline : underline};
}

namespace {
// An optional field as a number: 0 for absent, else 1 + value.
template <class T>
size_t fieldCode(const std::optional<T>& v)
{
    // Adding 1 keeps a set false apart from an absent field: absent gives 0, false 1 and true 2.
    return v ? size_t(*v) + 1 : 0;
}
} // namespace

size_t qHash(const Style& s, size_t seed)
{
    return qHashMulti(seed, fieldCode(s.color), fieldCode(s.background), fieldCode(s.bold), fieldCode(s.italic),
                      fieldCode(s.underline));
}

} // namespace orin::highlight
