#pragma once
// A highlight style: optional text attributes that merge, so that a nested scope keeps
// what its parent scope set. An absent field means "not set here"; false is set.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orin::highlight {

struct Style {
    std::optional<uint32_t> color;      // ARGB
    std::optional<uint32_t> background; // ARGB
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;

    bool isEmpty() const { return !color && !background && !bold && !italic && !underline; }
    // Every field that `other` sets wins over this style's.
    Style merge(const std::optional<Style>& other) const;
    bool operator==(const Style&) const = default;
};

size_t qHash(const Style& style, size_t seed = 0);

} // namespace orin::highlight
