// The run log of a project's sets: lines appended in batches, bounded in bytes per set.
#include "app/data/project_store.h"

#include "app/core/local_times.h"
#include "support/utf8_text.h"

#include <algorithm>

using namespace core;
using namespace models;

namespace data {

namespace {

// Whether the character can act on a terminal or turn the text shown around it: C0 controls
// but the tab, DEL, C1 controls, and the bidirectional marks, embeddings, overrides and
// isolates.
bool acts(char16_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString ProjectStore::visibleControls(const QString& line)
{
    if (std::none_of(line.begin(), line.end(), [](QChar c) { return acts(c.unicode()); }))
        return line;
    QString out;
    out.reserve(line.size() + 16);
    for (const QChar c : line) {
        const char16_t code = c.unicode();
        if (!acts(code))
            out += c;
        else if (code <= 0xff)
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(int(code), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(int(code), 4, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}


void ProjectStore::appendLog(const QString& setId, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    Database& d = db();
    qint64 n = 0;
    {
        Statement maxSeq =
            d.prepare(QStringLiteral("SELECT COALESCE(MAX(seq),0) FROM run_log WHERE set_id=?"));
        maxSeq.bindAll(setId);
        if (maxSeq.next())
            n = maxSeq.integer(0);
    }
    qint64& held = logBytes(setId);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool written = false;
    {
        Statement insert =
            d.prepare(QStringLiteral("INSERT INTO run_log(set_id,seq,at,line) VALUES(?,?,?,?)"));
        Transaction tx(d);
        qint64 added = 0;
        try {
            for (const QString& line : lines) {
                const QString kept = support::cutToUtf8Bytes(visibleControls(line), logLineBytes);
                ++n;
                insert.reset();
                insert.bindAll(setId, n, now, kept).run();
                added += support::utf8Length(kept);
            }
            tx.commit();
            written = true;
            held += added;
        } catch (const DbError&) {
            // The lines of this batch are dropped; only a failed rollback goes further.
            tx.rollback();
        }
    }
    if (written && n > logTrimAbove) {
        held -= logBytesUpTo(setId, n - logKeep);
        d.prepare(QStringLiteral("DELETE FROM run_log WHERE set_id=? AND seq<=?"))
            .bindAll(setId, n - logKeep)
            .run();
    }
    if (written && held > logTrimAboveBytes)
        trimLogBytes(setId, held);
}

qint64& ProjectStore::logBytes(const QString& setId)
{
    auto at = _logBytes.find(setId);
    if (at == _logBytes.end()) {
        Statement sum = db().prepare(QStringLiteral(
            "SELECT COALESCE(SUM(length(CAST(line AS BLOB))),0) FROM run_log WHERE set_id=?"));
        sum.bindAll(setId);
        at = _logBytes.insert(setId, sum.next() ? sum.integer(0) : 0);
    }
    return *at;
}

qint64 ProjectStore::logBytesUpTo(const QString& setId, qint64 seq)
{
    Statement sum = db().prepare(QStringLiteral(
        "SELECT COALESCE(SUM(length(CAST(line AS BLOB))),0) FROM run_log WHERE set_id=? AND seq<=?"));
    sum.bindAll(setId, seq);
    return sum.next() ? sum.integer(0) : 0;
}

void ProjectStore::trimLogBytes(const QString& setId, qint64& held)
{
    // Oldest first, only as far as the lines that go: the work follows what was written.
    Database& d = db();
    qint64 last = 0;
    qint64 removed = 0;
    {
        Statement oldest = d.prepare(QStringLiteral(
            "SELECT seq, length(CAST(line AS BLOB)) FROM run_log WHERE set_id=? ORDER BY seq"));
        oldest.bindAll(setId);
        while (held - removed > logKeepBytes && oldest.next()) {
            last = oldest.integer(0);
            removed += oldest.integer(1);
        }
    }
    if (last == 0)
        return;
    d.prepare(QStringLiteral("DELETE FROM run_log WHERE set_id=? AND seq<=?")).bindAll(setId, last).run();
    held -= removed;
}

QList<LogLine> ProjectStore::logTailAt(const QString& setId)
{
    Statement s = db().prepare(
        QStringLiteral("SELECT at, line FROM run_log WHERE set_id=? ORDER BY seq DESC LIMIT ?"));
    s.bindAll(setId, logTail);
    LocalTimes::Span local;
    QList<LogLine> out;
    qint64 bytes = 0;
    while (s.next()) {
        // The stored bytes are the line's UTF-8 unless they hold an invalid sequence, which
        // decodes to a replacement character; only then, and for lines written before lines
        // were cut (longer), is the line measured and cut here.
        const QByteArrayView stored = s.utf8(1);
        QString line = QString::fromUtf8(stored);
        qsizetype lineBytes = stored.size();
        // A line an older version kept raw shows its control characters as escapes too.
        const QString shown = visibleControls(line);
        if (lineBytes > logLineBytes || shown.size() != line.size() || line.contains(QChar::ReplacementCharacter)) {
            line = support::cutToUtf8Bytes(shown, logLineBytes);
            lineBytes = support::utf8Length(line);
        }
        bytes += lineBytes;
        if (bytes > logTailBytes && !out.isEmpty())
            break;
        out.append(LogLine{local->at(s.integer(0)), line});
    }
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace data
