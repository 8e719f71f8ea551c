#pragma once
#include <QByteArray>
#include <QString>

namespace support {

// Writes `data` whole: to `path` + ".tmp", flushed, then renamed over `path`.
// The parent folder is created first. On failure the old file is left as it was,
// the temporary file is removed, and `error` (when given) says why.
bool writeAtomic(const QString& path, const QByteArray& data, QString* error = nullptr);
bool writeAtomic(const QString& path, const QString& text, QString* error = nullptr);

// Renames `from` over `to` in one step (an existing `to` is replaced); false when that
// fails, `to` then left as it was and `error` (when given) saying why.
bool replaceFile(const QString& from, const QString& to, QString* error = nullptr);

} // namespace support
