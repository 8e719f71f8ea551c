#pragma once
// What a shell command of the LM Studio loop printed, kept only as far as the model will
// see it. The output is decoded as UTF-8 as it arrives (bytes that are not UTF-8 become
// U+FFFD, as an agent's lines do, a character split between blocks is joined), but only the
// first `limit` characters are kept, twice: as printed (for a command that was killed) and
// after its leading white space (for one that ended, whose output is trimmed). A result
// built from a kept text that was cut ends in the loop's truncation mark, so the loop's
// own cut gives what it would give for the whole output.
#include "support/utf8_text.h"

#include <QByteArray>
#include <QString>

namespace agents {

// The mark the loop puts after a result cut to its limit.
inline const QString kTruncatedMark = QStringLiteral("\n…(truncated)");

class ShellOutput {
public:
    explicit ShellOutput(qsizetype limit) : _limit(limit) {}

    void add(const QByteArray& block);
    // At the end of the output: bytes of a character it stops inside become U+FFFD.
    void finish();

    // The output as printed; with the mark when more came than was kept.
    QString printed() const;
    // The output trimmed (leading and trailing white space removed); with the mark when
    // more than white space came after what was kept.
    QString trimmed() const;

    // Characters kept now (at most twice the limit, whatever was printed).
    qsizetype keptChars() const { return _printed.size() + _body.size(); }

private:
    qsizetype _limit;
    void keep(QStringView view);

    QByteArray _carry; // the start of a character the next block may complete
    QString _printed;
    bool _printedCut = false;
    QString _body; // from the first character that is not white space
    bool _bodyCut = false;
};

} // namespace agents
