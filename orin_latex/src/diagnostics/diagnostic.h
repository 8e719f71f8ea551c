#pragma once

#include "orin_latex/src/diagnostics/diagnostic_code.h"
#include "orin_latex/src/source/source_span.h"

#include <QtCore/QString>

#include <exception>
#include <string>

namespace orin {

enum class Severity { warning, error };

inline QString severityName(Severity severity) {
    return severity == Severity::warning ? QStringLiteral("warning") : QStringLiteral("error");
}

// "Severity.warning" / "Severity.error"
inline QString toString(Severity severity) {
    return QStringLiteral("Severity.") + severityName(severity);
}

// One problem found in a formula; spans count offsets in the normalised text.
struct Diagnostic {
    DiagnosticCode code = DiagnosticCode::unexpectedEnd;
    QString message;
    SourceSpan span;
    Severity severity = Severity::error;

    Diagnostic() = default;
    Diagnostic(DiagnosticCode code, QString message, SourceSpan span, Severity severity)
        : code(code), message(std::move(message)), span(span), severity(severity) {}

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;

    // "error macroDelimiterMismatch at [0, 4): message"
    QString toString() const {
        return severityName(severity) + QLatin1Char(' ') + name(code) + QStringLiteral(" at ") +
               span.toString() + QStringLiteral(": ") + message;
    }
};

// Thrown when a parse passes one of its limits: maxExpand, maxTokens, maxNesting, maxNodes, maxLayout, maxWork.
class LimitExceeded : public std::exception {
public:
    LimitExceeded(DiagnosticCode code, QString message, SourceSpan span)
        : code(code), message(std::move(message)), span(span),
          _what(this->message.toStdString()) {}

    const char* what() const noexcept override { return _what.c_str(); }

    DiagnosticCode code;
    QString message;
    SourceSpan span;

private:
    std::string _what;
};

}  // namespace orin
