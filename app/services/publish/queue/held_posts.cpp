/*
 * Keeps, for each project folder, which planned posts are allowed to go out from here and which of
 * those allowances are spent, and holds back a planned post that is not allowed exactly as it
 * stands or is spent. Calls that change something first refresh, which merges the JSON record and
 * then the journal beside it, and then edit the entry projectOf finds. Allowances are written
 * whole by write, while a spending is one appended journal line. _unwritten and _unspent keep this
 * run's changes from being undone when the record or journal is merged again, so a new kind of
 * edit must enter them too.
 */
#include "app/services/publish/queue/held_posts.h"

#include "app/core/app_settings.h"
#include "app/core/data_folder.h"
#include "app/data/project_store.h"
#include "app/services/publish/publish_connections.h"
#include "support/json.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <charconv>

using namespace models;

namespace publish {

namespace {

Q_LOGGING_CATEGORY(lcHeld, "clipforge.publish.held")

const QString fileName = QStringLiteral("allowed_posts.json");

// The parts of what a placement was allowed for (HeldPosts::whatOf).
constexpr qsizetype whatParts = 5;
// Positions, from 0, in the text whatOf joins; these and whatParts must change together with its
// order.
constexpr qsizetype channelPart = 2;
constexpr qsizetype connectionPart = 3;

// The stored form of what a placement was allowed for.
support::Json whatJson(const QString& what)
{
    support::Json parts = support::Json::array();
    for (const QString& part : what.split(u'\n'))
        parts.push_back(support::toJson(part));
    return parts;
}

// Gives an empty text unless there are exactly whatParts parts, and refreshWhole skips an empty
// text, so a damaged entry allows nothing. A part that is not a string still counts, as an empty
// piece.
QString whatText(const support::Json& parts)
{
    QStringList out;
    if (parts.is_array())
        for (const support::Json& part : parts)
            out << (part.is_string() ? support::fromStd(part.get<std::string>()) : QString());
    return out.size() == whatParts ? out.join(u'\n') : QString();
}

} // namespace

HeldPosts& HeldPosts::instance()
{
    static HeldPosts* held = [] {
        Options options;
        if (const QString dataDir = core::AppSettings::instance().dataDir(); !dataDir.isEmpty())
            options.folder = QDir(dataDir).filePath(QStringLiteral("publish"));
        options.knownProjects = [] { return core::AppSettings::instance().knownProjects(); };
        options.begun = [] { return core::AppSettings::instance().allowedPostsBegun(); };
        options.begin = [] { core::AppSettings::instance().setAllowedPostsBegun(); };
        auto* out = new HeldPosts(std::move(options)); // lives for the whole run
        // Taken before any folder is opened in this run: a first record names only the
        // projects known from earlier runs.
        out->refresh();
        return out;
    }();
    return *held;
}

HeldPosts::HeldPosts(Options options, QObject* parent) : QObject(parent), _options(std::move(options))
{
    // refreshWhole calls knownProjects unchecked, so it needs a default; begun and begin are
    // tested before each call and may stay unset.
    if (!_options.knownProjects)
        _options.knownProjects = [] { return QStringList(); };
    if (!_options.folder.isEmpty())
        _journal = std::make_unique<core::RecordJournal>(path());
}

// The text an allowance is compared by. Set s1, video v1, channel c1, connection youtube:news and
// time 1000 ms give those five pieces in that order, one to a line. A change to any of them makes
// another text, so the old allowance no longer fits; a change of title does not. The time counts
// as milliseconds since the epoch, so the same moment in another time zone gives the same text.
QString HeldPosts::whatOf(const Placement& placement, const QString& connection)
{
    return QStringList{placement.setId, placement.vid, placement.channelId, connection,
                       QString::number(placement.at.toMSecsSinceEpoch())}
        .join(u'\n');
}

// Channel id to connection key. When the channels cannot be read the map is empty and look-ups
// give an empty connection, which does not match an allowance made for a real key, so such posts
// are held.
QHash<QString, QString> HeldPosts::connectionsOf(const QString& projectDir)
{
    QHash<QString, QString> out;
    try {
        for (const Channel& c : data::ProjectStore::of(projectDir).channels())
            out.insert(c.id, PublishConnections::keyOf(c));
    } catch (const std::exception& e) {
        qCWarning(lcHeld).noquote() << "the channels of" << projectDir << "are unreadable:" << e.what();
    }
    return out;
}

QString HeldPosts::path() const
{
    return QDir(_options.folder).filePath(fileName);
}

// The order matters: journal lines are changes on top of the record, and an "unspent" line can
// only take back a spending that the record has already brought in.
void HeldPosts::refresh()
{
    refreshWhole();
    takeJournal();
}

void HeldPosts::takeJournal()
{
    if (!_journal)
        return;
    QString error;
    // Only lines after _mark are asked for. On failure _mark stays where it was, so the next
    // refresh asks for the same lines again and none is passed over.
    const std::optional<core::RecordJournal::Read> read = _journal->readSince(_mark, &error);
    if (!read) {
        qCWarning(lcHeld).noquote() << "the spent allowances are not read again:" << error;
        return;
    }
    _mark = read->mark;
    for (const QByteArray& line : read->lines) {
        const std::optional<support::Json> json = support::parseJson(line);
        if (!json || !json->is_object())
            continue;
        const QString folder = support::jsonString(*json, "folder");
        if (folder.isEmpty())
            continue;
        Project& project = _projects[folder];
        // Taking back removes the mark whatever its time, so lines must be applied in file order:
        // spent at 1000, unspent, spent at 2000 ends as spent at 2000.
        if (const QString id = support::jsonString(*json, "unspent"); !id.isEmpty()) {
            project.spent.remove(id);
            continue;
        }
        const QString id = support::jsonString(*json, "spent");
        const Spent theirs{support::jsonInt(*json, "at"), support::jsonString(*json, "step")};
        // The later spending wins, and reading this run's own line again changes nothing, since
        // its time is equal and not later. An id in _unspent is skipped, because this run took
        // that spending back and an older line must not restore it.
        if (!id.isEmpty() && theirs.at > 0 && !_unspent.contains(folder + u'\n' + id) &&
            project.spent.value(id).at < theirs.at)
            project.spent.insert(id, theirs);
    }
}

void HeldPosts::refreshWhole()
{
    if (_options.folder.isEmpty()) { // no data folder: nothing is kept, only this run's allowances count
        _loaded = true;
        return;
    }
    const QFileInfo info(path());
    // exists() is false for a link whose target is gone. Testing the link itself keeps such a
    // record from being taken for a first run, which would allow the posts of every known project.
    const bool exists = info.exists() || info.isSymLink();
    // Time, size and file identity together tell whether the record is still the one last read or
    // written; the identity notices a file replaced by another of the same size and time.
    if (_loaded && exists && info.lastModified() == _fileTime && info.size() == _fileSize &&
        platform::fileIdentity(path()) == _fileId)
        return;
    if (!exists) {
        // A record that disappears during the run does not clear what is in memory; the next write
        // puts it back.
        if (_loaded)
            return;
        if (_options.begun && _options.begun()) {
            // Begun at an earlier start and missing now: nothing is known before it.
            qCWarning(lcHeld).noquote() << "the record of allowed posts is missing though an earlier run began it;"
                                        << "the planned posts of every project wait for the user";
        } else { // the first run with a record: every project known so far keeps its posts
            for (const QString& folder : _options.knownProjects())
                _earlier.insert(data::ProjectStore::normalise(folder));
            if (_options.begin)
                _options.begin();
        }
        // Set before write(), which refreshes again while building the record: with the file still
        // absent, that inner call must return early above instead of coming back here.
        _loaded = true;
        write();
        return;
    }
    if (!_loaded && _options.begun && !_options.begun() && _options.begin)
        _options.begin(); // a record of an earlier version: begun before the note existed
    QString error;
    const std::optional<support::Json> json = support::readStateFile(path(), support::StateShape::object, &error);
    if (!json) {
        qCWarning(lcHeld).noquote() << "the record of allowed posts reads as empty:" << error;
        _loaded = true;
        // No file has size -1, so the comparison above fails and every later refresh tries the
        // record again. What is already in memory is kept.
        _fileTime = {};
        _fileSize = -1;
        _fileId.reset();
        return;
    }
    QSet<QString> earlier;
    if (const support::Json* list = support::jsonMember(*json, "earlier"); list && list->is_array())
        for (const support::Json& folder : *list)
            if (folder.is_string())
                earlier.insert(support::fromStd(folder.get<std::string>()));
    // After the first load the list can only shrink. With A and B in memory and only B in the
    // file, another copy has already taken A's posts, and B alone remains; a plain assignment
    // could bring back a folder this run has finished with.
    _earlier = _loaded ? _earlier.intersect(earlier) : earlier;
    if (const support::Json* projects = support::jsonMember(*json, "projects"); projects && projects->is_object()) {
        for (auto it = projects->begin(); it != projects->end(); ++it) {
            const QString folder = support::fromStd(it.key());
            Project& mine = _projects[folder];
            // This folder has changes the record has not taken yet, so for an id known on both
            // sides the allowance in memory wins below. Otherwise the file's text replaces it,
            // which is how another copy's change arrives.
            const bool keepMine = _unwritten.contains(folder);
            if (mine.id.isEmpty())
                mine.id = support::jsonString(it.value(), "id");
            if (const support::Json* spent = support::jsonMember(it.value(), "spent"); spent && spent->is_object()) {
                for (auto a = spent->begin(); a != spent->end(); ++a) {
                    const QString id = support::fromStd(a.key());
                    const Spent theirs{support::jsonInt(a.value(), "at"), support::jsonString(a.value(), "step")};
                    // Spendings merge by time regardless of keepMine: a mark at 2000 in the file
                    // replaces one at 1000 here, and not the other way round. A time of 0 or less
                    // is ignored as no real spending.
                    if (theirs.at > 0 && !_unspent.contains(folder + u'\n' + id) && mine.spent.value(id).at < theirs.at)
                        mine.spent.insert(id, theirs);
                }
            }
            const support::Json* allowed = support::jsonMember(it.value(), "allowed");
            if (!allowed || !allowed->is_object())
                continue;
            for (auto a = allowed->begin(); a != allowed->end(); ++a) {
                const QString id = support::fromStd(a.key());
                const QString what = whatText(a.value());
                if (!what.isEmpty() && (!keepMine || !mine.allowed.contains(id)))
                    mine.allowed.insert(id, what);
            }
        }
    }
    _loaded = true;
    _fileTime = info.lastModified();
    _fileSize = info.size();
    _fileId = platform::fileIdentity(path());
}

// Finds or makes the entry of a folder, under its normalised path. Despite looking like a plain
// look-up it may read the project's store, take over the entry of a moved folder, allow the posts
// of an earlier project and write the record. The reference points into _projects, which a refresh
// can change, so callers take it after refreshing.
HeldPosts::Project& HeldPosts::projectOf(const QString& folder)
{
    const QString key = data::ProjectStore::normalise(folder);
    bool dirty = false;
    auto it = _projects.find(key);
    if (it == _projects.end()) {
        Project made;
        try {
            if (data::ProjectStore::isProject(key))
                made.id = data::ProjectStore::of(key).metaValue(QStringLiteral("id"));
        } catch (const std::exception& e) {
            qCWarning(lcHeld).noquote() << "the id of" << key << "is unreadable:" << e.what();
        }
        // A folder that moved: its old place holds no project any more.
        for (auto other = _projects.begin(); !made.id.isEmpty() && other != _projects.end(); ++other) {
            // A copied project shares the id while its original still stands, so it inherits
            // nothing. The allowances pass on only when the old path holds no project any more.
            if (other->id == made.id && !data::ProjectStore::isProject(other.key())) {
                made.allowed = other->allowed;
                _projects.erase(other);
                dirty = true;
                break;
            }
        }
        it = _projects.insert(key, made);
        _idRead.insert(key);
    } else if (!_idRead.contains(key) && data::ProjectStore::isProject(key)) {
        // The file may hold an id the folder's store no longer has (a copy given its own).
        try {
            const QString id = data::ProjectStore::of(key).metaValue(QStringLiteral("id"));
            _idRead.insert(key);
            if (!id.isEmpty() && id != it->id) {
                it->id = id;
                dirty = true;
            }
        } catch (const std::exception& e) {
            qCWarning(lcHeld).noquote() << "the id of" << key << "is unreadable:" << e.what();
        }
    }
    // The one-time allowance for projects known before the record began: all their present posts
    // are allowed as they stand. The folder leaves _earlier only once its posts were read, so a
    // failure is retried at the next call, while posts added after that get nothing from here.
    if (_earlier.contains(key)) {
        try {
            const QList<Placement> placements = data::ProjectStore::of(key).placements();
            const QHash<QString, QString> connections = connectionsOf(key);
            for (const Placement& p : placements)
                it->allowed.insert(p.id, whatOf(p, connections.value(p.channelId)));
            _earlier.remove(key);
            dirty = true;
        } catch (const std::exception& e) {
            qCWarning(lcHeld).noquote() << "the posts of" << key << "are unreadable, taken later:" << e.what();
        }
    }
    if (dirty) {
        // Marked before write(), whose own refresh would otherwise let the file's older allowances
        // replace those just made.
        _unwritten.insert(key);
        write();
    }
    return *it;
}

bool HeldPosts::allowedIn(const Project& project, const QString& id, const QString& what)
{
    const auto it = project.allowed.constFind(id);
    return it != project.allowed.constEnd() && *it == what;
}

// Only planned posts can be held. Without a channel the connection is looked up in the project's
// store, so a caller that has the channel saves that read.
bool HeldPosts::holds(const QString& projectDir, const Placement& placement, const Channel* channel)
{
    if (placement.status != PlacementStatus::planned)
        return false;
    return holdsFor(projectDir, placement,
                    channel ? PublishConnections::keyOf(*channel) : connectionsOf(projectDir).value(placement.channelId));
}

// Answers from memory when the post is free and refreshes only before saying that it is held, so
// the usual case costs no look at the record. The project is fetched again after the refresh,
// which may have changed it.
bool HeldPosts::holdsFor(const QString& projectDir, const Placement& placement, const QString& connection)
{
    if (placement.status != PlacementStatus::planned)
        return false;
    if (!_loaded)
        refresh();
    const auto free = [&](const Project& project) {
        return allowedAsIs(project, placement, connection) && !project.spent.contains(placement.id);
    };
    if (free(projectOf(projectDir)))
        return false;
    refresh(); // another copy of the program may have allowed it since
    return !free(projectOf(projectDir));
}

bool HeldPosts::allowedAsIs(const Project& project, const Placement& placement, const QString& connection)
{
    // whatOf(placement, connection) compared piece by piece: a screen asks this of every
    // placement it shows, and making the text costs more than the look-up.
    const auto it = project.allowed.constFind(placement.id);
    if (it == project.allowed.constEnd())
        return false;
    QStringView rest(*it);
    for (const QString& piece : {placement.setId, placement.vid, placement.channelId, connection}) {
        // The piece must be followed by its line break, not just match as a prefix: set s1 against
        // a stored s12 passes startsWith, but the next character is 2, so it fails. The size test
        // comes first so that at() stays in range.
        if (rest.size() <= piece.size() || !rest.startsWith(piece) || rest.at(piece.size()) != u'\n')
            return false;
        rest = rest.sliced(piece.size() + 1);
    }
    // A 64-bit number takes at most 20 characters with its sign, so 24 are enough and to_chars
    // cannot run out of room. What is left of the text must be exactly this number.
    char at[24];
    const auto end = std::to_chars(at, at + sizeof at, placement.at.toMSecsSinceEpoch()).ptr;
    return rest == QLatin1StringView(at, end - at);
}

QList<Placement> HeldPosts::held(const QString& projectDir)
{
    QList<Placement> out;
    try {
        const QList<Placement> placements = data::ProjectStore::of(projectDir).placements();
        const QHash<QString, QString> connections = connectionsOf(projectDir);
        for (const Placement& p : placements) {
            const QString connection = connections.value(p.channelId);
            if (!holdsFor(projectDir, p, connection))
                continue;
            // Fetched anew for each post, since holdsFor may have refreshed the entries.
            const Project& project = projectOf(projectDir);
            if (project.spent.contains(p.id) && allowedAsIs(project, p, connection))
                continue; // this machine's own post, not one the folder came with
            out << p;
        }
    } catch (const std::exception& e) {
        qCWarning(lcHeld).noquote() << "the posts of" << projectDir << "are unreadable:" << e.what();
    }
    return out;
}

// The common path of every allowance the user's own acts give. It refreshes first, so the change
// lands on the newest state, then drops the removed ids and allows each placement as it is now. A
// spending it clears goes into _unspent, or the merge inside write() would bring it back from the
// file. If the write fails, the change stays in memory and _unwritten keeps it for the next one.
void HeldPosts::allowAll(const QString& projectDir, const QList<Placement>& placements, const QStringList& removed)
{
    refresh();
    Project& project = projectOf(projectDir);
    const QHash<QString, QString> connections = placements.isEmpty() ? QHash<QString, QString>() : connectionsOf(projectDir);
    for (const QString& id : removed)
        project.allowed.remove(id);
    const QString folder = data::ProjectStore::normalise(projectDir);
    for (const Placement& p : placements) {
        project.allowed.insert(p.id, whatOf(p, connections.value(p.channelId)));
        if (project.spent.remove(p.id) > 0) // the user's act: it may go out again
            _unspent.insert(folder + u'\n' + p.id);
    }
    _unwritten.insert(folder);
    write();
    Q_EMIT changed();
}

void HeldPosts::madeHere(const QString& projectDir, const QList<Placement>& made, const QStringList& removed)
{
    allowAll(projectDir, made, removed);
}

// Carries an allowance over an edit without creating one: a post held before the edit stays held
// after it. If a post allowed for time 1000 moves to 2000, the old text no longer fits and it is
// allowed again, which also clears its spending. An edit that leaves all five pieces alone writes
// nothing. Without `before`, any allowance under the id counts.
void HeldPosts::changedHere(const QString& projectDir, const std::optional<Placement>& before, const Placement& after)
{
    refresh();
    const Project& project = projectOf(projectDir);
    const QHash<QString, QString> connections = connectionsOf(projectDir);
    const bool wasAllowed = before ? allowedIn(project, before->id, whatOf(*before, connections.value(before->channelId)))
                                   : project.allowed.contains(after.id);
    if (wasAllowed && !allowedIn(project, after.id, whatOf(after, connections.value(after.channelId))))
        allowAll(projectDir, {after});
}

void HeldPosts::allow(const QString& projectDir, const QList<Placement>& placements)
{
    allowAll(projectDir, placements);
}

// Follows a channel whose connection key changed, so that its allowed posts are not held for that
// alone. Both keys come from keyOf, so a change only in letter case or outer spaces of the name is
// no change here.
void HeldPosts::channelChangedHere(const QString& projectDir, const Channel& before, const Channel& after)
{
    const QString from = PublishConnections::keyOf(before);
    const QString to = PublishConnections::keyOf(after);
    if (before.id != after.id || from == to)
        return;
    refresh();
    Project& project = projectOf(projectDir);
    bool moved = false;
    for (QString& what : project.allowed) {
        QStringList parts = what.split(u'\n');
        // Only allowances made for this channel under its old key move on; one that names another
        // key was given for a different connection and stays as it is. Spendings are not touched,
        // so a spent post stays spent under the new key.
        if (parts.size() != whatParts || parts[channelPart] != before.id || parts[connectionPart] != from)
            continue;
        parts[connectionPart] = to;
        what = parts.join(u'\n');
        moved = true;
    }
    if (!moved)
        return;
    _unwritten.insert(data::ProjectStore::normalise(projectDir));
    write();
    Q_EMIT changed();
}

namespace {

// A line of the journal beside the record: the spending of `id` in `folder`, or its taking
// back (none).
QByteArray spendLine(const QString& folder, const QString& id, qint64 at, const std::optional<QString>& step)
{
    support::Json line = support::Json::object();
    line["folder"] = support::toStd(folder);
    // takeJournal looks for "unspent" first, so a line carries one kind or the other. Taking back
    // needs no time, because its place in the journal decides.
    if (!step) {
        line["unspent"] = support::toStd(id);
    } else {
        line["spent"] = support::toStd(id);
        line["at"] = at;
        line["step"] = support::toStd(*step);
    }
    return support::dumpJson(line);
}

} // namespace

// Returns nothing on success, else the reason the journal refused the line. The line is written
// before memory changes, so after a failure the post is not marked as spent and the caller must
// not send it. Without a data folder there is no journal and the mark lasts for this run only.
std::optional<QString> HeldPosts::spend(const QString& projectDir, const QString& placementId, const QString& step)
{
    refresh();
    const QString folder = data::ProjectStore::normalise(projectDir);
    Project& project = projectOf(projectDir);
    const Spent spent{QDateTime::currentMSecsSinceEpoch(), step};
    QString error;
    if (_journal && !_journal->append(spendLine(folder, placementId, spent.at, spent.step), &error)) {
        qCWarning(lcHeld).noquote() << "the spending of" << placementId << "was not written; the post waits:" << error;
        return error;
    }
    project.spent.insert(placementId, spent);
    // The new spending is valid again, so later merges must no longer skip this id.
    _unspent.remove(folder + u'\n' + placementId);
    Q_EMIT changed();
    return std::nullopt;
}

// Undoes a spending; when there is none it writes no line and sends no signal. Unlike spend, it
// changes memory first and goes on if the journal fails.
void HeldPosts::unspend(const QString& projectDir, const QString& placementId)
{
    refresh();
    const QString folder = data::ProjectStore::normalise(projectDir);
    if (projectOf(projectDir).spent.remove(placementId) == 0)
        return;
    _unspent.insert(folder + u'\n' + placementId);
    QString error;
    if (_journal && !_journal->append(spendLine(folder, placementId, 0, std::nullopt), &error)) {
        qCWarning(lcHeld).noquote() << "taking back the spending of" << placementId << "waits for the next write:" << error;
        // The line is lost but the change is not: _unspent keeps the old mark from returning, and
        // the next whole write leaves it out of the record.
        _unwritten.insert(folder);
    }
    Q_EMIT changed();
}

// Reads the entry straight from _projects, so asking neither creates one nor writes the record.
// After the first load it does not refresh, so another copy's spending shows only once something
// else has.
std::optional<std::pair<QDateTime, QString>> HeldPosts::spentOf(const QString& projectDir, const Placement& placement)
{
    if (!_loaded)
        refresh();
    const auto it = _projects.constFind(data::ProjectStore::normalise(projectDir));
    if (it == _projects.constEnd() || !it->spent.contains(placement.id))
        return std::nullopt;
    if (!allowedAsIs(*it, placement, connectionsOf(projectDir).value(placement.channelId)))
        return std::nullopt; // changed since: another post
    const Spent spent = it->spent.value(placement.id);
    return std::pair(QDateTime::fromMSecsSinceEpoch(spent.at), spent.step);
}

// Writes the whole record and folds the journal into it. Returns true without a data folder, as
// there is nothing to write; on failure it returns false, with the reason in `error` when given,
// and memory stays as it is.
bool HeldPosts::write(QString* error)
{
    if (_options.folder.isEmpty())
        return true;
    const auto whole = [this]() -> std::optional<QByteArray> {
        refresh(); // what another copy wrote since (the whole, then the journal), under the lock
        support::Json earlier = support::Json::array();
        QStringList folders(_earlier.begin(), _earlier.end());
        folders.sort();
        for (const QString& folder : folders)
            earlier.push_back(support::toJson(folder));
        support::Json projects = support::Json::object();
        for (auto it = _projects.cbegin(); it != _projects.cend(); ++it) {
            // An entry with neither allowances nor spendings, such as one made by merely asking
            // about a folder, is left out.
            if (it->allowed.isEmpty() && it->spent.isEmpty())
                continue;
            support::Json allowed = support::Json::object();
            for (auto a = it->allowed.cbegin(); a != it->allowed.cend(); ++a)
                support::appendMember(allowed, a.key(), whatJson(a.value()));
            support::Json spent = support::Json::object();
            for (auto a = it->spent.cbegin(); a != it->spent.cend(); ++a) {
                support::Json mark = support::Json::object();
                mark["at"] = a->at;
                mark["step"] = support::toStd(a->step);
                support::appendMember(spent, a.key(), std::move(mark));
            }
            support::Json project = support::Json::object();
            support::appendMember(project, QStringLiteral("id"), support::toJson(it->id));
            support::appendMember(project, QStringLiteral("allowed"), std::move(allowed));
            support::appendMember(project, QStringLiteral("spent"), std::move(spent));
            support::appendMember(projects, it.key(), std::move(project));
        }
        support::Json record = support::Json::object();
        support::appendMember(record, QStringLiteral("earlier"), std::move(earlier));
        support::appendMember(record, QStringLiteral("projects"), std::move(projects));
        return support::dumpJson(record, 1);
    };
    QString why;
    const std::optional<core::RecordJournal::Mark> mark = _journal->compact(
        [&](const core::RecordJournal::Read&) { return whole().value_or(QByteArray()); }, &why);
    if (!mark) {
        qCWarning(lcHeld).noquote() << "the record of allowed posts was not written, kept for this run:" << why;
        if (error)
            *error = why;
        return false;
    }
    // Cleared only after a successful write; until then a refresh must go on preferring this run's
    // allowances.
    _unwritten.clear();
    _mark = *mark; // the journal folded in
    // Remembers the file just written, so the next refresh does not read this program's own record
    // back.
    const QFileInfo info(path());
    _fileTime = info.lastModified();
    _fileSize = info.size();
    _fileId = platform::fileIdentity(path());
    return true;
}

} // namespace publish
