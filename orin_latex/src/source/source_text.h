#pragma once

#include "orin_latex/src/source/nfc.h"
#include "orin_latex/src/source/source_span.h"

#include <QtCore/QString>

namespace orin {

// A formula's text: line ends folded to LF, then NFC, with offset steps back to the input.
class SourceText {
public:
    explicit SourceText(QString input);

    const QString& input() const { return _input; }
    const QString& text() const { return _text; }
    const OffsetSteps& lineEndMap() const { return _lineEndMap; }
    const OffsetSteps& nfcMap() const { return _nfcMap; }

    int64_t originalOffset(int64_t offset) const;
    SourceSpan originalSpan(const SourceSpan& span) const;

private:
    QString _input;
    QString _text;
    OffsetSteps _lineEndMap;
    OffsetSteps _nfcMap;
};

}  // namespace orin
