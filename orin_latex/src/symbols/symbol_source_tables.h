#pragma once
// The constant source rows of the symbol, text-symbol and accent tables, in table order.
#include "orin_latex/src/ast/math_values.h"

#include <span>

namespace orin {

struct SymbolSourceRow {
    const char16_t* command;
    const char16_t* text;
    AtomType atom;
    bool variant;
};

struct TextSymbolSourceRow {
    const char16_t* command;
    const char16_t* text;
};

struct AccentSourceRow {
    const char16_t* command;
    const char16_t* text;
    bool stretchy;
    bool under;
    bool textMode;
    bool mathMode;
};

// A: core LaTeX and AMS symbols; B: Unicode math names; C: further symbol packages.
std::span<const SymbolSourceRow> symbolSourceTableA();
std::span<const SymbolSourceRow> symbolSourceTableB();
std::span<const SymbolSourceRow> symbolSourceTableC();

std::span<const TextSymbolSourceRow> textSymbolSourceTableA();
std::span<const TextSymbolSourceRow> textSymbolSourceTableB();
std::span<const TextSymbolSourceRow> textSymbolSourceTableC();

// A: full rows; B: math-only accents.
std::span<const AccentSourceRow> accentSourceTableA();
std::span<const AccentSourceRow> accentSourceTableB();

}  // namespace orin
