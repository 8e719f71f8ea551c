/*
 * Reads a set's manifest.json into plain values and looks up the files that belong to a set.
 * Reading first confines the set folder to its project, then takes the text up to a size limit,
 * then parses it into a main video and numbered shorts. Paths named in JSON are accepted only when
 * they stay within the set folder, also after links are resolved. Searches for posters and recipes
 * go through the same project root, and a stamp condenses the folder's state into one number.
 */
#include "app/services/promo/recipe/manifest.h"

#include "app/core/utils.h"
#include "app/data/md_texts.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/recipe/recipe.h"
#include "support/es_text.h"
#include "support/json.h"
#include "support/link_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

using namespace core;
using namespace data;
using namespace models;

namespace promo {

Q_LOGGING_CATEGORY(lcManifest, "clipforge.import.manifest")

using support::Json;
using support::jsonMember;

namespace {

// Thrown while reading when "duration" or "day" is not a number: the whole
// manifest then reads as empty.
struct MalformedManifest {};

// Only texts and numbers count; a boolean, null, array or object reads as empty, just like an
// absent key.
QString textValue(const Json* v)
{
    if (!v || !(v->is_string() || v->is_number()))
        return {};
    return support::esTrim(support::jsonValueText(*v, recipeText));
}

QString textOf(const Json& object, const char* key) { return textValue(jsonMember(object, key)); }

// A number when present and not null; nullopt when absent; throws otherwise.
std::optional<double> strictNumber(const Json& object, const char* key)
{
    const Json* v = jsonMember(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    // A number written as text, such as "64", also throws and so empties the whole manifest.
    if (!v->is_number())
        throw MalformedManifest{};
    return v->get<double>();
}

// An array of texts, or one text split at commas and line breaks; each item trimmed,
// one leading "#" removed, blank items dropped.
QStringList listOf(const Json& object, const char* key)
{
    const Json* v = jsonMember(object, key);
    QStringList raw;
    if (v && v->is_array()) {
        // Elements of an array are not split, so "a, b" stays one item there, while the single
        // text "#a, #b" gives a and b.
        for (const Json& e : *v)
            raw << textValue(&e);
    } else if (v && v->is_string()) {
        static const QRegularExpression separators(QStringLiteral("[,\\r\\n]"));
        raw = support::fromStd(v->get<std::string>()).split(separators);
    }
    QStringList items;
    for (const QString& r : raw) {
        QString item = support::esTrim(r);
        // One sign only is taken off, so "##x" becomes "#x"; the second trim handles "# x".
        if (item.startsWith(u'#'))
            item = support::esTrim(item.mid(1));
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

TextMap postsOf(const Json& object)
{
    TextMap posts;
    const Json* v = jsonMember(object, "posts");
    if (!v || !v->is_object())
        return posts;
    for (auto it = v->begin(); it != v->end(); ++it) {
        const QString text = textValue(&it.value());
        const QString key = MdTexts::postKey(support::fromStd(it.key()));
        // An entry is left out when its text is blank or postKey gives no key for its name.
        if (!text.isEmpty() && !key.isEmpty())
            posts.set(key, text);
    }
    return posts;
}

// The ord is 0 for the main video and counts from 1 for shorts; it also serves as the day when the
// entry gives none.
SetVideo videoOf(const Json& entry, const QString& setId, const QString& setDir, VideoKind kind, int ord)
{
    SetVideo v;
    v.setId = setId;
    v.kind = kind;
    v.ord = ord;
    if (!entry.is_object())
        return v; // no file: the import drops it
    v.file = setPathInside(setDir, textOf(entry, "file"));
    v.poster = setPathInside(setDir, textOf(entry, "poster"));
    v.recipe = setPathInside(setDir, textOf(entry, "recipe"));
    v.duration = strictNumber(entry, "duration").value_or(0);
    if (!std::isfinite(v.duration))
        v.duration = 0;
    const std::optional<double> day = strictNumber(entry, "day");
    // The fraction is cut off, so 2.9 gives day 2. The clamp comes before the conversion because
    // turning a double beyond the range of int into int is undefined.
    v.day = day && std::isfinite(*day) ? int(std::clamp(std::trunc(*day), -1e9, 1e9)) : ord;
    v.title = textOf(entry, "title");
    v.description = textOf(entry, "description");
    v.tags = listOf(entry, "tags");
    v.hook = textOf(entry, "hook");
    v.pinned = textOf(entry, "pinned_comment");
    v.time = textOf(entry, "time");
    v.platforms = listOf(entry, "platforms");
    v.posts = postsOf(entry);
    v.note = textOf(entry, "note");
    v.edited = false;
    return v;
}

} // namespace

// Gives each video of one manifest its own id: claiming "s01" three times gives s01, s01-2 and
// s01-3. The loop also passes over a suffixed id that was claimed earlier as a base.
QString VidNames::claim(const QString& base)
{
    QString id = base;
    if (_taken.contains(id)) {
        int& next = _nextSuffix[base];
        // A new counter starts at 0, so it is raised to 2, the first suffix given out.
        next = std::max(next, 2);
        do {
            id = base + u'-' + QString::number(next++);
        } while (_taken.contains(id));
    }
    _taken.insert(id);
    return id;
}

QString setPathInside(const QString& setDir, const QString& value)
{
    const QString path = pathInside(setDir, value);
    if (path.isEmpty())
        return {};
    // A link inside the folder may point elsewhere: the resolved path must stay inside too.
    const QString resolved = realPath(path);
    // An unchanged path has no link on its way. Otherwise the set folder is resolved too before
    // comparing, since it may itself lie behind a link; the caller still gets the unresolved path.
    if (resolved != path && pathInside(realPath(setDir), resolved).isEmpty())
        return {};
    return path;
}

Manifest parseManifest(const QString& setId, const QString& setDir, const QByteArray& text)
{
    const std::optional<Json> json = support::parseJson(text);
    if (!json || !json->is_object())
        return {};
    try {
        Manifest m;
        m.status = textOf(*json, "status");
        m.summary = textOf(*json, "summary");
        m.plan = setPathInside(setDir, textOf(*json, "plan"));
        VidNames taken;
        // The main video claims its id before the shorts do, so a short with the id "main" becomes
        // "main-2".
        if (const Json* main = jsonMember(*json, "video"); main && main->is_object()) {
            SetVideo v = videoOf(*main, setId, setDir, VideoKind::main, 0);
            v.vid = taken.claim(QStringLiteral("main"));
            m.videos << v;
        }
        if (const Json* shorts = jsonMember(*json, "shorts"); shorts && shorts->is_array()) {
            int n = 0;
            for (const Json& entry : *shorts) {
                // Counted for each element, even one that is no object, so numbers follow the
                // position in the array: the third entry without an id is s03 whatever the first
                // two hold.
                ++n;
                SetVideo v = videoOf(entry, setId, setDir, VideoKind::short_, n);
                const QString id = textOf(entry, "id");
                v.vid = taken.claim(id.isEmpty() ? QStringLiteral("s") + twoDigits(n) : slugify(id, 20));
                m.videos << v;
            }
        }
        return m;
    } catch (const MalformedManifest&) {
        // What was read so far is dropped as well; a manifest is taken whole or not at all.
        return {};
    }
}

Manifest readManifest(const VideoSet& set)
{
    const QString path = QDir(set.dir).filePath(QStringLiteral("manifest.json"));
    if (set.dir.isEmpty())
        return {};
    // A set folder, or a folder on the way to it, that leads out of the project is refused
    // with the door's reason; a missing one is an empty manifest.
    const QString root = ProjectStore::projectOfSet(set.dir);
    // The reason is handed over in the error field, which lets a caller tell a refused folder from
    // a missing manifest.
    if (QString refused; !support::confineFolder(root, set.dir, false, &refused)) {
        Manifest none;
        none.error = refused;
        return none;
    }
    bool overCap = false;
    const std::optional<QByteArray> text = support::readInside(root, path, kMaxManifestBytes, nullptr, &overCap);
    // A file over the limit gets its own error text, because a missing one gives an empty manifest
    // without any error.
    if (overCap) {
        qCWarning(lcManifest).noquote() << "manifest.json of set" << set.id << "is over" << kMaxManifestBytes
                                        << "bytes; it is not read:" << path;
        Manifest refused;
        refused.error = l10n::tr(QStringLiteral("Опись manifest.json больше 2 МБ — такую программа не читает."),
                                 QStringLiteral("manifest.json is larger than 2 MB — the program does not read it."));
        return refused;
    }
    // Missing, a link, not a regular file (a pipe is never waited on): as missing.
    return text ? parseManifest(set.id, set.dir, *text) : Manifest{};
}

QStringList filesIn(const QString& setDir, const QString& folder, const std::function<bool(const QString&)>& filter)
{
    if (setDir.isEmpty() || folder.isEmpty())
        return {};
    QStringList files = support::filesInside(ProjectStore::projectOfSet(setDir), folder);
    // Partial files are dropped first; a null filter keeps all the others.
    files.removeIf([&](const QString& path) { return isPartialFile(path) || (filter && !filter(path)); });
    return files;
}

bool isPartialFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (!name.startsWith(u'.'))
        return false;
    const qsizetype tmp = name.lastIndexOf(QLatin1String(".tmp"));
    // The name needs at least one character between its leading dot and ".tmp", and ".tmp" must
    // end the name or be followed by a dot. So ".a.tmp" and ".a.tmp.mp4" are partial, while ".tmp"
    // and ".a.tmpx" are not.
    return tmp > 1 && (tmp + 4 == name.size() || name.indexOf(u'.', tmp + 4) == tmp + 4);
}

static bool endsWithAny(const QString& path, std::initializer_list<const char*> endings)
{
    // Lowering the path once makes ".MP4" match, provided the endings are given in lower case.
    const QString lower = path.toLower();
    return std::any_of(endings.begin(), endings.end(),
                       [&](const char* e) { return lower.endsWith(QLatin1String(e)); });
}

bool isVideoFile(const QString& path) { return endsWithAny(path, {".mp4", ".mov", ".webm", ".m4v"}); }

bool isImageFile(const QString& path) { return endsWithAny(path, {".png", ".jpg", ".jpeg", ".webp"}); }

QString posterBeside(const QString& setDir, const QString& videoPath)
{
    if (videoPath.isEmpty())
        return {};
    const QString name = QFileInfo(videoPath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // For "video/main.mp4" the name has 8 characters and its dot is at 4, so 4 characters are cut
    // and "video/main" is left. A name without a dot, or with only a leading one, is kept whole.
    const QString stem = dot > 0 ? videoPath.left(videoPath.size() - (name.size() - dot)) : videoPath;
    const QString root = ProjectStore::projectOfSet(setDir);
    // The order decides when several pictures lie beside the video: a .png is taken before a .jpg.
    for (const char* ending : {".png", ".jpg", ".jpeg", ".webp"}) {
        const QString candidate = stem + QLatin1String(ending);
        if (QFileInfo::exists(candidate) && support::regularInside(root, candidate))
            return candidate;
    }
    return {};
}

using support::FolderEntry;

// Handles the folder's own files before its subfolders, and the first recipe found for an output
// stays, so a recipe nearer the top wins over one further down the same branch.
static void searchRecipes(const QString& setDir, const QString& folder, int level, QHash<QString, QString>& map)
{
    const QList<FolderEntry> entries = support::entriesInside(ProjectStore::projectOfSet(setDir), folder);
    for (const FolderEntry& entry : entries) {
        const QString name = QFileInfo(entry.path).fileName();
        if (entry.kind != FolderEntry::Kind::file || (name != u"recipe.json" && !name.endsWith(u".recipe.json")))
            continue;
        const std::optional<Json> json = readRecipeJson(setDir, entry.path);
        if (!json || !json->is_object())
            continue;
        const QString output = setPathInside(setDir, textOf(*json, "output"));
        if (!output.isEmpty() && !map.contains(output))
            map.insert(output, entry.path);
    }
    // The "work" folder is level 0, so files in work/a/b/c are still looked at and those in
    // work/a/b/c/d are not.
    if (level >= 3)
        return;
    for (const FolderEntry& entry : entries) {
        const QString name = QFileInfo(entry.path).fileName();
        // Only entries of the folder kind are entered, so links are not followed.
        if (entry.kind == FolderEntry::Kind::folder && !name.startsWith(u'.') && name != u"node_modules")
            searchRecipes(setDir, entry.path, level + 1, map);
    }
}

std::optional<Json> readRecipeJson(const QString& setDir, const QString& path)
{
    const std::optional<QByteArray> text =
        support::readInside(ProjectStore::projectOfSet(setDir), path, support::readCap::recipe);
    return text ? support::parseJson(*text) : std::nullopt;
}

QHash<QString, QString> findRecipes(const QString& setDir)
{
    QHash<QString, QString> map;
    if (!setDir.isEmpty())
        searchRecipes(setDir, QDir(setDir).filePath(QStringLiteral("work")), 0, map);
    return map;
}

qint64 setDirStamp(const QString& setDir)
{
    constexpr quint64 mask = (quint64(1) << 46) - 1;
    quint64 stamp = 0;
    const auto add = [&](const FolderEntry& entry) {
        // Multiplying by 31 makes the order count: sums of 10 and then 5 give 315, the other way
        // round 165. The mask keeps 46 bits, so the result is never negative as a qint64.
        stamp = (stamp * 31 + quint64(entry.modifiedMs) + quint64(entry.size)) & mask;
    };
    if (setDir.isEmpty())
        return 0;
    // Looked at through the door as the import reads them: a folder on the way that leads out
    // of the project adds nothing.
    const QString root = ProjectStore::projectOfSet(setDir);
    const QList<FolderEntry> top = support::entriesInside(root, setDir);
    // The outer loop runs over the names, so these files enter in a fixed order whatever order the
    // listing has.
    for (const char* name : {"manifest.json", "plan.md", "icon.png"})
        for (const FolderEntry& entry : top)
            if (QFileInfo(entry.path).fileName() == QLatin1String(name) && entry.kind != FolderEntry::Kind::link)
                add(entry);
    // Direct entries only; what lies deeper enters through its folder's own time and size.
    for (const char* sub : {"video", "shorts", "screenshots"})
        for (const FolderEntry& entry : support::entriesInside(root, QDir(setDir).filePath(QLatin1String(sub))))
            add(entry);
    return qint64(stamp);
}

} // namespace promo
