#pragma once
// The package commands whose expansion depends on their arguments, for the package table.
#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/symbols/ordered_table.h"

namespace orin::package_commands {

// Handlers of commands declared by an argument signature.
OutPieces bigstrut(MacroExpander& x, const PackageArgs& a);
OutPieces arrowBetweenLines(MacroExpander& x, const PackageArgs& a);
OutPieces aboxed(MacroExpander& x, const PackageArgs& a);
OutPieces xmathstrut(MacroExpander& x, const PackageArgs& a);
OutPieces moveEqLeft(MacroExpander& x, const PackageArgs& a);
OutPieces mathmakebox(MacroExpander& x, const PackageArgs& a);
OutPieces indices(MacroExpander& x, const PackageArgs& a);
OutPieces tensor(MacroExpander& x, const PackageArgs& a);
OutPieces nuclide(MacroExpander& x, const PackageArgs& a);
OutPieces sVert(MacroExpander& x, const PackageArgs& a);
OutPieces unitfrac(MacroExpander& x, const PackageArgs& a);
OutPieces columncolor(MacroExpander& x, const PackageArgs& a);
OutPieces difsfrac(MacroExpander& x, const PackageArgs& a);

// Commands that read the token stream themselves.
TokenList mleft(MacroExpander& x, const Token& t);
TokenList toggle(MacroExpander& x, const Token& t);
TokenList unicodeChar(MacroExpander& x, const Token& t);
TokenList eqno(MacroExpander& x, const Token& t);

// The commath size command of a size argument's text: "" for 0 or an unreadable size,
// \big \Big \bigg \Bigg for 1 to 4, "" for -1 as well.
QString commathSize(const QString& text);
// commath: sized delimiters (\del, \abs[2], ...), derivatives (\od, \dpd, ...), mixed
// partial derivatives (\md, \tmd, \dmd).
MacroPtr commathSized(const QString& left, const QString& right, bool bang = false);
MacroPtr commathDerivative(const QString& differential, const QString& style = {});
MacroPtr commathMixed(const QString& fraction, bool inner = false);
// \abs, \norm and \eval: the commath form when a closed "[...]" follows, else the physics one.
const OrderedTable<MacroPtr>& overPhysicsFallbacks();

// interval: \interval and its presets ("open,", ...), and \intervalconfig, whose settings
// hold until the end of the group.
MacroPtr interval(const QString& preset);
TokenList intervalConfig(MacroExpander& x, const Token& t);

// The staggered indices of a token list: each ^ or _ index on an empty base of its own.
TokenList staggered(const TokenList& tokens);

// Colour definitions, cramped laps, \mleftright and extensible arrows.
MacroPtr defineColor(bool let, bool provide);
MacroPtr cramped(const QString& lap);
TokenList mleftright(MacroExpander& x, const Token& t);
TokenList mleftrightRestore(MacroExpander& x, const Token& t);
TokenList newExtArrow(MacroExpander& x, const Token& t);
TokenList newExtArrowByCode(MacroExpander& x, const Token& t);

// User cases-like and gathered-like environments.
TokenList defineCases(MacroExpander& x, const Token& t);
TokenList defineGathered(MacroExpander& x, const Token& t);

}  // namespace orin::package_commands
