#include "sqlitedriver.h"

#include "dberror.h"
#include "sqliteerror.h"
#include "sqlitestmt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <chrono>
#include <fcntl.h>
#include <array>
#include <optional>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace db {

namespace {

// Pages are read through a memory map of the file: they are the operating
// system's page cache, shared with every other reader of the file and
// dropped under pressure, not the program's private memory, and the views
// read faster than through read calls into a cache of the connection's own
// (a fifth, measured on a million cars). The map is as large as SQLite's
// build allows; a file larger than it is read through the cache past its
// end. Each reader's page cache then holds little beyond the pages a write
// changed since the map was taken; 8 MiB keeps the lookups of a view's joins.
const char mapPages[] = "PRAGMA mmap_size = 2147418112";
const char readerCache[] = "PRAGMA cache_size = -8192";

const QString notDatabase = QStringLiteral("Файл %1 не является базой данных SQLite; программа его не изменяет.");

// Whether this process may create files in a folder, as open() would judge
// it (effective ids); asks the file system without opening anything.
bool canCreateIn(const QString& dir)
{
    return faccessat(AT_FDCWD, QFile::encodeName(dir).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The operating-system user this program runs as, looked up once: drivers
// open on several threads at once, and getpwuid's answer is one static buffer.
QString userName()
{
    static const QString name = [] {
        std::vector<char> buffer(16384);
        passwd entry {};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
            && found->pw_name && *found->pw_name)
            return QString::fromLocal8Bit(found->pw_name);
        const QString user = qEnvironmentVariable("USER");
        return user.isEmpty() ? QString::number(::geteuid()) : user;
    }();
    return name;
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
    // Before SQLite opens anything: after lost locks nothing may join the
    // stale ones the process's other connections still hold.
    const SqliteFileUse::Opener opener = expected ? SqliteFileUse::Opener::Reader : SqliteFileUse::Opener::Program;
    if (const std::optional<FileId> there = fileAt(path))
        use.emplace(*there, opener, lockTimeoutMs);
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
        if (!use || use->file() != opened)
            use.emplace(opened, opener, lockTimeoutMs);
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
    keptStatements.clear();
    // A journal that is no longer the file's holds commits made on top of an
    // older state: put into the file, it would overwrite what others saved.
    int moved = 0;
    if (db && journalOrphaned())
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    else if (db && writable && !isReader
             && sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
        (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close_v2(db);
}

void SqliteDriver::connect(const QByteArray& name, int flags)
{
    const int rc = sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const SqliteRefusal refusal = classifySqliteError(db ? sqlite3_extended_errcode(db) : rc, msg);
        sqlite3_close(db);
        db = nullptr;
        throw DbError(QStringLiteral("Не удалось открыть базу данных %1: %2").arg(file, msg), refusal.reason);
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

void SqliteDriver::refuseIfJournalLost() const
{
    if (!journal)
        return;
    const QString why =
        SqliteFileUse::lost(opened) ? QStringLiteral("найдено другим соединением") : journal->loss(file);
    if (why.isEmpty())
        return;
    SqliteFileUse::markLost(opened);
    throw DbError(QStringLiteral("Блокировки файла базы данных %1 потеряны: %2").arg(file, why), Reason::LocksLost);
}

bool SqliteDriver::journalOrphaned() const
{
    if (SqliteFileUse::lost(opened))
        return true;
    const std::optional<SqliteJournal> recorded = journal ? journal : SqliteFileUse::journal(opened);
    if (!recorded || recorded->loss(file).isEmpty())
        return false;
    SqliteFileUse::markLost(opened);
    return true;
}

DbError SqliteDriver::error(const QString& context) const
{
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
    const SqliteRefusal refusal = classifySqliteError(sqlite3_extended_errcode(db), msg);
    return DbError(context + QStringLiteral(": ") + msg, refusal.reason, refusal.limit);
}

void SqliteDriver::fail(const QString& context) const
{
    throw error(context);
}

void SqliteDriver::begin()
{
    // Nothing is written into a journal that is no longer the file's.
    refuseIfJournalLost();
    exec("BEGIN IMMEDIATE");
    // Looked at under the write lock, before anything is written.
    try {
        refuseIfMoved();
        if (!writer.isEmpty()) {
            KeptStmt last(kept("SELECT coalesce(max(id), 0) FROM avto_history"));
            if (sqlite3_step(last.get()) != SQLITE_ROW)
                fail(file);
            historyFrom = sqlite3_column_int64(last.get(), 0);
        }
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteDriver::commit()
{
    // The history's triggers cannot know who writes; another tool's changes
    // stay no one's. The rows are the transaction's own: it holds the write lock.
    if (!writer.isEmpty())
        runKept("UPDATE avto_history SET who = ?1 WHERE id > ?2",
                std::array{BoundParam{"?1", ParamType::String, writer},
                           BoundParam{"?2", ParamType::Integer, historyFrom}});
    // Once more at the end: a file moved away, or its journal lost, while the
    // transaction ran would take the save with it.
    refuseIfMoved();
    refuseIfJournalLost();
    exec("COMMIT");
}

void SqliteDriver::rollback()
{
    // A failed statement may already have ended the transaction.
    if (!sqlite3_get_autocommit(db))
        exec("ROLLBACK");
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

Whereabouts SqliteDriver::whereabouts() const
{
    Whereabouts where;
    where.file = QFileInfo(file).absoluteFilePath();
    return where;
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
        if (scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'avto_history'") == 1)
            writer = userName();
        // The journal and the locks as they are now, having read in the journal.
        if (!isReader && (journal = SqliteJournal::record(file, opened)))
            SqliteFileUse::setJournal(opened, *journal);
    }
    exec(mapPages);
}

} // namespace db
