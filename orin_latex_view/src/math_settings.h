#pragma once
// The small settings a formula carries besides its source: how it overflows, how its label
// is spoken and in what form a selection of it is copied.
#include <QString>

namespace orin {

// A formula given less width than it needs keeps its natural width and is clipped.
enum class MathOverflow { visible };
// "MathOverflow.visible"
QString toString(MathOverflow overflow);

// The language and verbosity of spoken labels; `toSpeech` speaks English at normal verbosity.
enum class SpeechLanguage { english };
enum class SpeechVerbosity { normal };

// The form of copied selections: a name and a transform of (the selected LaTeX, whether it
// is the whole formula). `latex` copies the selected text unchanged.
struct MathCopyFormat {
    using Transform = QString (*)(const QString& text, bool wholeFormula);
    QString name;
    Transform transform = nullptr;

    static MathCopyFormat latex();
    QString apply(const QString& text, bool wholeFormula) const { return transform ? transform(text, wholeFormula) : text; }
    // "MathCopyFormat.latex"
    QString toString() const { return QStringLiteral("MathCopyFormat.") + name; }
    bool operator==(const MathCopyFormat&) const = default;
};

} // namespace orin
