#include "app/services/gitignore.h"

#include "support/es_text.h"
#include "support/utf8_text.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace services {

namespace {

QString gitignoreOf(const QString& folder) { return folder + QStringLiteral("/.gitignore"); }

std::optional<QString> readUtf8(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    std::optional<QString> text = support::decodeUtf8Strict(file.readAll());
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
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    text += QStringLiteral("# Clipforge: база, тексты и ролики\n/.clipforgenorvik/\n");
    return support::writeAtomic(path, text, error, projectFolder);
}

} // namespace services
