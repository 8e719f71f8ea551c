/*
 * Turns raw input into the text that spans refer to and leads offsets back to that input. The
 * constructor folds line ends, then normalises, with one step list for each pass; the mapping
 * functions undo the passes in reverse order.
 */
#include "orin_latex/src/source/source_text.h"

namespace orin {

SourceText::SourceText(QString input) : _input(std::move(input)) {
    QString folded;
    if (!_input.contains(QChar(u'\r'))) {
        folded = _input;
    } else {
        folded.reserve(_input.size());
        const qsizetype n = _input.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = _input[i];
            if (c != u'\r') {
                folded.append(c);
                continue;
            }
            folded.append(QChar(u'\n'));
            if (i + 1 < n && _input[i + 1] == u'\n') {
                // "a\r\nb" folds to "a\nb" and records {2, 3}. A lone CR keeps its length and
                // needs no step.
                ++i;
                _lineEndMap.append({folded.size(), i + 1});
            }
        }
    }
    NfcResult nfc = toNfc(folded);
    _text = std::move(nfc.text);
    _nfcMap = std::move(nfc.steps);
}

int64_t SourceText::originalOffset(int64_t offset) const {
    return mapOffset(_lineEndMap, mapOffset(_nfcMap, offset));
}

SourceSpan SourceText::originalSpan(const SourceSpan& span) const {
    return SourceSpan(originalOffset(span.start), originalOffset(span.end));
}

}  // namespace orin
