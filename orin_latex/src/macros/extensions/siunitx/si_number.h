#pragma once
// siunitx numbers as digit strings: the text normalised and read strictly into its
// comparator, sign, integer and decimal digits, uncertainty and exponent; complex numbers
// split into a real and an imaginary term (or magnitude and angle).
#include "orin_latex/src/macros/extensions/siunitx/si_options.h"

#include <QtCore/QString>

#include <optional>

namespace orin::siunitx {

struct Number {
    QString comparator;
    QString sign;                    // "+", "-", "\pm", "\mp" or ""
    std::optional<QString> integer;  // absent for an exponent alone
    std::optional<QString> decimal;  // absent without a decimal marker
    QString uncertainty;             // aligned to the last decimal place; "" for none
    QString exponentSign;
    std::optional<QString> exponent;

    bool isZero() const;
    bool operator==(const Number&) const = default;
};

struct Complex {
    std::optional<QString> first;  // real part, or the magnitude when polar
    QString second;                // imaginary coefficient, or the angle when polar
    bool isPolar = false;
    bool operator==(const Complex&) const = default;
};

// Spacing commands and white space removed, the Unicode signs and relations spelt as TeX.
QString normaliseNumber(const QString& text);
// Exactly one number, else absent.
std::optional<Number> parseNumber(const QString& text, const SiOptions& options);
// Exactly one imaginary term and at most one real term, or "magnitude:angle"; else absent.
std::optional<Complex> parseComplex(const QString& text, const SiOptions& options);
// A digit string without its leading zeros; "0" for zeros only.
QString withoutLeadingZeros(const QString& digits);

}  // namespace orin::siunitx
