/*
 * Turns numbers, dates and names into short text, parses clock times, and joins, resolves and
 * measures paths. Between calls only the transliteration table and the random source are kept,
 * both built on first use. The date texts and formatDuration all pad through twoDigits, and
 * slugify looks its letters up in the table. Input that can't be used gives a fallback value, such
 * as nullopt, an empty path or the slug "project". Opening and revealing are handed on to the
 * platform layer.
 */
#include "app/core/utils.h"

#include "app/core/platform/system_open.h"
#include "support/link_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cmath>
#include <random>

namespace core {

namespace {

const QHash<QChar, QString>& translit()
{
    static const QHash<QChar, QString> table = [] {
        // The two arrays run in parallel: the letter at position i becomes the text at position i,
        // so an insertion must go into both. Only lower-case letters are listed, which is why
        // slugify lowers its text first. An empty text drops the letter without leaving a hyphen.
        const char16_t* from = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
        const char* to[] = {"a", "b", "v", "g", "d", "e", "e", "zh", "z", "i", "y", "k",
                            "l", "m", "n", "o", "p", "r", "s", "t", "u", "f", "h", "ts",
                            "ch", "sh", "sch", "", "y", "", "e", "yu", "ya"};
        QHash<QChar, QString> t;
        for (int i = 0; from[i]; ++i)
            t.insert(QChar(from[i]), QString::fromLatin1(to[i]));
        return t;
    }();
    return table;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

QString randomId(int length)
{
    static constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // std::random_device reads the operating system's secure source (getrandom / BCrypt).
    static std::random_device rnd;
    // Both bounds are inclusive: 0 to 35 covers the 36 characters and leaves out the terminating
    // zero of the array.
    std::uniform_int_distribution<int> pick(0, 35);
    QString out;
    out.reserve(qMax(0, length));
    // A zero or negative length skips the loop and gives an empty text.
    for (int i = 0; i < length; ++i)
        out.append(QLatin1Char(alphabet[pick(rnd)]));
    return out;
}

QString slugify(const QString& text, int max)
{
    const QString lower = text.toLower();
    const auto& table = translit();
    QString built;
    built.reserve(lower.size());
    // Each character that is neither in the table nor a-z or 0-9 becomes a hyphen for now. "Щука —
    // 2!" gives "schuka---2-" here, "schuka-2-" after the next loop and "schuka-2" after trimming.
    for (const QChar c : lower) {
        if (const auto it = table.constFind(c); it != table.constEnd())
            built += *it;
        else if ((c >= u'a' && c <= u'z') || isAsciiDigit(c))
            built += c;
        else
            built += u'-';
    }
    QString out;
    out.reserve(built.size());
    for (const QChar c : built) {
        if (c == u'-' && out.endsWith(u'-'))
            continue;
        out += c;
    }
    // Runs are already collapsed, so at most one hyphen stands at each end and one removal is
    // enough.
    if (out.startsWith(u'-'))
        out.remove(0, 1);
    if (out.endsWith(u'-'))
        out.chop(1);
    // The cut can land right after a hyphen, so the end is trimmed again: "ab-cd" with max 3
    // becomes "ab-", then "ab".
    if (out.size() > max) {
        out.truncate(qMax(0, max));
        if (out.endsWith(u'-'))
            out.chop(1);
    }
    return out.isEmpty() ? QStringLiteral("project") : out;
}

QString twoDigits(qint64 number)
{
    // Longer numbers are kept whole: 7 gives "07", 123 stays "123".
    return QString::number(number).rightJustified(2, u'0');
}

QString timeOfDayText(const QDateTime& time)
{
    return twoDigits(time.time().hour()) + u':' + twoDigits(time.time().minute());
}

QString dayMonthText(const QDateTime& time)
{
    return twoDigits(time.date().day()) + u'.' + twoDigits(time.date().month());
}

QString dayMonthYearText(const QDateTime& time)
{
    return dayMonthText(time) + u'.' + QString::number(time.date().year());
}

QString isoDate(const QDateTime& time)
{
    return QString::number(time.date().year()) + u'-' + twoDigits(time.date().month()) + u'-' +
           twoDigits(time.date().day());
}

std::optional<HourMinute> parseHm(const QString& text)
{
    const QString t = text.trimmed();
    const qsizetype colon = t.indexOf(u':');
    // The colon's place fixes the whole length, so minutes need exactly two digits: "9:05" has its
    // colon at 1 and size 4 and passes, "9:5" does not.
    if (colon < 1 || colon > 2 || t.size() != colon + 3)
        return std::nullopt;
    // toInt would accept a sign, so "+9:05" has to be refused here. With digits only, neither
    // number can be negative and the upper bounds below suffice.
    for (qsizetype i = 0; i < t.size(); ++i)
        if (i != colon && !isAsciiDigit(t[i]))
            return std::nullopt;
    const int hour = t.left(colon).toInt();
    const int minute = t.mid(colon + 1).toInt();
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return HourMinute{hour, minute};
}

QStringList byteUnitsEn()
{
    return {QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB"),
            QStringLiteral("TB")};
}

QStringList byteUnitsRu()
{
    return {QStringLiteral("Б"), QStringLiteral("КБ"), QStringLiteral("МБ"), QStringLiteral("ГБ"),
            QStringLiteral("ТБ")};
}

QString formatBytes(qint64 bytes, const QStringList& units)
{
    const QString first = units.isEmpty() ? QString() : units.first();
    if (bytes <= 0 || units.isEmpty())
        return QStringLiteral("0 ") + first;
    double value = double(bytes);
    qsizetype i = 0;
    // The last unit is never left, however large the value grows. 1536 is divided once and prints
    // as "1.5 KB"; from 100 up, and for plain bytes, the decimal is dropped.
    while (value >= 1024 && i != units.size() - 1) {
        value /= 1024;
        ++i;
    }
    const QString number = (value >= 100 || i == 0) ? QString::number(value, 'f', 0)
                                                    : QString::number(value, 'f', 1);
    return number + u' ' + units[i];
}

QString formatDuration(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    // Rounding comes before the split so that the seconds never show 60: 59.6 becomes 60 and
    // prints "1:00". 3725.5 becomes 3726 and prints "62:06".
    const qint64 total = qint64(std::round(seconds)); // halves away from zero
    const qint64 minutes = qint64(std::floor(double(total) / 60.0));
    const qint64 rest = total - minutes * 60;
    return QString::number(minutes) + u':' + twoDigits(rest);
}

namespace {

// File names on Windows are compared without regard to case, so the prefix test in pathInside must
// do the same there.
Qt::CaseSensitivity pathCase()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

} // namespace

QString pathInside(const QString& base, const QString& relative)
{
    const QString rel = relative.trimmed();
    if (rel.isEmpty())
        return {};
    const QString root = QDir::cleanPath(QDir(base).absolutePath());
    const QString joined = QDir::isAbsolutePath(rel) ? rel : root + u'/' + rel;
    // ".." steps are folded away before the comparison; otherwise "a/../../x" would still begin
    // with the base folder's text.
    const QString full = QDir::cleanPath(QDir::fromNativeSeparators(joined));
    // The closing slash keeps a sibling out: with base "/data/proj", the path "/data/proj2/a" does
    // not match "/data/proj/". A root such as "/" already ends with one.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (full.size() > prefix.size() && full.startsWith(prefix, pathCase()))
        return QDir::toNativeSeparators(full);
    return {};
}

QString realPath(const QString& path)
{
    // canonicalFilePath gives an empty text for a path that does not exist, hence the fallback to
    // the input.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : QDir::toNativeSeparators(resolved);
}

qint64 dirSize(const QString& path, const QString& root)
{
    // Folder by folder through the door, without recursion: a deep tree costs no stack.
    const QString from = root.isEmpty() ? path : root;
    qint64 total = 0;
    QStringList pending{path};
    while (!pending.isEmpty()) {
        for (const support::FolderEntry& entry : support::entriesInside(from, pending.takeLast())) {
            // Entries of other kinds add nothing, and a negative size counts as 0 so that it can't
            // lower the total.
            if (entry.kind == support::FolderEntry::Kind::file)
                total += qMax<qint64>(0, entry.size);
            else if (entry.kind == support::FolderEntry::Kind::folder)
                pending << entry.path;
        }
    }
    return total;
}

// The text is taken by value so that the coroutine owns it while suspended; a reference could
// outlive the caller's string.
QCoro::Task<void> openInSystem(QString target)
{
    co_await platform::openInSystem(target);
}

QCoro::Task<void> revealInSystem(QString path)
{
    co_await platform::revealInSystem(path);
}

} // namespace core
