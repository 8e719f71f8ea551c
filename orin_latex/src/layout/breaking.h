#pragma once
// Atom chunks: a row's pieces (pieces.h) with TeX's inter-atom spacing and italic kerns put
// between them and, for rows to be broken into lines, the penalties of the places where a
// line may end. Row assembly joins the chunk boxes with Box::hbox; the line breaker of
// paragraph cells (LayoutEngine::_breakLines, defined in breaking.cpp) works on the chunks.
//
//   std::vector<Chunk> cs = atomChunks(pieces, LineBreaking::none);  // spacing only
#include "orin_latex/src/layout/pieces.h"

namespace orin {

struct Chunk {
    Box box;
    std::optional<AtomType> type;  // absent for glue and spacing chunks
    bool discardable = false;      // vanishes at the start or end of a line
    std::optional<int> penalty;    // cost of ending a line after it; absent: no break here
    bool noBreak = false;          // an explicit break of 10000 or more followed it
    bool stretchable = false;      // takes a share of a justified line's extra width
    std::optional<Box> hyphen;
    FitFunction fit;
    std::optional<int> rtlRun;
    char16_t symbolUnit = 0;       // a one-unit symbol's text, else 0
    int nest = 0;
    int trace = -1;                // the trace record of the atom's node (texprobe)
};

// TeX's rules that turn a bin atom into ord where it lacks an operand; types change in
// place, in the order given.
void binToOrd(const std::vector<AtomType*>& types);

// The chunks of the pieces. Atom types of `pieces` pass through binToOrd in place; boxes
// are shared. `mode` is LineBreaking::none (spacing and kerns) or LineBreaking::display
// (also the break penalties); other modes are treated as none.
std::vector<Chunk> atomChunks(PieceList& pieces, LineBreaking mode);
// Box::hbox of the boxes of atomChunks(pieces, LineBreaking::none), without building chunks;
// the pieces' boxes are moved into the row.
Box atomRow(PieceList& pieces);

// The inter-atom space between two classes, in mu (0, 3, 4 or 5); `scriptLike` is true when
// the right atom is in script or scriptscript style, where the conditional spaces vanish.
int atomSpacing(AtomType left, AtomType right, bool scriptLike);

}  // namespace orin
