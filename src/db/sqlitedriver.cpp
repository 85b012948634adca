#include "sqlitedriver.h"

#include "dateformat.h"
#include "dberror.h"
#include "sqltext.h"
#include "sqliteerror.h"
#include "deltareload.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <fcntl.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace db {

namespace {

// Pages come through read calls into a page cache of the connection's own,
// not through a memory map: every page a map touches stays resident in the
// program for as long as the connection lives, and readers side by side
// would each hold the pages of the tables they walk, beside the rows they
// build. Measured on a million cars, a 64 MiB map read the views about a
// fifth faster but raised the peak of the start by half; a reader's cache of
// 8 MiB keeps the lookups of a view's joins.
const char mapPages[] = "PRAGMA mmap_size = 0";
const char readerCache[] = "PRAGMA cache_size = -8192";

struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

const QString notDatabase = QStringLiteral("Файл %1 не является базой данных SQLite; программа его не изменяет.");

// Whether this process may create files in a folder, as open() would judge
// it (effective ids); asks the file system without opening anything.
bool canCreateIn(const QString& dir)
{
    return faccessat(AT_FDCWD, QFile::encodeName(dir).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The file a path names now; none when nothing is there.
std::optional<SqliteDriver::FileId> fileAt(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return SqliteDriver::FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace

SqliteDriver::SqliteDriver(const QString& path, int lockTimeoutMs)
    : SqliteDriver(path, lockTimeoutMs, Access::ReadWrite)
{
}

SqliteDriver::SqliteDriver(const QString& path, int lockTimeoutMs, Access access, const FileId* expected)
    : file(path), lockWait(lockTimeoutMs), isReader(expected != nullptr)
{
    const QString dir = QFileInfo(path).absolutePath();
    // A reader opens only what is there: where the file has gone it would
    // make a new empty one, and SQLite would take the -wal left beside it
    // for its own and delete it.
    if (expected) {
        if (fileAt(path) != *expected)
            failMoved();
    } else if (!QDir().mkpath(dir)) {
        throw DbError(QStringLiteral("Не удалось создать папку %1").arg(dir));
    }
    if (access == Access::ReadWrite) {
        connect(QFile::encodeName(path), SQLITE_OPEN_READWRITE | (expected ? 0 : SQLITE_OPEN_CREATE));
        // SQLite falls back to reading a file it may not write; without a
        // writable folder the journal could not be made either.
        if (sqlite3_db_readonly(db, "main") == 1 || !canCreateIn(dir)) {
            sqlite3_close_v2(db);
            db = nullptr;
            access = Access::ReadOnly;
        }
    }
    if (access == Access::ReadOnly) {
        writable = false;
        connectReadOnly();
    }
    try {
        refuseIfNotDatabase();
        const std::optional<FileId> id = fileAt(file);
        if (!id || (expected && *id != *expected))
            failMoved();
        opened = *id;
        refuseIfMoved();
        exec("PRAGMA foreign_keys = ON");
    } catch (...) {
        sqlite3_close_v2(db);
        db = nullptr;
        throw;
    }
}

SqliteDriver::~SqliteDriver()
{
    // SQLite neither checkpoints nor removes the journal of a file moved away
    // when it closes: what was saved before the move would stay in the -wal
    // beside the path, where a file put there later would read it as its own.
    // It goes into the file itself; should that fail, closing is all that is
    // left to do.
    int moved = 0;
    if (db && writable && !isReader && sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK
        && moved)
        (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close_v2(db);
}

void SqliteDriver::connect(const QByteArray& name, int flags)
{
    const int rc = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const SqliteRefusal why = classifySqliteError(db ? sqlite3_extended_errcode(db) : rc, msg);
        sqlite3_close(db);
        db = nullptr;
        throw DbError(QStringLiteral("Не удалось открыть базу данных %1: %2").arg(file, msg), why.reason);
    }
    sqlite3_extended_result_codes(db, 1);
    // A second program on the same file waits for a writer instead of failing at once.
    sqlite3_busy_timeout(db, lockWait);
}

void SqliteDriver::connectReadOnly()
{
    // Another program working in the file has its -wal and -shm there, and
    // they are read as they are. Without them the file alone is read as it
    // stands ("immutable"), for SQLite would otherwise create both and could
    // not remove them again.
    const bool journalInUse = QFile::exists(file + QStringLiteral("-wal")) && QFile::exists(file + QStringLiteral("-shm"));
    QByteArray uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded();
    uri += journalInUse ? "?mode=ro" : "?mode=ro&immutable=1";
    connect(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

void SqliteDriver::refuseIfNotDatabase()
{
    // SQLite reads the header with the first look at the schema, before
    // anything could be written: a file of something else is left as it is.
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc == SQLITE_NOTADB || sqlite3_extended_errcode(db) == SQLITE_NOTADB)
        throw DbError(notDatabase.arg(file));
    if (rc != SQLITE_ROW)
        fail(file);
}

void SqliteDriver::failMoved() const
{
    throw DbError(QStringLiteral("Файл базы данных %1 перемещён или удалён").arg(file), Reason::Moved);
}

void SqliteDriver::refuseIfMoved() const
{
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        throw DbError(QStringLiteral("Не удалось проверить файл базы данных %1").arg(file));
    if (moved || fileAt(file) != opened)
        failMoved();
}

DbError SqliteDriver::error(const QString& context) const
{
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
    const SqliteRefusal why = classifySqliteError(sqlite3_extended_errcode(db), msg);
    return DbError(context + QStringLiteral(": ") + msg, why.reason, why.limit);
}

void SqliteDriver::fail(const QString& context) const
{
    throw error(context);
}

void SqliteDriver::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        const SqliteRefusal why = classifySqliteError(sqlite3_extended_errcode(db), msg);
        throw DbError(msg, why.reason, why.limit);
    }
}

sqlite3_stmt* SqliteDriver::prepare(const QByteArray& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        fail(QString::fromUtf8(sql));
    return stmt;
}

qint64 SqliteDriver::scalar(const char* sql)
{
    Stmt stmt(prepare(sql));
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(stmt.get(), 0);
    if (rc != SQLITE_DONE)
        fail(QString::fromLatin1(sql));
    return 0;
}

void SqliteDriver::begin()
{
    exec("BEGIN IMMEDIATE");
    // Looked at under the write lock, before anything is written.
    try {
        refuseIfMoved();
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteDriver::commit()
{
    // Once more at the end: a file moved away while the transaction ran would
    // take the save with it.
    refuseIfMoved();
    exec("COMMIT");
}

void SqliteDriver::rollback()
{
    // A failed statement may already have ended the transaction.
    if (!sqlite3_get_autocommit(db))
        exec("ROLLBACK");
}

void SqliteDriver::bind(sqlite3_stmt* stmt, std::span<const BoundParam> params)
{
    for (const BoundParam& p : params) {
        const int index = sqlite3_bind_parameter_index(stmt, p.name.constData());
        if (index == 0)
            continue;
        int rc = SQLITE_OK;
        const QVariant& v = p.value;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (p.type == ParamType::Integer) {
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
        } else {
            const QByteArray text = p.type == ParamType::DateTime ? toIsoText(v.toDateTime())
                                                                  : v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail(QString::fromLatin1(p.name));
    }
}

Snapshot SqliteDriver::read(sqlite3_stmt* stmt, std::span<const ColumnSpec> columns)
{
    // Map each wanted column to the statement's column of that name.
    const int available = sqlite3_column_count(stmt);
    std::vector<int> index(columns.size(), -1);
    std::vector<CellKind> kinds;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        for (int c = 0; c < available; ++c)
            if (columns[i].name.compare(sqlite3_column_name(stmt, c), Qt::CaseInsensitive) == 0) {
                index[i] = c;
                break;
            }
        if (index[i] < 0)
            throw DbError(QStringLiteral("Field '%1' not found").arg(QString::fromLatin1(columns[i].name)));
        const FieldClass fc = columns[i].fieldClass;
        kinds.push_back(fc == FieldClass::Integer || fc == FieldClass::AutoInc ? CellKind::Integer
                                                                               : CellKind::Text);
    }

    SnapshotBuilder builder(kinds);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int c = index[i];
            const int type = sqlite3_column_type(stmt, c);
            if (type == SQLITE_NULL) {
                builder.appendNull();
            } else if (kinds[i] == CellKind::Integer) {
                if (type != SQLITE_INTEGER)
                    throw DbError(QStringLiteral("Field '%1': the value is not an integer")
                                      .arg(QString::fromLatin1(columns[i].name)));
                builder.appendInteger(sqlite3_column_int64(stmt, c));
            } else {
                if (type == SQLITE_BLOB
                    || (columns[i].fieldClass == FieldClass::DateTime && type != SQLITE_TEXT))
                    throw DbError(QStringLiteral("Field '%1': incompatible type")
                                      .arg(QString::fromLatin1(columns[i].name)));
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                builder.appendText(text, std::size_t(sqlite3_column_bytes(stmt, c)));
            }
        }
        builder.endRow();
    }
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("read"));
    return builder.finish();
}

Snapshot SqliteDriver::readView(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    refuseIfMoved();
    QByteArray sql = "SELECT " + columnList(columns);
    sql += " FROM " + quoted(view);
    Stmt stmt(prepare(sql));
    return read(stmt.get(), columns);
}

void SqliteDriver::execProcedure(const QByteArray& name, std::span<const BoundParam> params)
{
    QByteArray names, values;
    for (std::size_t i = 0; i < params.size(); ++i) {
        names += (i ? ", " : "") + quoted(params[i].name);
        values += (i ? ", " : "") + params[i].name;
    }
    Stmt stmt(prepare("INSERT INTO " + quoted(name) + " (" + names + ") VALUES (" + values + ")"));
    bind(stmt.get(), params);
    if (sqlite3_step(stmt.get()) == SQLITE_DONE)
        return;
    // A foreign key refuses a delete because other rows refer to the row, and
    // an insert or change because a row it refers to is gone.
    const DbError e = error(QString::fromLatin1(name));
    if (e.reason() == Reason::InUse && !name.startsWith("Del_"))
        throw DbError(e.message(), Reason::Missing);
    throw e;
}

Snapshot SqliteDriver::readProcedure(const QByteArray& name, std::span<const BoundParam> params,
                                     std::span<const ColumnSpec> columns)
{
    refuseIfMoved();
    QByteArray body;
    {
        Stmt lookup(prepare("SELECT body FROM avto_procedure WHERE name = ?1"));
        sqlite3_bind_text(lookup.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(lookup.get());
        if (rc != SQLITE_ROW) {
            if (rc != SQLITE_DONE)
                fail(QString::fromLatin1(name));
            throw DbError(QStringLiteral("Процедура %1 не найдена").arg(QString::fromLatin1(name)));
        }
        body = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(lookup.get(), 0)),
                          sqlite3_column_bytes(lookup.get(), 0));
    }
    Stmt stmt(prepare(body));
    bind(stmt.get(), params);
    return read(stmt.get(), columns);
}

ContractInfo SqliteDriver::contract()
{
    ContractInfo info;
    const qint64 objects = scalar("SELECT count(*) FROM sqlite_master");
    const qint64 appId = scalar("PRAGMA application_id");
    if (objects == 0 && appId == 0) {
        info.state = ContractState::Empty;
        return info;
    }
    if (appId != applicationId) {
        info.state = ContractState::Foreign;
        return info;
    }
    info.state = ContractState::Installed;
    info.version = int(scalar("PRAGMA user_version"));
    return info;
}

Driver::ReaderFactory SqliteDriver::reader() const
{
    const Access access = writable ? Access::ReadWrite : Access::ReadOnly;
    return [path = file, wait = lockWait, access, id = opened](const WaitHook& hook) -> std::unique_ptr<Driver> {
        std::unique_ptr<SqliteDriver> d(new SqliteDriver(path, wait, access, &id));
        d->setWaitHook(hook);
        d->exec(mapPages);
        d->exec(readerCache);
        return d;
    };
}

int SqliteDriver::readersFor(int datasets)
{
    // Below a few megabytes every view reads in less time than a connection
    // takes to parse the schema; below one, all of them do.
    const qint64 bytes = scalar("PRAGMA page_count") * scalar("PRAGMA page_size");
    if (bytes < 1024 * 1024)
        return 0;
    return bytes < 8 * 1024 * 1024 ? 1 : datasets;
}

void SqliteDriver::ready()
{
    // The journal survives a crash mid-write; FULL waits for the disk on each commit.
    if (writable) {
        // Switching to the journal needs the file for a moment. While another
        // program holds its write lock (its own first start), SQLite answers
        // busy at once instead of waiting, since waiting there could deadlock;
        // this connection holds nothing yet, so it waits and tries again.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            try {
                exec("PRAGMA journal_mode = WAL");
                break;
            } catch (const DbError& e) {
                if (e.reason() != Reason::Busy || waited.elapsed() >= lockWait)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        exec("PRAGMA synchronous = FULL");
    }
    exec(mapPages);
}

bool SqliteDriver::underWriteLock(const std::function<bool()>& work)
{
    // The write lock comes before the look: a second program starting on the
    // same file waits here, then finds the work done.
    exec("BEGIN IMMEDIATE");
    try {
        const bool done = work();
        exec(done ? "COMMIT" : "ROLLBACK");
        return done;
    } catch (...) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteDriver::runScripts(std::span<const QByteArray> scripts)
{
    for (const QByteArray& script : scripts)
        exec(script.constData());
}

void SqliteDriver::install(std::span<const QByteArray> scripts)
{
    underWriteLock([&] {
        runScripts(scripts);
        return true;
    });
}

bool SqliteDriver::installIfEmpty(std::span<const QByteArray> scripts)
{
    return underWriteLock([&] {
        if (contract().state != ContractState::Empty)
            return false;
        runScripts(scripts);
        return true;
    });
}

// The write lock that BEGIN IMMEDIATE took already keeps every other writer
// out until the transaction ends, so there is no row lock to ask for.
Snapshot SqliteDriver::readKeyed(const QByteArray& table, std::span<const ColumnSpec> columns,
                                 const QByteArray& keyColumn, const BoundParam& key, bool)
{
    QByteArray sql = "SELECT " + columnList(columns);
    sql += " FROM " + quoted(table) + " WHERE " + quoted(keyColumn) + " = " + key.name;
    Stmt stmt(prepare(sql));
    bind(stmt.get(), std::span<const BoundParam>(&key, 1));
    return read(stmt.get(), columns);
}

bool SqliteDriver::upgrade(const UpgradeSteps& stepsFrom)
{
    // Refused before the copy: a file that cannot be changed would get a
    // whole copy beside it at every start.
    if (!writable)
        throw DbError(QStringLiteral("Файл %1 открыт только для чтения").arg(file), Reason::ReadOnly);
    return underWriteLock([&] {
        const ContractInfo info = contract();
        if (info.state != ContractState::Installed)
            return false;
        const std::vector<QByteArray> steps = stepsFrom(info.version);
        if (steps.empty())
            return false;
        keepCopy(info.version);
        runScripts(steps);
        return true;
    });
}

// Made while this connection holds the write lock, so that the copy is of
// the version about to be upgraded and no second program makes one at the
// same time. A second connection of this program's reads it, as readers do:
// SQLite's copies refuse a connection that holds the write lock, and opening
// the database file in any other way would drop the process's locks on it.
// It is written under a temporary name, so that a copy left by an earlier
// attempt is replaced only by a complete one.
void SqliteDriver::keepCopy(int version)
{
    const QString backup = file + QStringLiteral(".v%1.bak").arg(version);
    const QString failed = QStringLiteral("Не удалось сохранить копию базы данных в %1: ").arg(backup);
    const QByteArray partial = QFile::encodeName(backup + QStringLiteral(".part"));
    ::unlink(partial.constData());
    {
        SqliteDriver source(file, lockWait, Access::ReadWrite, &opened);
        Stmt stmt(source.prepare("VACUUM INTO ?1"));
        if (sqlite3_bind_text(stmt.get(), 1, partial.constData(), int(partial.size()), SQLITE_TRANSIENT) != SQLITE_OK
            || sqlite3_step(stmt.get()) != SQLITE_DONE) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(source.db));
            ::unlink(partial.constData());
            throw DbError(failed + why);
        }
    }
    // One step that also replaces an older copy.
    if (::rename(partial.constData(), QFile::encodeName(backup).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(partial.constData());
        throw DbError(failed + why);
    }
}

ViewChanges SqliteDriver::readViewSince(const QByteArray& view, std::span<const ColumnSpec> columns,
                                        std::int64_t revision, int limit, const std::string& identity)
{
    refuseIfMoved();
    // A savepoint reads in one snapshot, inside a transaction or outside.
    class Queries : public ChangeQueries {
    public:
        explicit Queries(SqliteDriver& driver) : d(driver) {}
        bool beginSnapshot() override
        {
            d.exec("SAVEPOINT avto_read");
            return true;
        }
        void endSnapshot() override { d.exec("RELEASE avto_read"); }
        Snapshot select(const QByteArray& sql, std::span<const BoundParam> params,
                        std::span<const ColumnSpec> wanted) override
        {
            Stmt stmt(d.prepare(sql));
            d.bind(stmt.get(), params);
            return d.read(stmt.get(), wanted);
        }
        QByteArray placeholder(int n) const override { return '?' + QByteArray::number(n); }
        // A restore through the backup interface (the sqlite3 tool's
        // .restore) sets the schema cookie anew. A UTF-16 file orders texts
        // by their UTF-16 bytes.
        QByteArray counterQuery() const override
        {
            return "SELECT rev, logfrom, epoch || '/' || (SELECT schema_version FROM pragma_schema_version) AS identity, "
                   "(SELECT encoding FROM pragma_encoding) = 'UTF-8' AS bytewise FROM avto_revision";
        }
        bool datesByValue() const override { return false; }

    private:
        SqliteDriver& d;
    } queries(*this);
    return readChanges(queries, *this, view, columns, revision, limit, identity);
}

} // namespace db
