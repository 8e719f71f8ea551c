/*
 * Turns an error number, or a text that ends in a system message, into one of a few usual reasons
 * and words it in the current language. Two tables carry this: one from reason to its English and
 * Russian words, one from error number to reason. Numbers go through the second table; texts are
 * matched against both, and whatever matches neither keeps its own words.
 */
#include "support/system_reason.h"

#include "support/texts_language.h"
#include "support/write_atomic.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include <locale.h>
#endif

namespace support {

namespace {

struct Words {
    SystemReason reason;
    const char16_t* en;
    const char16_t* ru;
};

// `other` has no row here. No text may contain ": ", since systemReasonIn() cuts at the last one
// and would compare only the rest.
constexpr std::array<Words, 7> words = {{
    {SystemReason::noSpace, u"the disk is full", u"на диске нет места"},
    {SystemReason::quota, u"the disk quota is used up", u"квота диска исчерпана"},
    {SystemReason::readOnly, u"the disk is read-only", u"диск только для чтения"},
    {SystemReason::permission, u"no permission", u"нет прав"},
    {SystemReason::io, u"the disk could not be read or written (an input/output error)",
     u"диск не прочитался или не записался (ошибка ввода-вывода)"},
    {SystemReason::lockHeld, u"another process holds it locked", u"его держит другой процесс"},
    {SystemReason::deadline, u"no answer in time", u"нет ответа вовремя"},
}};

// The error numbers of the usual reasons.
const std::vector<std::pair<int, SystemReason>>& codes()
{
    // EWOULDBLOCK and EAGAIN may be the same number; a list takes the duplicate, where a switch
    // would not compile.
    static const std::vector<std::pair<int, SystemReason>> all = {
        {ENOSPC, SystemReason::noSpace},
#ifdef EDQUOT
        {EDQUOT, SystemReason::quota},
#endif
        {EROFS, SystemReason::readOnly},
        {EACCES, SystemReason::permission},
        {EPERM, SystemReason::permission},
        {EIO, SystemReason::io},
        {EWOULDBLOCK, SystemReason::lockHeld},
        {EAGAIN, SystemReason::lockHeld},
        {ETIMEDOUT, SystemReason::deadline},
    };
    return all;
}

QString localeWords(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The system's words in English, whatever the locale (as Qt writes some of them).
QString englishWords(int code)
{
#ifdef Q_OS_WIN
    return localeWords(code);
#else
    // Made once and kept for the whole run; if it cannot be made, the locale's words stand in.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c ? QString::fromLocal8Bit(strerror_l(code, c)) : localeWords(code);
#endif
}

// The usual reason these words name; `other` when they name none.
SystemReason reasonNamed(const QString& said)
{
    if (said == diskFullError())
        return SystemReason::noSpace;
    // Both languages are tried, so a text worded before a language switch is still recognised.
    for (const Words& w : words)
        if (said == QString::fromUtf16(w.en) || said == QString::fromUtf16(w.ru))
            return w.reason;
    for (const auto& [code, reason] : codes())
        if (said.compare(localeWords(code), Qt::CaseInsensitive) == 0 ||
            said.compare(englishWords(code), Qt::CaseInsensitive) == 0)
            return reason;
    return SystemReason::other;
}

} // namespace

SystemReason systemReasonOf(int code)
{
    for (const auto& [c, reason] : codes())
        if (c == code)
            return reason;
    return SystemReason::other;
}

QString systemReasonText(SystemReason reason)
{
    for (const Words& w : words)
        if (w.reason == reason)
            return pick(w.en, w.ru);
    return {};
}

QString systemReason(int code)
{
    const SystemReason reason = systemReasonOf(code);
    return reason == SystemReason::other ? localeWords(code) : systemReasonText(reason);
}

QString systemReasonIn(const QString& text)
{
    // The last separator is taken, so the part before it may hold colons: "a: b: No space left on
    // device" gives "a: b: " plus the words for noSpace.
    const qsizetype colon = text.lastIndexOf(QStringLiteral(": "));
    const QString said = colon < 0 ? text : text.mid(colon + 2);
    const SystemReason reason = reasonNamed(said);
    if (reason == SystemReason::other)
        return text;
    return (colon < 0 ? QString() : text.left(colon + 2)) + systemReasonText(reason);
}

} // namespace support
