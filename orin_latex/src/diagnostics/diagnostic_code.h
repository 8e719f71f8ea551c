#pragma once
// Every code a diagnostic of the engine can carry, with what it means. A code's name (the
// lowerCamelCase text of `name`) is part of the engine's interface: clients and tools read
// it, so a name never changes once given.
#include <QtCore/QString>

#include <cstdint>

namespace orin {

enum class DiagnosticCode : uint8_t {
    // Limits passed (thrown as LimitExceeded, then reported once; the rest of the input is ended).
    maxExpand,   // more macro expansions than the limit: likely an endless loop
    maxTokens,   // an expansion produced more tokens than the limit: a runaway definition
    maxNesting,  // groups, arguments or boxes nested deeper than the limit
    maxNodes,    // the formula has more nodes than the limit
    maxLayout,   // the formula is too large to lay out
    maxWork,     // the formulas of one block passed the work budget they share (WorkBudget)

    // TeX quantities and characters.
    missingNumber,        // a number was expected: read as zero
    invalidSize,          // a dimension or size argument is not one
    dimensionTooLarge,    // a dimension past 16383.99999pt
    arithmeticOverflow,   // register arithmetic left the integer range
    invalidRegister,      // a command that is no register after \advance, \multiply, …
    invalidThe,           // \the before something that has no value
    invalidChar,          // \char without a character code
    invalidCharacter,     // \unicode with a code that is no character
    unsupportedMathChar,  // \mathchar, \mathaccent or \delimiter of a code without a character (warning)

    // The macro language.
    macroDelimiterMismatch,  // a delimited macro not followed by its leading delimiter
    missingEndcsname,        // \csname without \endcsname
    extraEndcsname,          // \endcsname without \csname
    extraElse,               // \else or \or outside a conditional (warning)
    extraFi,                 // \fi outside a conditional (warning)
    invalidUnless,           // \unless not followed by a conditional
    missingRelation,         // a numeric comparison without <, = or >
    invalidDefinition,       // a definition whose name or parameters are malformed
    invalidGlobal,           // \global not followed by a definition
    invalidArgumentSpec,     // an xparse argument specification that cannot be read
    redefinition,            // \newcommand, \newcounter, … of a name already defined
    undefinedCounter,        // a counter used before \newcounter
    undefinedLength,         // a length command used before \newlength

    // Structure of the formula.
    unexpectedEnd,             // the input ended where more was needed, or \end without \begin
    extraBrace,                // } without {
    missingBrace,              // { left open before \end
    missingArgument,           // a command without its argument
    missingScript,             // ^ or _ without a script
    doubleSubscript,           // a second subscript on one base
    doubleSuperscript,         // a second superscript on one base
    primeAfterSuperscript,     // a prime after a superscript (non-strict)
    limitsWithoutOperator,     // \limits or \nolimits not after a large operator
    multipleInfix,             // two infix fractions (\over, \choose, …) in one group
    missingRight,              // \left without \right
    unmatchedRight,            // \right without \left
    unmatchedMiddle,           // \middle without \left
    unmatchedBracket,          // \] without \[
    unmatchedParen,            // \) without \(
    unmatchedEndgroup,         // \endgroup without \begingroup
    invalidDelimiter,          // \left, \right, \big… followed by something that is no delimiter
    escapedBracket,            // \[ or \] used as a delimiter: read as the bracket (non-strict)
    misplacedCr,               // \cr or \tabularnewline outside an environment
    misplacedAlignment,        // & outside an array or aligned environment
    misplacedDollar,           // $ inside math
    mathShiftInMath,           // $ or $$ inside math that does nothing (non-strict)
    displayMathInMath,         // \[…\] inside a formula: read as display style (non-strict)
    paragraphInMath,           // an empty line (\par) inside math
    parameterOutsideMacro,     // # outside a macro definition
    undefinedControlSequence,  // a command that nothing defines
    doubledBackslashes,        // every backslash written twice: read as single ones (warning)
    implicitAlignment,         // & outside an environment: laid out as aligned (warning)

    // Commands in the wrong mode (non-strict).
    mathCommandInText,  // a math command in text mode
    mathSymbolInText,   // a math symbol in text mode
    mathAccentInText,   // a math accent in text mode
    textSymbolInMath,   // a text symbol in math mode
    textAccentInMath,   // a text accent in math mode
    scriptInText,       // ^ or _ in text mode
    boldmathInMath,     // \boldmath or \unboldmath inside math

    // Environments and alignments.
    unknownEnvironment,     // \begin of an environment nothing defines
    mismatchedEnvironment,  // \end of another environment than the open one
    invalidColumnSpec,      // an array's column specification cannot be read
    invalidArgument,        // an environment's width or column count cannot be read
    invalidAlign,           // an alignment letter other than l, c or r
    invalidMulticolumn,     // \multicolumn without a column count
    multicolumnTooWide,     // \multicolumn spanning more columns than are left
    invalidCline,           // \cline without a column range
    misplacedNoalign,       // \noalign other than between the rows of an alignment
    misplacedRule,          // \hline and its kin other than at the start of a row
    invalidCdArrow,         // an @ arrow of a CD diagram that is none of the known ones
    misplacedItem,          // \item outside a list
    proofStackUnderflow,    // a proof-tree inference with fewer premises than it needs
    unexpectedInProof,      // something other than a proof-tree command in a prooftree (warning)

    // Arguments of particular commands.
    invalidColor,   // a colour name or value that cannot be read
    invalidPenalty, // \penalty without a number
    muUnit,         // a math skip without mu units, or a text skip with them (non-strict)
    multipleTag,    // a second \tag in one row
    multipleLabel,  // a second \label in one row
    unknownTagForm, // a tag form nothing defines
    untrusted,      // a command that needs trust (a link, a picture, …), which is never granted (warning)

    // Fonts.
    unreadableGlyph,  // a glyph whose outline the font's data cannot give: left blank (warning)

    // Bounded reporting.
    moreDiagnostics,  // stands for the diagnostics past the kept number ("and N more")
};

// The code's name, for example "macroDelimiterMismatch".
inline QString name(DiagnosticCode code)
{
    using C = DiagnosticCode;
    switch (code) {
    case C::maxExpand: return QStringLiteral("maxExpand");
    case C::maxTokens: return QStringLiteral("maxTokens");
    case C::maxNesting: return QStringLiteral("maxNesting");
    case C::maxNodes: return QStringLiteral("maxNodes");
    case C::maxLayout: return QStringLiteral("maxLayout");
    case C::maxWork: return QStringLiteral("maxWork");
    case C::missingNumber: return QStringLiteral("missingNumber");
    case C::invalidSize: return QStringLiteral("invalidSize");
    case C::dimensionTooLarge: return QStringLiteral("dimensionTooLarge");
    case C::arithmeticOverflow: return QStringLiteral("arithmeticOverflow");
    case C::invalidRegister: return QStringLiteral("invalidRegister");
    case C::invalidThe: return QStringLiteral("invalidThe");
    case C::invalidChar: return QStringLiteral("invalidChar");
    case C::invalidCharacter: return QStringLiteral("invalidCharacter");
    case C::unsupportedMathChar: return QStringLiteral("unsupportedMathChar");
    case C::macroDelimiterMismatch: return QStringLiteral("macroDelimiterMismatch");
    case C::missingEndcsname: return QStringLiteral("missingEndcsname");
    case C::extraEndcsname: return QStringLiteral("extraEndcsname");
    case C::extraElse: return QStringLiteral("extraElse");
    case C::extraFi: return QStringLiteral("extraFi");
    case C::invalidUnless: return QStringLiteral("invalidUnless");
    case C::missingRelation: return QStringLiteral("missingRelation");
    case C::invalidDefinition: return QStringLiteral("invalidDefinition");
    case C::invalidGlobal: return QStringLiteral("invalidGlobal");
    case C::invalidArgumentSpec: return QStringLiteral("invalidArgumentSpec");
    case C::redefinition: return QStringLiteral("redefinition");
    case C::undefinedCounter: return QStringLiteral("undefinedCounter");
    case C::undefinedLength: return QStringLiteral("undefinedLength");
    case C::unexpectedEnd: return QStringLiteral("unexpectedEnd");
    case C::extraBrace: return QStringLiteral("extraBrace");
    case C::missingBrace: return QStringLiteral("missingBrace");
    case C::missingArgument: return QStringLiteral("missingArgument");
    case C::missingScript: return QStringLiteral("missingScript");
    case C::doubleSubscript: return QStringLiteral("doubleSubscript");
    case C::doubleSuperscript: return QStringLiteral("doubleSuperscript");
    case C::primeAfterSuperscript: return QStringLiteral("primeAfterSuperscript");
    case C::limitsWithoutOperator: return QStringLiteral("limitsWithoutOperator");
    case C::multipleInfix: return QStringLiteral("multipleInfix");
    case C::missingRight: return QStringLiteral("missingRight");
    case C::unmatchedRight: return QStringLiteral("unmatchedRight");
    case C::unmatchedMiddle: return QStringLiteral("unmatchedMiddle");
    case C::unmatchedBracket: return QStringLiteral("unmatchedBracket");
    case C::unmatchedParen: return QStringLiteral("unmatchedParen");
    case C::unmatchedEndgroup: return QStringLiteral("unmatchedEndgroup");
    case C::invalidDelimiter: return QStringLiteral("invalidDelimiter");
    case C::escapedBracket: return QStringLiteral("escapedBracket");
    case C::misplacedCr: return QStringLiteral("misplacedCr");
    case C::misplacedAlignment: return QStringLiteral("misplacedAlignment");
    case C::misplacedDollar: return QStringLiteral("misplacedDollar");
    case C::mathShiftInMath: return QStringLiteral("mathShiftInMath");
    case C::displayMathInMath: return QStringLiteral("displayMathInMath");
    case C::paragraphInMath: return QStringLiteral("paragraphInMath");
    case C::parameterOutsideMacro: return QStringLiteral("parameterOutsideMacro");
    case C::undefinedControlSequence: return QStringLiteral("undefinedControlSequence");
    case C::doubledBackslashes: return QStringLiteral("doubledBackslashes");
    case C::implicitAlignment: return QStringLiteral("implicitAlignment");
    case C::mathCommandInText: return QStringLiteral("mathCommandInText");
    case C::mathSymbolInText: return QStringLiteral("mathSymbolInText");
    case C::mathAccentInText: return QStringLiteral("mathAccentInText");
    case C::textSymbolInMath: return QStringLiteral("textSymbolInMath");
    case C::textAccentInMath: return QStringLiteral("textAccentInMath");
    case C::scriptInText: return QStringLiteral("scriptInText");
    case C::boldmathInMath: return QStringLiteral("boldmathInMath");
    case C::unknownEnvironment: return QStringLiteral("unknownEnvironment");
    case C::mismatchedEnvironment: return QStringLiteral("mismatchedEnvironment");
    case C::invalidColumnSpec: return QStringLiteral("invalidColumnSpec");
    case C::invalidArgument: return QStringLiteral("invalidArgument");
    case C::invalidAlign: return QStringLiteral("invalidAlign");
    case C::invalidMulticolumn: return QStringLiteral("invalidMulticolumn");
    case C::multicolumnTooWide: return QStringLiteral("multicolumnTooWide");
    case C::invalidCline: return QStringLiteral("invalidCline");
    case C::misplacedNoalign: return QStringLiteral("misplacedNoalign");
    case C::misplacedRule: return QStringLiteral("misplacedRule");
    case C::invalidCdArrow: return QStringLiteral("invalidCdArrow");
    case C::misplacedItem: return QStringLiteral("misplacedItem");
    case C::proofStackUnderflow: return QStringLiteral("proofStackUnderflow");
    case C::unexpectedInProof: return QStringLiteral("unexpectedInProof");
    case C::invalidColor: return QStringLiteral("invalidColor");
    case C::invalidPenalty: return QStringLiteral("invalidPenalty");
    case C::muUnit: return QStringLiteral("muUnit");
    case C::multipleTag: return QStringLiteral("multipleTag");
    case C::multipleLabel: return QStringLiteral("multipleLabel");
    case C::unknownTagForm: return QStringLiteral("unknownTagForm");
    case C::untrusted: return QStringLiteral("untrusted");
    case C::unreadableGlyph: return QStringLiteral("unreadableGlyph");
    case C::moreDiagnostics: return QStringLiteral("moreDiagnostics");
    }
    return QString();
}

}  // namespace orin
