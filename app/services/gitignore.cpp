/*
 * Looks for a .git entry from a folder upwards, and checks or adds the data folder's entry in the
 * project's own .gitignore. The check and the append read the file as strict UTF-8 and share one
 * line matcher, so the check recognises what the append wrote. The append edits the whole text in
 * memory and hands it to an atomic write, so a failed read leaves the file as it was.
 */
#include "app/services/gitignore.h"

#include "support/es_text.h"
#include "support/link_guard.h"
#include "support/utf8_text.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFileInfo>

namespace services {

namespace {

QString gitignoreOf(const QString& folder) { return folder + QStringLiteral("/.gitignore"); }

// The project's .gitignore, read through the guarded door: never through a link, never a
// pipe, at most the text cap.
std::optional<QString> readUtf8(const QString& path, QString* error)
{
    const std::optional<QByteArray> bytes =
        support::readInside(QFileInfo(path).absolutePath(), path, support::readCap::text, error);
    if (!bytes)
        return std::nullopt;
    std::optional<QString> text = support::decodeUtf8Strict(*bytes);
    if (!text && error)
        *error = QStringLiteral("%1 is not UTF-8 text").arg(path);
    return text;
}

bool namesDataDir(const QString& gitignore)
{
    for (const QString& line : gitignore.split(u'\n')) {
        const QString t = support::esTrim(line);
        if (t == u".clipforgenorvik" || t == u".clipforgenorvik/" || t == u"/.clipforgenorvik" ||
            t == u"/.clipforgenorvik/")
            return true;
    }
    return false;
}

} // namespace

bool inGitRepo(const QString& folder)
{
    QString current = QDir::cleanPath(QDir(folder).absolutePath());
    for (;;) {
        if (QFileInfo::exists(current + QStringLiteral("/.git")))
            return true;
        const QString parent = QFileInfo(current).dir().absolutePath();
        // The root is its own parent, which ends the climb: from /a/b the loop tries /a/b, /a and
        // then /.
        if (parent == current || current.isEmpty())
            return false;
        current = QDir::cleanPath(parent);
    }
}

bool dataDirIgnored(const QString& projectFolder)
{
    const QString path = gitignoreOf(projectFolder);
    if (!QFileInfo(path).isFile())
        return false;
    const std::optional<QString> text = readUtf8(path, nullptr);
    return text && namesDataDir(*text);
}

bool ignoreDataDir(const QString& projectFolder, QString* error)
{
    const QString path = gitignoreOf(projectFolder);
    QString text;
    if (QFileInfo::exists(path)) {
        const std::optional<QString> existing = readUtf8(path, error);
        if (!existing)
            return false;
        text = *existing;
    }
    if (namesDataDir(text))
        return true;
    // Without this line break, a last line such as "build" would run into the appended comment and
    // become another pattern.
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    text += QStringLiteral("# Clipforge: база, тексты и ролики\n/.clipforgenorvik/\n");
    return support::writeAtomic(path, text, error, projectFolder);
}

} // namespace services
