#pragma once

#include <cstddef>
#include <cstdint>

namespace orin::unicode {

// Tables generated from the Unicode Character Database 16.0.0, sorted by their key.
struct CombiningClassEntry {
    char32_t codePoint;
    uint8_t combiningClass;
};
struct DecompositionEntry {
    char32_t codePoint;
    char32_t first;
    char32_t second;  // 0 for a singleton mapping
};
struct CompositionEntry {
    uint64_t key;  // first * 0x110000 + second
    char32_t composite;
};

extern const CombiningClassEntry kCombiningClasses[];
extern const size_t kCombiningClassCount;
extern const DecompositionEntry kDecompositions[];
extern const size_t kDecompositionCount;
extern const CompositionEntry kCompositions[];
extern const size_t kCompositionCount;

}  // namespace orin::unicode
