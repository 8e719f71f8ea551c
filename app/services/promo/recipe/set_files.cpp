#include "app/services/promo/recipe/set_files.h"

#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/recipe/manifest.h"
#include "support/link_guard.h"

#include <QDir>
#include <QFile>
#include <memory>

namespace promo {

namespace {

bool refuse(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// The container signatures: ISO media (mp4, mov, m4v) names its first box at offset 4,
// matroska and webm begin with the EBML magic.
bool holdsVideo(const QByteArray& head)
{
    if (head.startsWith("\x1A\x45\xDF\xA3"))
        return true;
    const QByteArray box = head.mid(4, 4);
    return box == "ftyp" || box == "moov" || box == "mdat" || box == "free" || box == "wide" || box == "skip";
}

bool holdsImage(const QByteArray& head)
{
    return head.startsWith("\x89PNG\r\n\x1A\n") || head.startsWith("\xFF\xD8\xFF")
           || (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP");
}

// Whether the file (a regular one of the project) holds what `kind` takes, by its name and
// its first bytes.
bool ofKind(const QString& root, const QString& path, SetFileKind kind, QString* error)
{
    if (kind == SetFileKind::any)
        return true;
    const bool video = kind == SetFileKind::video;
    const QString wrong = video ? l10n::tr(QStringLiteral("%1 — не ролик (mp4, mov, m4v или webm)"),
                                           QStringLiteral("%1 is not a video (mp4, mov, m4v or webm)"))
                                : l10n::tr(QStringLiteral("%1 — не картинка (png, jpeg или webp)"),
                                           QStringLiteral("%1 is not an image (png, jpeg or webp)"));
    if (!(video ? isVideoFile(path) : isImageFile(path)))
        return refuse(error, wrong.arg(shown(path)));
    const std::unique_ptr<QFile> file = support::openInside(root, path, error);
    if (!file)
        return false;
    const QByteArray head = file->read(12);
    return (video ? holdsVideo(head) : holdsImage(head)) || refuse(error, wrong.arg(shown(path)));
}

} // namespace

QString setFileOf(const QString& setDir, const QString& path, SetFileKind kind, QString* error)
{
    if (path.isEmpty()) {
        refuse(error, l10n::tr(QStringLiteral("файл не указан"), QStringLiteral("no file is named")));
        return {};
    }
    const QString outside =
        l10n::tr(QStringLiteral("%1 лежит не в папке набора — программа берёт только файлы набора"),
                 QStringLiteral("%1 lies outside the set's folder — only the set's own files are taken"));
    // By its name first, then as the door reaches it (which names a link on the way), then
    // with the links that the door follows inside the project resolved.
    const QString inside = setDir.isEmpty() ? QString() : core::pathInside(setDir, path);
    if (inside.isEmpty()) {
        refuse(error, outside.arg(shown(path)));
        return {};
    }
    const QString root = data::ProjectStore::projectOfSet(setDir);
    if (!support::regularInside(root, inside, error))
        return {};
    if (setPathInside(setDir, inside).isEmpty()) {
        refuse(error, outside.arg(shown(inside)));
        return {};
    }
    return ofKind(root, inside, kind, error) ? inside : QString();
}

std::unique_ptr<QFile> openSetFile(const QString& setDir, const QString& path, SetFileKind kind, QString* error)
{
    const QString inside = setFileOf(setDir, path, kind, error);
    return inside.isEmpty() ? nullptr : support::openInside(data::ProjectStore::projectOfSet(setDir), inside, error);
}

QString setDirOf(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString marker = u'/' + QLatin1String(data::ProjectStore::dataFolderName) + QStringLiteral("/sets/");
    const qsizetype at = clean.lastIndexOf(marker);
    if (at <= 0)
        return {};
    const qsizetype idEnd = clean.indexOf(u'/', at + marker.size());
    return idEnd < 0 ? QString() : clean.left(idEnd);
}

} // namespace promo
