#pragma once
// The pieces of a row before spacing: the row builder turns a row's nodes into atoms (math
// with a TeX class), glue (material outside atom spacing: explicit spaces, text) and breaks
// (permitted line ends with a penalty); the chunker (breaking.h) spaces them.
#include "orin_latex/src/layout/box.h"
#include "orin_latex/src/layout/context.h"

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace orin {

// The nesting step of an atom of the class: +1 opening, -1 closing, else 0.
inline int nestOf(AtomType t) { return t == AtomType::open ? 1 : t == AtomType::close ? -1 : 0; }

// Lays a piece's material out again at an available width (fractions while breaking).
using FitFunction = std::function<Box(double width)>;

struct AtomPiece {
    // User-provided, so that a piece made in place sets its members only instead of first
    // clearing all of its bytes.
    AtomPiece() {}

    Box box;
    AtomType type = AtomType::ord;
    MathStyle style = MathStyle::text;  // the style and scale of the context the atom was made in
    double scale = 1;
    bool italicKern = false;         // add the box's italic correction after the atom
    char16_t symbolUnit = 0;         // a one-unit symbol's text, which ranks bin operators; else 0
    int nest = 0;                    // +1 opening, -1 closing delimiter
    FitFunction fit;
    std::optional<int> rtlRun;
    int trace = -1;                  // the trace record of the node (texprobe)

    void setContext(const LayoutContext& c)
    {
        style = c.style;
        scale = c.scale();
    }
};

struct GluePiece {
    Box box;
    std::optional<int> penalty;      // set for text spaces and breaks between words
    std::optional<int> rtlRun;
    int trace = -1;
};

struct BreakPiece {
    Box box;                          // the empty box
    int penalty = 0;
    std::optional<Box> hyphen;        // shown at the line end when the line breaks here
};

using Piece = std::variant<AtomPiece, GluePiece, BreakPiece>;
using PieceList = std::vector<Piece, detail::LayoutBlockAllocator<Piece>>;

// The box of any piece.
inline const Box& pieceBox(const Piece& piece)
{
    return std::visit([](const auto& p) -> const Box& { return p.box; }, piece);
}

}  // namespace orin
