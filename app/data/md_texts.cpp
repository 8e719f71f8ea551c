/*
 * Turns a video's texts into one Markdown file and back. render() and parse() mirror each other:
 * front matter values are escaped to stay on one line, and text lines that look like post markers
 * are guarded with a backslash, so a change to one side needs its counterpart in the other.
 * write() and read() wrap them with the path check of fileFor() and file access bounded by the
 * project folder.
 */
#include "app/data/md_texts.h"

#include "app/l10n/tr.h"
#include "support/es_text.h"
#include "support/link_guard.h"
#include "support/regex.h"
#include "support/utf8_text.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QLoggingCategory>

using namespace models;

namespace data {

Q_LOGGING_CATEGORY(lcTexts, "clipforge.texts")

using support::esTrim;

QString MdTexts::fileFor(const QString& textsDir, const QString& setId, const QString& vid)
{
    const QString name = vid + QStringLiteral(".md");
    if (!support::isOneName(setId) || !support::isOneName(vid) || !support::isOneName(name))
        return {};
    return textsDir + u'/' + setId + u'/' + name;
}

QString MdTexts::escape(const QString& value)
{
    QString out = value;
    // Backslashes are doubled first; done after the newlines, this would double the backslash of
    // each "\n" just made.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'\n', QStringLiteral("\\n"));
    return out;
}

QString MdTexts::unescape(const QString& value)
{
    // One pass from left to right, so an escaped backslash is consumed before the letter after it:
    // the three characters `\\n` give `\n` as two characters, not a line break. An unknown escape
    // or a lone backslash at the end stays as it is.
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            if (value[i + 1] == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (value[i + 1] == u'\\') {
                out += u'\\';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {

// A body line that reads as a post marker, with any backslashes before it.
const support::Regex& guardedMarkerLine()
{
    // Group 1 takes the backslashes and group 2 the marker itself, so guard and unguard change
    // only the count of backslashes. Lines that already begin with some are matched too; otherwise
    // a user's own `\<!-- post: x -->` would lose its backslash on reading.
    static const support::Regex re(QStringLiteral(R"(^(\\*)(<!--\s*post:\s*[a-z0-9_-]+\s*-->\s*)$)"),
                                   {.multiline = true});
    return re;
}

// Text lines that would read as markers get one more leading backslash; `unguard` takes
// one away again, so a written file reads back to the same texts.
QString guard(const QString& text)
{
    return guardedMarkerLine().replaceAll(text, QStringLiteral("\\$1$2"));
}

QString unguard(const QString& text)
{
    return guardedMarkerLine().replaceAll(text, [](const support::RegexMatch& m) {
        const QString slashes = m.captured(1);
        // A marker without backslashes passes unchanged; `\\<!-- post: x -->` comes back with one.
        return (slashes.isEmpty() ? slashes : slashes.mid(1)) + m.captured(2);
    });
}

} // namespace

QString MdTexts::postKey(const QString& key)
{
    QString out;
    for (const QChar c : esTrim(key).toLower()) {
        if (c.isSpace())
            continue;
        // Compared with ASCII ranges rather than isLetter(), since the marker pattern takes no
        // other letters: "x.com" gives "x_com", and a Cyrillic letter gives "_".
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        out += allowed ? c : QChar(u'_');
    }
    return out;
}

QString MdTexts::render(const SetVideo& v)
{
    QStringList tags;
    // The comma separates tags in the file, so one inside a tag would split it on reading: "a,b"
    // is written as "a b".
    for (QString tag : v.tags)
        tags.append(tag.replace(u',', u' '));
    QString out = QStringLiteral("---\ntitle: ") + escape(v.title) + QStringLiteral("\ntags: ") +
                  tags.join(QStringLiteral(", ")) + u'\n';
    // An empty pinned comment or hook gets no line; parse() clears both fields first, so a missing
    // line reads back as empty.
    if (!v.pinned.isEmpty())
        out += QStringLiteral("pinned_comment: ") + escape(v.pinned) + u'\n';
    if (!v.hook.isEmpty())
        out += QStringLiteral("hook: ") + escape(v.hook) + u'\n';
    out += QStringLiteral("---\n\n") + guard(esTrim(v.description)) + u'\n';
    // Keys are written as they stand, and parse() finds a section only when its key is in the form
    // postKey() gives.
    for (const auto& [key, text] : v.posts)
        out += QStringLiteral("\n<!-- post: ") + key + QStringLiteral(" -->\n") + guard(esTrim(text)) + u'\n';
    return out;
}

// The project folder that holds the data folder with the texts folder: the root below which
// nothing is followed.
static QString projectOf(const QString& textsDir) { return QDir::cleanPath(textsDir + QStringLiteral("/../..")); }

bool MdTexts::write(const QString& textsDir, const SetVideo& v, QString* error)
{
    const QString file = fileFor(textsDir, v.setId, v.vid);
    if (file.isEmpty()) {
        // Both ids go into a single arg() call, so a "%2" within the set id is not taken for a
        // placeholder. Each is cut to 80 characters to keep the message short.
        if (error)
            *error = l10n::tr(QStringLiteral("У ролика «%2» набора «%1» нет файла текстов: оба имени должны быть именами "
                                             "файлов."),
                              QStringLiteral("The video “%2” of the set “%1” has no texts file: both ids must be file "
                                             "names."))
                         .arg(v.setId.left(80), v.vid.left(80));
        return false;
    }
    return support::writeAtomic(file, render(v), error, projectOf(textsDir));
}

// A texts file that is there but cannot be taken (too large, not UTF-8) is kept aside, so
// the write that follows a failed read loses nothing the user wrote.
static void keepAside(const QString& file, const char* why)
{
    QString error;
    if (support::setAside(file, &error))
        qCWarning(lcTexts).noquote() << file << why << "- kept as" << file + QStringLiteral(".unreadable");
    else
        qCWarning(lcTexts).noquote() << file << why << "and cannot be kept aside:" << error;
}

std::optional<SetVideo> MdTexts::read(const QString& textsDir, const SetVideo& v)
{
    const QString file = fileFor(textsDir, v.setId, v.vid);
    if (file.isEmpty())
        return std::nullopt;
    bool overCap = false;
    const std::optional<QByteArray> bytes =
        support::readInside(projectOf(textsDir), file, support::readCap::text, nullptr, &overCap);
    // Only a file over the size cap is set aside here; a missing one, or one that cannot be read
    // for another reason, just gives none.
    if (!bytes) {
        if (overCap)
            keepAside(file, "is too large");
        return std::nullopt;
    }
    // Decoding is strict because replacement characters put in for bad bytes would be saved over
    // the user's text at the next write.
    const std::optional<QString> text = support::decodeUtf8Strict(*bytes);
    if (!text) {
        keepAside(file, "is not UTF-8");
        return std::nullopt;
    }
    return parse(*text, v);
}

static QStringList splitTags(const QString& value)
{
    QStringList out;
    for (const QString& part : value.split(u','))
        if (const QString t = esTrim(part); !t.isEmpty())
            out.append(t);
    return out;
}

SetVideo MdTexts::parse(const QString& source, const SetVideo& video)
{
    QString text = source;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    SetVideo out = video;
    // A pinned comment or hook absent from the file means it was removed, whereas a missing title
    // or tags line leaves the values of `video`.
    out.pinned.clear();
    out.hook.clear();

    QString body = text;
    if (text.startsWith(QStringLiteral("---\n"))) {
        // The search starts past the opening "---\n". For "---\ntitle: A\n---\n\nHi" p is 12, the
        // front is the 8 characters "title: A", and the body starts at 16. Without a closing line
        // the whole text stays the body.
        const qsizetype p = text.indexOf(QStringLiteral("\n---"), 4);
        if (p >= 0) {
            const QString front = text.mid(4, p - 4);
            body = text.mid(p + 4);
            if (body.startsWith(u'\n'))
                body.remove(0, 1);
            for (const QString& line : front.split(u'\n')) {
                // Only the first colon splits, so "title: A: B" keeps "A: B"; a line without a
                // colon or with nothing before it is skipped.
                const qsizetype colon = line.indexOf(u':');
                if (colon <= 0)
                    continue;
                const QString key = esTrim(QStringView(line).left(colon));
                // Trimmed while still escaped, so a line break at either end of a value, written
                // as `\n`, survives.
                const QString value = esTrim(QStringView(line).mid(colon + 1));
                if (key == u"title")
                    out.title = unescape(value);
                else if (key == u"tags")
                    out.tags = splitTags(value);
                else if (key == u"pinned_comment")
                    out.pinned = unescape(value);
                else if (key == u"hook")
                    out.hook = unescape(value);
            }
        }
    }

    // No leading backslash is allowed here, which is what keeps guarded lines part of the text.
    static const support::Regex marker(
        QStringLiteral(R"(^<!--\s*post:\s*([a-z0-9_-]+)\s*-->\s*$)"), {.multiline = true});
    const QList<support::RegexMatch> markers = marker.matchAll(body);
    // Posts come from the file alone; those of `video` are not merged in.
    out.posts = TextMap{};
    if (markers.isEmpty()) {
        out.description = unguard(esTrim(body));
        return out;
    }
    out.description = unguard(esTrim(QStringView(body).left(markers.first().start())));
    for (qsizetype i = 0; i < markers.size(); ++i) {
        const qsizetype from = markers[i].end();
        // A section runs to the start of the next marker, the last one to the end of the body.
        const qsizetype to = i + 1 < markers.size() ? markers[i + 1].start() : body.size();
        const QString post = esTrim(QStringView(body).mid(from, to - from));
        // A marker with only white space below it adds no post, so a post rendered empty is gone
        // after reading.
        if (!post.isEmpty())
            out.posts.set(markers[i].captured(1), unguard(post));
    }
    return out;
}

} // namespace data
