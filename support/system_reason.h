#pragma once
// Why the system refused a file operation, in the words of this library's texts (pick(),
// texts_language.h): the usual reasons have words of their own in both languages, so that
// a Russian sentence never quotes the system's English; any other reason keeps the
// system's words. Nothing here throws.
#include <QString>

namespace support {

// The usual reasons, by what the system said.
enum class SystemReason {
    other,      // none of these: the system's words stand
    noSpace,    // ENOSPC
    quota,      // EDQUOT
    readOnly,   // EROFS
    permission, // EACCES, EPERM
    io,         // EIO
    lockHeld,   // EWOULDBLOCK / EAGAIN (a lock another process holds)
    deadline,   // ETIMEDOUT
};

// The reason of an error number (errno).
SystemReason systemReasonOf(int code);
// The words of a usual reason in the language pick() chooses; empty for `other`.
QString systemReasonText(SystemReason reason);
// The words of an error number: its reason's, else the system's (strerror).
QString systemReason(int code);
// A text that ends in a reason: the system's words as strerror or Qt's errorString() give
// them (in English or the language of the locale), the words of systemReasonText in either
// language, or diskFullError(), alone or after "<what>: ". The same text with that reason in
// the words of systemReasonText now; any other text as it stands. For a reason kept from
// an earlier moment (a language switch since) and for a Qt device's errorString().
QString systemReasonIn(const QString& text);

} // namespace support
