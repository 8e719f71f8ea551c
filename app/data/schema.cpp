/*
 * Holds the SQL that makes the project database's tables and index, the columns that databases
 * gain beyond it, and two things derived from these texts: the names of the objects made and a
 * number marking the schema. The names are scanned out of the script and the number is a hash of
 * script and column list, so both follow an edit without a second list to maintain. Columns, names
 * and number are each built at the first call, in a static local that C++ initialises once even
 * with several threads, and then live as long as the program. No database is opened here; the
 * caller runs the statements.
 */
#include "app/data/schema.h"

#include <cctype>

#include <QCryptographicHash>
#include <QtEndian>

namespace schema {

// IF NOT EXISTS makes the script repeatable but also leaves an existing table as it is: a column
// written only here does not reach a database that already has the table, so it needs an entry in
// addedColumns too. Any edit, even of spacing, changes the stamp.
const char* const createScript = R"sql(
CREATE TABLE IF NOT EXISTS meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS channels(
  id TEXT PRIMARY KEY,
  platform TEXT NOT NULL,
  name TEXT NOT NULL,
  url TEXT NOT NULL DEFAULT '',
  video_time TEXT NOT NULL DEFAULT '18:00',
  short_time TEXT NOT NULL DEFAULT '19:00',
  ord INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sets(
  id TEXT PRIMARY KEY,
  grp TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL,
  template TEXT NOT NULL DEFAULT '',
  lang TEXT NOT NULL,
  wishes TEXT NOT NULL DEFAULT '',
  make TEXT NOT NULL DEFAULT '{}',
  status TEXT NOT NULL,
  agent TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  session_id TEXT NOT NULL DEFAULT '',
  started INTEGER,
  finished INTEGER,
  error TEXT NOT NULL DEFAULT '',
  result TEXT NOT NULL DEFAULT '',
  cost REAL NOT NULL DEFAULT 0,
  pid INTEGER NOT NULL DEFAULT 0,
  dir TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS videos(
  set_id TEXT NOT NULL,
  vid TEXT NOT NULL,
  kind TEXT NOT NULL,
  ord INTEGER NOT NULL DEFAULT 0,
  file TEXT NOT NULL DEFAULT '',
  poster TEXT NOT NULL DEFAULT '',
  duration REAL NOT NULL DEFAULT 0,
  title TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '[]',
  hook TEXT NOT NULL DEFAULT '',
  pinned TEXT NOT NULL DEFAULT '',
  day INTEGER NOT NULL DEFAULT 0,
  time TEXT NOT NULL DEFAULT '',
  platforms TEXT NOT NULL DEFAULT '[]',
  posts TEXT NOT NULL DEFAULT '{}',
  note TEXT NOT NULL DEFAULT '',
  edited INTEGER NOT NULL DEFAULT 0,
  recipe TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(set_id, vid));
CREATE TABLE IF NOT EXISTS placements(
  id TEXT PRIMARY KEY,
  set_id TEXT NOT NULL,
  vid TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  at INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'planned',
  url TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  published_at INTEGER,
  error TEXT NOT NULL DEFAULT '',
  attempts INTEGER NOT NULL DEFAULT 0,
  retry_at INTEGER,
  remote_id TEXT NOT NULL DEFAULT '',
  pub_note TEXT NOT NULL DEFAULT '',
  upload TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS idx_placements_at ON placements(at);
CREATE TABLE IF NOT EXISTS run_log(
  set_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  at INTEGER NOT NULL,
  line TEXT NOT NULL,
  PRIMARY KEY(set_id, seq));
CREATE TABLE IF NOT EXISTS uploads(
  remote TEXT PRIMARY KEY,
  local TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  uploaded_at INTEGER NOT NULL);
)sql";

// Some entries, such as recipe and upload, also stand in the script, while others, such as posting
// and claim, stand only here. So a new database needs this list as well, and whoever applies it
// has to skip columns already present, as SQLite's ADD COLUMN has no IF NOT EXISTS. SQLite also
// demands a default other than NULL for an added NOT NULL column, which is why each of those has
// one.
const QList<AddedColumn>& addedColumns()
{
    static const QList<AddedColumn> columns = {
        {"videos", "recipe", "TEXT NOT NULL DEFAULT ''"},
        {"placements", "error", "TEXT NOT NULL DEFAULT ''"},
        {"placements", "attempts", "INTEGER NOT NULL DEFAULT 0"},
        {"placements", "retry_at", "INTEGER"},
        {"placements", "remote_id", "TEXT NOT NULL DEFAULT ''"},
        {"placements", "pub_note", "TEXT NOT NULL DEFAULT ''"},
        {"placements", "upload", "TEXT NOT NULL DEFAULT ''"},
        {"placements", "posting", "INTEGER NOT NULL DEFAULT 0"},
        {"placements", "claim", "TEXT NOT NULL DEFAULT ''"}, // the run holding `posting`
        {"placements", "sent", "TEXT NOT NULL DEFAULT ''"},  // what of a post may be out
        {"sets", "pid_started", "INTEGER NOT NULL DEFAULT 0"}, // when the process `pid` started
        {"sets", "owner_pid", "INTEGER NOT NULL DEFAULT 0"},     // the program whose queue holds the set
        {"sets", "owner_started", "INTEGER NOT NULL DEFAULT 0"}, // when that program started
        {"uploads", "made_by", "TEXT NOT NULL DEFAULT ''"},   // the installation that uploaded it
        {"uploads", "mark", "TEXT NOT NULL DEFAULT ''"},      // the MD5 of what it uploaded, hex
    };
    return columns;
}

const QList<QString>& madeObjects()
{
    // Every statement of the script is a CREATE TABLE or CREATE INDEX ... IF NOT EXISTS <name>.
    static const QList<QString> names = [] {
        QList<QString> out;
        const QByteArrayView script(createScript);
        const QByteArrayView mark("IF NOT EXISTS ");
        // Each round starts at a mark, steps past it and takes the name that follows; the next
        // search begins behind that mark, so the loop moves on until indexOf gives -1.
        for (qsizetype at = script.indexOf(mark); at >= 0; at = script.indexOf(mark, at)) {
            at += mark.size();
            qsizetype end = at;
            // The name ends at the first character that is no letter, digit or underscore: the
            // bracket in "meta(", the space in "idx_placements_at ON". The cast is needed because
            // isalnum is undefined for negative char values.
            while (end < script.size() && (std::isalnum(static_cast<unsigned char>(script[end])) || script[end] == '_'))
                ++end;
            out.append(QString::fromLatin1(script.sliced(at, end - at)));
        }
        return out;
    }();
    return names;
}

int stamp()
{
    static const int mark = [] {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(QByteArrayView(createScript));
        for (const AddedColumn& column : addedColumns())
            for (const char* part : {column.table, column.name, column.declaration}) {
                // The line break keeps the parts apart: without it, "ab" with "c" and "a" with
                // "bc" would feed the hash the same bytes.
                hash.addData(QByteArrayView(part));
                hash.addData(QByteArrayView("\n"));
            }
        // The first four bytes of the digest are enough for a mark; reading them as big endian
        // gives the same number on every machine.
        const QByteArray digest = hash.result();
        // Positive and never 0, the value of a database no version stamped.
        const int value = int(qFromBigEndian<quint32>(digest.constData()) & 0x7fffffffu);
        // Both 0 and 0x80000000 are 0 after the mask, and 1 is used for them.
        return value == 0 ? 1 : value;
    }();
    return mark;
}

} // namespace schema
