#pragma once

#include "driver.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// The embedded backend. Write procedures are views with an INSTEAD OF INSERT
// trigger that holds the body: a call inserts its parameters as one row.
// Row-returning procedures keep their SELECT in the table avto_procedure.
class SqliteDriver : public Driver {
public:
    explicit SqliteDriver(const QString& path);
    ~SqliteDriver() override;

    QString contractName() const override { return QStringLiteral("sqlite"); }
    void begin() override;
    void commit() override;
    void rollback() override;
    Snapshot readView(const QByteArray& view, std::span<const ColumnSpec> columns) override;
    void execProcedure(const QByteArray& name, std::span<const BoundParam> params) override;
    Snapshot readProcedure(const QByteArray& name, std::span<const BoundParam> params,
                           std::span<const ColumnSpec> columns) override;
    ReaderFactory reader() const override;
    int readersFor(int datasets) override;
    ContractInfo contract() override;
    void ready() override;
    void install(std::span<const QByteArray> scripts) override;

    static constexpr int applicationId = 0x4156544F;   // "AVTO"

private:
    [[noreturn]] void fail(const QString& context) const;
    void exec(const char* sql);
    qint64 scalar(const char* sql);
    sqlite3_stmt* prepare(const QByteArray& sql);
    void bind(sqlite3_stmt* stmt, std::span<const BoundParam> params);
    Snapshot read(sqlite3_stmt* stmt, std::span<const ColumnSpec> columns);
    sqlite3* db = nullptr;
    QString file;
};

} // namespace db
