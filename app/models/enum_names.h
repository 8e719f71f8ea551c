#pragma once
// The stored names of an enumeration's values, in value order, for its name/parse pair.
// The table is tied to the enumeration: `last` is its last value and the constructor
// refuses at compile time a list with more or fewer names than values.
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>

namespace models {

template <typename E, E last>
class EnumNames {
public:
    static constexpr size_t count = size_t(last) + 1;

    template <typename... Names>
    constexpr explicit EnumNames(Names... names) : _names{names...}
    {
        static_assert(sizeof...(Names) == count, "one name for each value of the enumeration");
    }

    QString name(E value) const { return QString::fromUtf16(_names[size_t(value)]); }
    // The value of exactly that name (case-sensitive); none for any other text.
    std::optional<E> find(QStringView name) const
    {
        for (size_t i = 0; i < count; ++i)
            if (name == QStringView(_names[i]))
                return E(i);
        return std::nullopt;
    }

private:
    std::array<const char16_t*, count> _names;
};

} // namespace models
