#pragma once
// Open-formula completion: a formula opened with "\(" or "\[" and not yet closed in a
// growing text is shown closed, so that it renders as a formula while it grows. Dollar
// signs never count.
#include <QString>
#include <optional>

namespace rill {

struct FormulaCompletion {
    QString text;      // opener, body, a blank, closer
    qsizetype offset;  // where the opener starts in the examined text
    bool operator==(const FormulaCompletion&) const = default;
};

// The completion of the first formula of `text` left open, skipping code spans; none when
// every formula closes, an unclosed code span comes first, or the body is blank.
std::optional<FormulaCompletion> completeOpenMath(const QString& text);
// `text` without a trailing "\begin{…" or "\end{…" whose brace is open, then without a
// trailing command name or lone backslash.
QString _withoutPartialTail(const QString& text);

} // namespace rill
