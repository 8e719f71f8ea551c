#pragma once
// The diagnostics of one parse, kept up to a bound: past kMaxKept, one last entry "and N more"
// stands for the rest (its span covers them, its severity is the worst of them), so a formula
// of endless faults cannot fill memory with reports. A limit's error (the one that ended the
// parse) is kept past the bound too, after that entry, so a flood of faults never hides it.
#include "orin_latex/src/diagnostics/diagnostic.h"

#include <QtCore/QList>

#include <algorithm>

namespace orin {

class DiagnosticList {
public:
    static constexpr qsizetype kMaxKept = 1000;
    // Limit errors kept past kMaxKept; a parse ends at its first, so a few are all there are.
    static constexpr qsizetype kMaxLimits = 8;

    void append(const Diagnostic& diagnostic)
    {
        if (_kept.size() < kMaxKept) {
            _kept.append(diagnostic);
            return;
        }
        if (isLimit(diagnostic.code) && _limits.size() < kMaxLimits) {
            _limits.append(diagnostic);
            return;
        }
        _restSpan = _more == 0 ? diagnostic.span : _restSpan.cover(diagnostic.span);
        if (diagnostic.severity == Severity::error) _restSeverity = Severity::error;
        ++_more;
    }

    // Whether a further diagnostic is only counted in "and N more".
    bool full() const { return _kept.size() >= kMaxKept; }
    // The kept diagnostics.
    qsizetype size() const { return _kept.size(); }
    const Diagnostic& operator[](qsizetype i) const { return _kept[i]; }
    QList<Diagnostic>::const_iterator begin() const { return _kept.cbegin(); }
    QList<Diagnostic>::const_iterator end() const { return _kept.cend(); }

    // The kept diagnostics, then "and N more" when some were left out, then the limit errors
    // past the bound.
    QList<Diagnostic> toList() const
    {
        QList<Diagnostic> out = _kept;
        if (_more > 0)
            out.append(Diagnostic(DiagnosticCode::moreDiagnostics, QStringLiteral("and %1 more").arg(_more), _restSpan,
                                  _restSeverity));
        return out + _limits;
    }

private:
    static bool isLimit(DiagnosticCode code)
    {
        return code == DiagnosticCode::maxExpand || code == DiagnosticCode::maxTokens ||
               code == DiagnosticCode::maxNesting || code == DiagnosticCode::maxNodes ||
               code == DiagnosticCode::maxLayout || code == DiagnosticCode::maxWork;
    }

    QList<Diagnostic> _kept;
    QList<Diagnostic> _limits;
    int64_t _more = 0;
    SourceSpan _restSpan;
    Severity _restSeverity = Severity::warning;
};

}  // namespace orin
