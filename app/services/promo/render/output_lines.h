#pragma once
// Splits a process's output text into pieces at every run of CR and LF as it arrives
// (ffmpeg's carriage-return progress lines come apart), without holding a long piece:
// of the open piece only its first `keep` characters are held, and whether anything but
// white space followed them. Each character is looked at once, however long the piece.
#include <QList>
#include <QString>
#include <QStringView>

namespace promo {

struct OutputPiece {
    QString text; // trailing white space removed; at most `keep` characters
    bool cut = false; // the piece went on past `text` (not only with white space)
    bool operator==(const OutputPiece&) const = default;
};

class OutputLines {
public:
    explicit OutputLines(qsizetype keep) : _keep(keep) {}

    // The pieces this text completes; empty pieces are dropped.
    QList<OutputPiece> add(QStringView text);
    // The open piece at the end of the stream, when not empty.
    QList<OutputPiece> finish();
    // Characters of the open piece held now (never more than `keep`).
    qsizetype heldChars() const { return _open.size(); }

private:
    void endPiece(QList<OutputPiece>& out);

    qsizetype _keep;
    QString _open;
    bool _cut = false;
};

} // namespace promo
