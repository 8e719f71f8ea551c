/*
 * Unpacks a zip with two libarchive handles: a reader that walks the entries and a disk writer
 * that makes them. Each name is first checked as text and rewritten to a path below the folder;
 * plain entries are then written at once, while links are cloned and held back. After the last
 * entry the links are made, the writer is closed and, on Unix, each link is followed on disk. The
 * first failure ends the work with its reason. The calls go through the table filled by
 * libarchive(), whose error must be looked at before a handle is made.
 */
#include "app/services/update/update_archive.h"

#include "support/shared_library.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace update {

namespace {

// libarchive's functions used here, bound on the first unpack (outside Windows the library
// and the compression libraries it brings are mapped then, not at the program's start).
#define CF_ARCHIVE_FUNCTIONS(X)                                                                                    \
    X(archive_entry_clone) X(archive_entry_filetype) X(archive_entry_free) X(archive_entry_hardlink_utf8)          \
    X(archive_entry_pathname_utf8) X(archive_entry_size) X(archive_entry_symlink_utf8)                             \
    X(archive_entry_update_hardlink_utf8) X(archive_entry_update_pathname_utf8) X(archive_error_string)            \
    X(archive_read_data_block) X(archive_read_free) X(archive_read_new) X(archive_read_next_header)                \
    X(archive_read_open_filename) X(archive_read_support_filter_none) X(archive_read_support_format_zip)           \
    X(archive_write_close) X(archive_write_data_block) X(archive_write_disk_new)                                   \
    X(archive_write_disk_set_options) X(archive_write_disk_set_standard_lookup) X(archive_write_finish_entry)      \
    X(archive_write_free) X(archive_write_header)

struct Libarchive {
    // The same list declares the members here and binds them below, so a function added to it gets
    // both.
    CF_ARCHIVE_FUNCTIONS(CF_LIBRARY_MEMBER)
    QString error; // empty when every function is bound
};

const Libarchive& libarchive()
{
    // Filled once, on the first call; threads that arrive meanwhile wait for it. A failed load is
    // not retried: later calls see the same error.
    static const Libarchive api = [] {
        Libarchive api;
#ifdef Q_OS_WIN
        CF_ARCHIVE_FUNCTIONS(CF_LIBRARY_LINKED)
#else
        static support::SharedLibrary library(CF_LIBARCHIVE_SONAME);
        bool ok = library.load();
        CF_ARCHIVE_FUNCTIONS(CF_LIBRARY_BIND)
        if (!ok)
            api.error = library.error();
#endif
        return api;
    }();
    return api;
}

// The deleters call through the table too. They run only for handles made after unpackZip has seen
// an empty error.
struct ReadCloser {
    void operator()(archive* a) const { libarchive().archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { libarchive().archive_write_free(a); }
};
// For cloned entries only. The entry that archive_read_next_header hands out belongs to the reader
// and must not be freed here.
struct EntryFree {
    void operator()(archive_entry* e) const { libarchive().archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<archive_entry, EntryFree>;

// libarchive gives null for a name that is not set or cannot be converted; the empty text made of
// it is refused by placeOf.
QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

bool isAbsolute(const QString& name)
{
    // Tested alike on every platform, so "C:x" is refused on Linux as well, and so is a relative
    // name such as "a:b", whose second character is a colon.
    return name.startsWith(u'/') || name.startsWith(u'\\') || (name.size() >= 2 && name[1] == u':');
}

QStringList splitName(const QString& name)
{
    // A backslash separates parts on every platform, so "a\..\b" cannot hide its ".." inside a
    // single name. Empty parts are dropped: "a//b/" gives a, b.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return name.split(separators, Qt::SkipEmptyParts);
}

// The parts of a relative name, without "." parts; nothing when a part is "..".
std::optional<QStringList> partsOf(const QString& name)
{
    QStringList parts;
    for (const QString& part : splitName(name)) {
        if (part == u"..")
            return std::nullopt;
        if (part != u".")
            parts << part;
    }
    return parts;
}

// Whether a link at `parts` pointing to `target` stays inside the folder.
bool linkStaysInside(QStringList parts, const QString& target)
{
    if (target.isEmpty() || isAbsolute(target))
        return false;
    parts.removeLast(); // the link's own folder
    for (const QString& part : splitName(target)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (parts.isEmpty())
                return false;
            parts.removeLast();
        } else {
            parts << part;
        }
    }
    return true;
}

#ifdef Q_OS_UNIX
// Whether `parts` below `root` resolve inside it as the system resolves them: every link
// on the way replaced by its target, ".." going up from where the links led (at most 40
// links, as the system allows).
bool resolvesInside(const QString& root, const QStringList& parts)
{
    // `at` is the path resolved so far, free of links, and `pending` holds the parts still to
    // walk. Take a link a/b with the target "../c": at a, b the link is found, b is dropped, and
    // "..", "c" go to the front of pending; ".." then removes a, and the walk ends at c.
    QStringList at;
    QStringList pending = parts;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == u".")
            continue;
        if (part == u"..") {
            if (at.isEmpty())
                return false;
            at.removeLast();
            continue;
        }
        at << part;
        const QByteArray path = QFile::encodeName(root + u'/' + at.join(u'/'));
        struct stat st {};
        // A plain file, a folder or a part that does not exist stays in the path as it is; only a
        // link is expanded.
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        char target[4096];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        // readlink does not end the text with a zero and cuts a long target without notice, so a
        // completely filled buffer counts as cut off. The link count also ends the walk when links
        // point at each other in a circle.
        if (++links > 40 || length <= 0 || length == ssize_t(sizeof target))
            return false;
        const QString text = QFile::decodeName(QByteArray(target, qsizetype(length)));
        if (isAbsolute(text))
            return false;
        // A relative target starts from the link's own folder, so the link's name goes and its
        // target is walked before the remaining parts.
        at.removeLast();
        pending = splitName(text) + pending;
    }
    return true;
}
#endif

// The entry's name below `folder`; empty when the entry must be refused.
QString placeOf(archive_entry* entry, const QString& folder, QString& why)
{
    const QString name = text(libarchive().archive_entry_pathname_utf8(entry));
    const auto parts = isAbsolute(name) ? std::nullopt : partsOf(name);
    if (name.isEmpty() || !parts) {
        why = QStringLiteral("refused entry name: ") + name;
        return {};
    }
    if (libarchive().archive_entry_filetype(entry) == AE_IFLNK
        && !linkStaysInside(*parts, text(libarchive().archive_entry_symlink_utf8(entry)))) {
        why = QStringLiteral("refused link: ") + name;
        return {};
    }
    // A hard link's target is a name within the archive, counted from its top and not from the
    // link's folder. It is rewritten to the full path below the folder, as the disk writer would
    // otherwise look for it from the process's current folder.
    if (const char* hard = libarchive().archive_entry_hardlink_utf8(entry)) {
        const QString target = text(hard);
        const auto targetParts = isAbsolute(target) ? std::nullopt : partsOf(target);
        if (!targetParts || targetParts->isEmpty()) {
            why = QStringLiteral("refused link: ") + name;
            return {};
        }
        libarchive().archive_entry_update_hardlink_utf8(entry, (folder + u'/' + targetParts->join(u'/')).toUtf8().constData());
    }
    return folder + u'/' + parts->join(u'/');
}

QString errorOf(archive* a)
{
    const char* message = libarchive().archive_error_string(a);
    return message ? QString::fromLocal8Bit(message) : QStringLiteral("archive error");
}

// Copies the current entry block by block. Each block carries its own offset, so gaps in a sparse
// file are kept. ARCHIVE_EOF is positive and ends the loop well; warnings are negative and fail
// the copy on either side.
bool copyData(archive* in, archive* out, QString& why)
{
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int r = libarchive().archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return true;
        if (r < ARCHIVE_OK) {
            why = errorOf(in);
            return false;
        }
        if (libarchive().archive_write_data_block(out, block, size, offset) < ARCHIVE_OK) {
            why = errorOf(out);
            return false;
        }
    }
}

} // namespace

UnpackResult unpackZip(const QString& archivePath, const QString& folder)
{
    if (!libarchive().error.isEmpty())
        return {false, libarchive().error};
    std::unique_ptr<archive, ReadCloser> in(libarchive().archive_read_new());
    libarchive().archive_read_support_format_zip(in.get());
    libarchive().archive_read_support_filter_none(in.get());
    std::unique_ptr<archive, WriteCloser> out(libarchive().archive_write_disk_new());
    // The writer itself also refuses to go through a symbolic link or a ".." part. Its check
    // against absolute paths is not asked for, since the places given to it are absolute.
    libarchive().archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM
        | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    libarchive().archive_write_disk_set_standard_lookup(out.get());
    if (libarchive().archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        return {false, errorOf(in.get())};
    // Absolute, so that the places do not depend on the process's current folder.
    const QString root = QDir(folder).absolutePath();
    // Links are made after everything else, so that nothing is written through one, and
    // then each is resolved on disk against the others.
    std::vector<std::pair<EntryPtr, QStringList>> links;
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = libarchive().archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // A header read with a mere warning is still used; anything worse ends the unpacking.
        // Writing is stricter and fails on a warning too.
        if (r < ARCHIVE_WARN)
            return {false, errorOf(in.get())};
        QString why;
        const QString place = placeOf(entry, root, why);
        if (place.isEmpty())
            return {false, why};
        libarchive().archive_entry_update_pathname_utf8(entry, place.toUtf8().constData());
        if (libarchive().archive_entry_filetype(entry) == AE_IFLNK) {
#ifdef Q_OS_UNIX
            // The reader reuses its entry for the next header, so the link is kept as a clone.
            // Cutting root off the place leaves the parts below it, which resolvesInside walks
            // later.
            links.emplace_back(EntryPtr(libarchive().archive_entry_clone(entry)), splitName(place.mid(root.size())));
            continue;
#else
            return {false, QStringLiteral("refused link: ") + place}; // a program folder here has none
#endif
        }
        if (libarchive().archive_write_header(out.get(), entry) < ARCHIVE_OK)
            return {false, errorOf(out.get())};
        // Entries of size 0, such as folders and empty files, have no data to copy.
        if (libarchive().archive_entry_size(entry) > 0 && !copyData(in.get(), out.get(), why))
            return {false, why};
        if (libarchive().archive_write_finish_entry(out.get()) < ARCHIVE_OK)
            return {false, errorOf(out.get())};
    }
    for (const auto& [link, parts] : links) {
        if (libarchive().archive_write_header(out.get(), link.get()) < ARCHIVE_OK
            || libarchive().archive_write_finish_entry(out.get()) < ARCHIVE_OK)
            return {false, errorOf(out.get())};
    }
    // Closing applies what the writer has put off, such as the times and permissions of folders.
    // It is called here because the deleter drops the result, and a failure at this point must be
    // reported.
    if (libarchive().archive_write_close(out.get()) != ARCHIVE_OK)
        return {false, errorOf(out.get())};
#ifdef Q_OS_UNIX
    // Runs only once all links exist, because one link's path may lead through another: each
    // target can look harmless by itself while the chain leaves the folder.
    for (const auto& [link, parts] : links)
        if (!resolvesInside(root, parts))
            return {false, QStringLiteral("refused link: ") + parts.join(u'/')};
#endif
    return {true, {}};
}

} // namespace update
