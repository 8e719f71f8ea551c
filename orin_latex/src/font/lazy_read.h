#pragma once
// A part of a font read on first use. A read that threw is remembered: later uses throw the
// same error again without reading, so a damaged table costs one read, like an intact one.
#include "orin_latex/src/font/font_format_exception.h"

#include <optional>
#include <utility>

namespace orin {

template <typename T>
class LazyRead {
public:
    // The value, read by `read` at the first call.
    template <typename Read>
    const T& get(Read&& read)
    {
        if (_value) return *_value;
        if (_failure) throw *_failure;
        try {
            _value.emplace(std::forward<Read>(read)());
        } catch (const FontFormatException& e) {
            _failure = e;
            throw;
        }
        return *_value;
    }

private:
    std::optional<T> _value;
    std::optional<FontFormatException> _failure;
};

}  // namespace orin
