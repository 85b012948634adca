#pragma once

#include "driver.h"

struct pg_conn;
struct pg_result;

namespace db {

// The server backend: write procedures are PostgreSQL procedures called with
// named arguments (@ID_AM becomes p_id_am), row-returning ones are
// set-returning functions.
class PgDriver : public Driver {
public:
    explicit PgDriver(const QByteArray& conninfo);
    ~PgDriver() override;

    QString contractName() const override { return QStringLiteral("postgresql"); }
    void begin() override;
    void commit() override;
    void rollback() override;
    Snapshot readView(const QByteArray& view, std::span<const ColumnSpec> columns) override;
    void execProcedure(const QByteArray& name, std::span<const BoundParam> params) override;
    Snapshot readProcedure(const QByteArray& name, std::span<const BoundParam> params,
                           std::span<const ColumnSpec> columns) override;
    ReaderFactory reader() const override;
    ContractInfo contract() override;
    void install(std::span<const QByteArray> scripts) override;

    static QByteArray argumentName(const QByteArray& parameter);

private:
    [[noreturn]] void fail(const QString& context, pg_result* result = nullptr) const;
    void command(const char* sql, const char* expectedStatus = nullptr);
    Snapshot query(const QByteArray& sql, std::span<const BoundParam> params,
                   std::span<const ColumnSpec> columns);
    QString scrub(QString message) const;
    pg_conn* conn = nullptr;
    QByteArray setting;
    QByteArray password;

public:
    ViewChanges readViewSince(const QByteArray& view, std::span<const ColumnSpec> columns,
                              std::int64_t revision, int limit) override;
};

} // namespace db
