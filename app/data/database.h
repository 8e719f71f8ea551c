#pragma once
// A small RAII wrapper over the SQLite C API. Values always go in as positional
// parameters; SQL text is never built from values.
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace data {

class Database;

// A failed SQLite call: the library's message, result code and the system's error number
// behind an I/O error (0 when none).
class DbError : public std::runtime_error {
public:
    DbError(const QString& message, int code, int systemError = 0);
    int code() const { return _code; }
    int systemError() const { return _systemError; }
    QString message() const { return QString::fromStdString(what()); }
    // The database or the disk under it ran out of space: SQLITE_FULL, or an I/O error
    // whose cause is a full disk or quota.
    bool diskFull() const;

private:
    int _code;
    int _systemError;
};

class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    // Taken from the database's idle statements of this SQL, else prepared; handed back
    // reset when it ends. It must end before the database.
    Statement(Database& home, const QString& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    // Parameters are 1-based positions.
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const char* value) { return bind(index, QString::fromUtf8(value)); }
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, int value) { return bind(index, qint64(value)); }
    Statement& bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::nullopt_t);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value)
    {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }
    // Binds the arguments to positions 1, 2, ….
    template <typename... Args>
    Statement& bindAll(const Args&... args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Steps once: true when a row is ready, false when done. Throws DbError.
    bool next();
    // Steps to the end (for writes).
    void run();
    // Ready to run again with new parameters.
    void reset();

    // Columns of the current row, by name.
    bool isNull(const char* column) const;
    QString text(const char* column) const;
    qint64 integer(const char* column) const;
    double real(const char* column) const;
    std::optional<qint64> optionalInteger(const char* column) const;
    int columnIndex(const char* column) const { return indexOf(column); }
    // Columns of the current row, by position (0-based).
    QString text(int column) const;
    // The text of a column as stored, valid until the next step.
    QByteArrayView utf8(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    bool isNull(int column) const;

private:
    int indexOf(const char* column) const;
    void check(int rc) const;

    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
    Database* _home = nullptr; // the cache it goes back to, when it came from one
    QString _sql;
    mutable std::vector<std::string> _columns; // names by position, taken on first use
    mutable int _nextColumn = 0;               // the column after the last one looked up
};

class Database {
public:
    // Where the file stands for this connection: unchanged while no connection writes. The
    // serial tells connections apart (each opening has its own counters).
    struct ChangeState {
        quint64 serial = 0;
        qint64 others = 0; // PRAGMA data_version: moves with other connections' commits
        qint64 own = 0;    // rows this connection changed
        bool operator==(const ChangeState&) const = default;
    };

    // Opens (creating when missing) the database file for reading and writing.
    explicit Database(const QString& path);
    // Opens `name` in the folder held open as the descriptor `folder` (taken: closed after
    // the database), for reading and writing, creating it when missing, never through a
    // link at the name. On Linux the file is reached as /proc/self/fd/<folder>/<name>, so
    // the folder's own path may be as long as the system allows (SQLite's 512-byte limit
    // then does not apply); elsewhere through `path`, the file's full path.
    Database(int folder, const QString& name, const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs SQL without parameters (pragmas, schema, BEGIN/COMMIT/ROLLBACK).
    void exec(const QString& sql);
    // Prepared statements are kept for reuse: a load runs the same few SQL texts many times.
    Statement prepare(const QString& sql);
    // The value of the first column of the first row, or the fallback when there is none.
    QString pragmaText(const QString& pragma);

    ChangeState changeState();

    // Whether a transaction is open on this connection.
    bool inTransaction() const;
    sqlite3* handle() const { return _db; }
    const QString& path() const { return _path; }

private:
    friend class Statement;
    static constexpr qsizetype idleLimit = 64;
    sqlite3_stmt* takeIdle(const QString& sql);
    void giveBack(const QString& sql, sqlite3_stmt* stmt);

    void openFile(const QByteArray& file, int flags, const char* vfs);

    sqlite3* _db = nullptr;
    int _folder = -1;
    QString _path;
    quint64 _serial;
    QHash<QString, sqlite3_stmt*> _idle; // reset statements by their SQL
};

// BEGIN on creation; ROLLBACK when it is left without commit(). `immediate` takes the write
// lock at once (BEGIN IMMEDIATE), so what the transaction reads stays true until it commits.
class Transaction {
public:
    enum class Lock { deferred, immediate };
    explicit Transaction(Database& db, Lock lock = Lock::deferred);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    // Rolls back now unless SQLite already ended the transaction; throws when the
    // rollback fails.
    void rollback();

private:
    Database& _db;
    bool _open = true;
};

} // namespace data
