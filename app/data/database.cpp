#include "app/data/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace data {

DbError::DbError(const QString& message, int code, int systemError)
    : std::runtime_error(message.toStdString()), _code(code), _systemError(systemError)
{
}

bool DbError::diskFull() const
{
    const int primary = _code & 0xff;
#ifdef EDQUOT
    const bool noSpace = _systemError == ENOSPC || _systemError == EDQUOT;
#else
    const bool noSpace = _systemError == ENOSPC;
#endif
    return primary == SQLITE_FULL || (primary == SQLITE_IOERR && noSpace);
}

static DbError errorOf(sqlite3* db, int rc)
{
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return DbError(QString::fromUtf8(msg ? msg : sqlite3_errstr(rc)), rc, db ? sqlite3_system_errno(db) : 0);
}

static sqlite3_stmt* prepared(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw errorOf(db, rc);
    }
    return stmt;
}

Statement::Statement(sqlite3* db, const QString& sql) : _db(db), _stmt(prepared(db, sql)) {}

Statement::Statement(Database& home, const QString& sql) : _db(home._db), _home(&home), _sql(sql)
{
    _stmt = home.takeIdle(sql);
    if (!_stmt)
        _stmt = prepared(_db, sql);
}

Statement::~Statement()
{
    if (!_stmt)
        return;
    if (_home)
        _home->giveBack(_sql, _stmt);
    else
        sqlite3_finalize(_stmt);
}

Statement::Statement(Statement&& other) noexcept
    : _db(other._db), _stmt(other._stmt), _home(other._home), _sql(std::move(other._sql)),
      _columns(std::move(other._columns)), _nextColumn(other._nextColumn)
{
    other._stmt = nullptr;
}

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throw errorOf(_db, rc);
}

Statement& Statement::bind(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    check(sqlite3_bind_text(_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(_stmt, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    check(sqlite3_bind_double(_stmt, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t)
{
    check(sqlite3_bind_null(_stmt, index));
    return *this;
}

bool Statement::next()
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(_stmt);
    throw errorOf(_db, rc);
}

void Statement::run()
{
    while (next()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

// Rows are mostly read column after column in the table's order, so the column after the
// last one found is tried first; a hashed lookup per value cost more than the value's read.
// A name met twice finds its first column: later ones are kept nameless.
int Statement::indexOf(const char* column) const
{
    if (_columns.empty()) {
        const int n = sqlite3_column_count(_stmt);
        _columns.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            std::string name = sqlite3_column_name(_stmt, i);
            const bool seen = std::find(_columns.begin(), _columns.end(), name) != _columns.end();
            _columns.push_back(seen ? std::string() : std::move(name));
        }
    }
    // One pass over both names (a std::string compared with a C string measures the C
    // string first): a row's read asks this for every column.
    const auto named = [&](int i) { return std::strcmp(_columns[size_t(i)].c_str(), column) == 0; };
    const int n = int(_columns.size());
    if (_nextColumn < n && named(_nextColumn))
        return _nextColumn++;
    for (int i = 0; i < n; ++i)
        if (named(i)) {
            _nextColumn = i + 1;
            return i;
        }
    throw DbError(QStringLiteral("no such column: %1").arg(QString::fromUtf8(column)), SQLITE_ERROR);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(_stmt, column) == SQLITE_NULL; }

QString Statement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(_stmt, column)) : QString();
}

QByteArrayView Statement::utf8(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return data ? QByteArrayView(data, sqlite3_column_bytes(_stmt, column)) : QByteArrayView();
}

qint64 Statement::integer(int column) const { return sqlite3_column_int64(_stmt, column); }

double Statement::real(int column) const { return sqlite3_column_double(_stmt, column); }

bool Statement::isNull(const char* column) const { return isNull(indexOf(column)); }
QString Statement::text(const char* column) const { return text(indexOf(column)); }
qint64 Statement::integer(const char* column) const { return integer(indexOf(column)); }
double Statement::real(const char* column) const { return real(indexOf(column)); }

std::optional<qint64> Statement::optionalInteger(const char* column) const
{
    const int i = indexOf(column);
    if (isNull(i))
        return std::nullopt;
    return integer(i);
}

#ifdef Q_OS_LINUX
// The unix VFS but for the full path: a name such as /proc/self/fd/N/project.db is taken as
// it stands, where the unix VFS would resolve the folder's link to its full path and refuse
// one longer than 512 bytes. A link at the name itself is still reported, so that
// SQLITE_OPEN_NOFOLLOW refuses it.
static const char* heldFolderVfs()
{
    static const char* name = [] {
        static sqlite3_vfs vfs = *sqlite3_vfs_find("unix");
        vfs.zName = "clipforge-held-folder";
        vfs.pNext = nullptr;
        vfs.xFullPathname = [](sqlite3_vfs*, const char* path, int size, char* out) {
            if (int(std::strlen(path)) >= size)
                return SQLITE_CANTOPEN;
            sqlite3_snprintf(size, out, "%s", path);
            struct stat st;
            return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode) ? SQLITE_OK_SYMLINK : SQLITE_OK;
        };
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}
#endif

Database::Database(const QString& path) : _path(path)
{
    openFile(path.toUtf8(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
}

Database::Database(int folder, const QString& name, const QString& path) : _folder(folder), _path(path)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    try {
#ifdef Q_OS_LINUX
        openFile("/proc/self/fd/" + QByteArray::number(folder) + '/' + name.toUtf8(), flags, heldFolderVfs());
#else
        openFile(path.toUtf8(), flags, nullptr);
#endif
    } catch (...) {
#ifndef Q_OS_WIN
        ::close(_folder);
#endif
        throw;
    }
}

void Database::openFile(const QByteArray& file, int flags, const char* vfs)
{
    static std::atomic<quint64> openings{0};
    _serial = ++openings;
    const int rc = sqlite3_open_v2(file.constData(), &_db, flags, vfs);
    if (rc != SQLITE_OK) {
        const DbError error = errorOf(_db, rc);
        sqlite3_close(_db);
        _db = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(_db, 1);
}

Database::~Database()
{
    for (sqlite3_stmt* stmt : std::as_const(_idle))
        sqlite3_finalize(stmt);
    if (_db)
        sqlite3_close_v2(_db);
#ifndef Q_OS_WIN
    if (_folder >= 0)
        ::close(_folder);
#endif
}

void Database::exec(const QString& sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        throw DbError(text, rc, sqlite3_system_errno(_db));
    }
}

Database::ChangeState Database::changeState()
{
    Statement s = prepare(QStringLiteral("PRAGMA data_version"));
    const qint64 others = s.next() ? s.integer(0) : 0;
    return ChangeState{_serial, others, qint64(sqlite3_total_changes64(_db))};
}

bool Database::inTransaction() const { return sqlite3_get_autocommit(_db) == 0; }

Statement Database::prepare(const QString& sql) { return Statement(*this, sql); }

sqlite3_stmt* Database::takeIdle(const QString& sql) { return _idle.take(sql); }

// Reset so that it holds no read transaction while idle; one kept per SQL text, and no
// more than the limit (SQL texts that vary are not kept for ever).
void Database::giveBack(const QString& sql, sqlite3_stmt* stmt)
{
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (_idle.size() >= idleLimit || _idle.contains(sql)) {
        sqlite3_finalize(stmt);
        return;
    }
    _idle.insert(sql, stmt);
}

QString Database::pragmaText(const QString& pragma)
{
    Statement s = prepare(QStringLiteral("PRAGMA ") + pragma);
    return s.next() ? s.text(0) : QString();
}

Transaction::Transaction(Database& db, Lock lock) : _db(db)
{
    _db.exec(lock == Lock::immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

Transaction::~Transaction()
{
    if (!_open)
        return;
    try {
        _db.exec(QStringLiteral("ROLLBACK"));
    } catch (const DbError&) {
        // The statement that failed may already have ended the transaction.
    }
}

void Transaction::commit()
{
    _db.exec(QStringLiteral("COMMIT"));
    _open = false;
}

void Transaction::rollback()
{
    _open = false;
    // A failed statement may already have ended the transaction: nothing is left to undo.
    if (_db.inTransaction())
        _db.exec(QStringLiteral("ROLLBACK"));
}

} // namespace data
