/*
 * Hashes an optional field to 0 when empty and to its value's hash plus 1 when set, then folds the
 * fields into the seed in argument order.
 */
#pragma once
// Hashing helpers for the optional fields of the element styles.
#include "boxes/theme_color.h"

#include <QColor>
#include <QHashFunctions>
#include <functional>
#include <optional>
#include <type_traits>

namespace rill::detail {

inline size_t hashField(const std::optional<QColor>& c) { return c ? size_t(c->rgba()) + 1 : 0; }
inline size_t hashField(const std::optional<boxes::ThemeColor>& c) { return c ? qHash(*c) + 1 : 0; }
template <typename T>
size_t hashField(const std::optional<T>& v)
{
    if (!v)
        return 0;
    if constexpr (std::is_enum_v<T>) {
        // The plus 1 keeps an enumerator of value 0 apart from an empty field.
        return size_t(*v) + 1;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::hash<T>()(*v) + 1;
    } else {
        using ::qHash;
        return qHash(*v) + 1;
    }
}
template <typename... T>
size_t hashFields(size_t seed, const T&... fields)
{
    return qHashMulti(seed, hashField(fields)...);
}

} // namespace rill::detail
