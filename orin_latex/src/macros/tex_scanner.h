#pragma once

#include "orin_latex/src/macros/macro_expander.h"
#include "orin_latex/src/macros/tex_quantities.h"

#include <functional>
#include <optional>

namespace orin {

// Reads TeX integers, dimensions and glue from the expander, expanding as it goes.
class TexScanner {
public:
    using OnError = std::function<void(DiagnosticCode code, const QString& message, SourceSpan span)>;
    enum class ExprKind { number, dimen, glue, mu };

    // Nested readings (parentheses, negations, registers named by quantities) stop here.
    static constexpr int kMaxNesting = 128;

    explicit TexScanner(MacroExpander& expander, bool box = false, OnError onError = {});

    OnError onError;
    MacroExpander& expander;
    bool box = false;
    bool incomplete = false;
    bool endedInKeyword = false;

    std::optional<int64_t> scanInt();
    std::optional<TexLength> scanDimen();
    std::optional<TexGlue> scanGlue(bool mu = false);
    bool keyword(QStringView word);

    // A register named by the next token (not yet removed), or none; `register` in TeX terms.
    std::optional<RegisterRef> readRegister(const Token& t);
    // A value of the register's kind after an optional "=".
    std::optional<TexValue> value(const RegisterRef& ref);

    // Steps shared with the register commands.
    void _optionalSpace();
    int _sign();
    std::optional<double> _decimal();
    TexLength _unit(const Token& t, bool mu, double x);
    std::optional<TexValue> _internal(const Token& t);
    std::pair<double, int> _stretch(bool mu);
    TexValue _expression(ExprKind kind);
    void _report(DiagnosticCode code, const QString& message, SourceSpan span);

    static TexValue _add(const TexValue& a, const TexValue& b, int sign);
    static TexValue _mul(const TexValue& v, double factor);

private:
    TexValue _exprSum(ExprKind kind);
    TexValue _exprTerm(ExprKind kind);
    TexValue _exprFactor(ExprKind kind);
    static TexValue _zero(ExprKind kind);
    // The value of an expression or parenthesised group within TeX's range; past it (with
    // "arithmeticOverflow" at `span`) zero.
    TexValue _inRange(const TexValue& value, ExprKind kind, SourceSpan span);
    // False (with a diagnostic) when one more nested reading would pass the cap.
    bool _enter(const Token& at);
    void _leave() { --_depth; }
    std::optional<double> _numberOrReport(const Token& t);

    int _depth = 0;
    bool _nestingReported = false;
};

}  // namespace orin
