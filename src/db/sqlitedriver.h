#pragma once

#include "dberror.h"
#include "driver.h"
#include "sqlitefileuse.h"
#include "sqlitestmt.h"

#include <map>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// The embedded backend. Write procedures are views with an INSTEAD OF INSERT
// trigger that holds the body: a call inserts its parameters as one row.
// Row-returning procedures keep their SELECT in the table avto_procedure.
//
// Nothing here opens the database file, its -wal or its -shm other than
// through SQLite: POSIX locks belong to the process, and closing any other
// descriptor of the file would drop the locks of every connection to it.
//
// sqlitedriver.cpp opens the file and keeps to it, sqlitestatements.cpp runs
// the statements, sqlitecontract.cpp looks after the contract.
class SqliteDriver : public Driver {
public:
    // Opens or creates the file; a file that cannot be changed (or sits in a
    // folder where the journal cannot be made) opens for reading only.
    // `lockTimeoutMs`: how long a write waits for another program's lock.
    //
    // Every write transaction and every read first checks that the file
    // opened is still the one at its path: saves into a file that was removed
    // or moved away would be in no file the clerk can find. A write
    // transaction also checks, before it begins and just before it commits,
    // that the process still holds its locks on the file and that the -wal
    // and -shm at the path are the ones opened (SqliteJournal); when not, it
    // fails with Reason::LocksLost and every connection of the process to
    // the file is to close (SqliteFileUse).
    explicit SqliteDriver(const QString& path, int lockTimeoutMs = 10000);
    ~SqliteDriver() override;

    QString contractName() const override { return QStringLiteral("sqlite"); }
    // BEGIN IMMEDIATE: the write lock, which also keeps every other writer
    // out until the transaction ends, so readKeyed asks for no row lock.
    void begin() override;
    void commit() override;
    void rollback() override;
    void execProcedure(const QByteArray& name, std::span<const BoundParam> params) override;
    Snapshot select(const QByteArray& sql, std::span<const BoundParam> params,
                    std::span<const ColumnSpec> columns) override;
    QByteArray placeholder(int n, ParamType type) const override;
    ReaderFactory reader() const override;
    int readersFor(int datasets) override;
    ContractInfo contract() override;
    void ready() override;
    bool readOnly() const override { return !writable; }
    Whereabouts whereabouts() const override;
    void runScript(const QByteArray& script) override;
    // A file that cannot be written is refused before anything is copied: it
    // would get a whole copy beside it at every start.
    void refuseUpgradeIfReadOnly() override;
    // A copy of the file is kept beside it, as <file>.v<from>.bak.
    void keepCopyBeforeUpgrade(int fromVersion) override;

    static constexpr int applicationId = 0x4156544F;   // "AVTO"

    using FileId = db::FileId;

    // What the readers ask of a backend (Driver).
    QByteArray procedureQuery(const QByteArray& name, std::span<const BoundParam> params,
                              std::span<const ColumnSpec> columns) override;
    // A savepoint reads in one snapshot, inside a transaction or outside.
    bool beginSnapshot() override;
    void endSnapshot(bool completed) override;
    QByteArray counterQuery() const override;
    bool datesByValue() const override { return false; }
    // From the table's rowids, which are never fewer than its rows.
    std::int64_t estimatedRows(const QByteArray& table) override;
    // The rows at even steps of the rowids, each found through the table's own b-tree.
    Snapshot sortKeySample(const QByteArray& table, std::span<const ColumnSpec> key, int samples) override;
    bool nullsFirst() const override { return true; }
    QByteArray historyQuery() const override;
    QByteArray addedKeyQuery() const override;

private:
    enum class Access { ReadWrite, ReadOnly };
    // `expected`: a reader's, which opens only the file the program's own
    // connection has open, and never creates one.
    SqliteDriver(const QString& path, int lockTimeoutMs, Access access, const FileId* expected = nullptr);
    void connect(const QByteArray& name, int flags);
    void connectReadOnly();
    void refuseIfNotDatabase();
    [[noreturn]] void failMoved() const;
    void refuseIfMoved() const;
    void refuseIfJournalLost() const;
    // Whether this connection's journal is no longer the file's: it then
    // closes without putting it into the file.
    bool journalOrphaned() const;
    DbError error(const QString& context) const;
    [[noreturn]] void fail(const QString& context) const;
    void exec(const char* sql);
    qint64 scalar(const char* sql);
    sqlite3_stmt* prepare(const QByteArray& sql);
    // Prepared once for the connection's life: the write procedures, whose
    // triggers SQLite compiles with each statement, and what every write
    // transaction runs.
    sqlite3_stmt* kept(const QByteArray& sql);
    // Runs a kept statement that returns no rows.
    void runKept(const QByteArray& sql, std::span<const BoundParam> params);
    void bind(sqlite3_stmt* stmt, std::span<const BoundParam> params);
    Snapshot read(sqlite3_stmt* stmt, std::span<const ColumnSpec> columns);
    sqlite3* db = nullptr;
    QString file;
    FileId opened;
    int lockWait;
    bool isReader;
    bool writable = true;
    // The user the history names as the writer of this connection's
    // transactions, in the rows above `historyFrom`; empty before the
    // contract keeps a history.
    QString writer;
    qint64 historyFrom = 0;
    std::map<QByteArray, Stmt> keptStatements;
    // Counted among the process's connections to the file while open.
    std::optional<SqliteFileUse> use;
    // The program's own connection's, once it works in the journal.
    std::optional<SqliteJournal> journal;
};

} // namespace db
