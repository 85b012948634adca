#include "pgdriver.h"

#include "conninfo.h"
#include "dateformat.h"
#include "dberror.h"
#include "sqltext.h"
#include "deltareload.h"
#include "pglink.h"

#include <charconv>
#include <libpq-fe.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace db {

namespace {

const char* castFor(ParamType type)
{
    switch (type) {
    case ParamType::String: return "::text";
    case ParamType::Integer: return "::integer";
    case ParamType::DateTime: return "::timestamp";
    }
    return "";
}

// Type OIDs of pg_type that a field of each class accepts.
bool compatible(FieldClass fc, Oid type)
{
    switch (fc) {
    case FieldClass::Integer:
    case FieldClass::AutoInc: return type == 20 || type == 21 || type == 23;
    case FieldClass::DateTime: return type == 1082 || type == 1114 || type == 1184;
    case FieldClass::String: return type == 25 || type == 1043 || type == 1042 || type == 19 || type == 2950;
    }
    return false;
}

// A lock that two programs installing the contract at once both take, so
// that the second waits and then finds it installed ("avto" in ASCII).
constexpr const char* installLock = "SELECT pg_advisory_xact_lock(1635151983)";

// Schemas that belong to the server, not to anyone's objects.
#define AVTO_USER_SCHEMA(n) "(" n ".nspname NOT IN ('pg_catalog', 'information_schema') AND " n ".nspname NOT LIKE 'pg\\_%')"

// Where the contract stands: its marker, and how many objects of anyone's
// live in any schema of the database, not only in ours.
constexpr const char* contractQuery =
    "SELECT to_regclass('avto_contract') IS NOT NULL, "
    "(SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE " AVTO_USER_SCHEMA("n") ") + "
    "(SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE " AVTO_USER_SCHEMA("n") ") + "
    "(SELECT count(*) FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace WHERE " AVTO_USER_SCHEMA("n") ") + "
    "(SELECT count(*) FROM pg_namespace n WHERE " AVTO_USER_SCHEMA("n") " AND n.nspname <> 'public'), "
    "current_schema() IS NOT NULL";
#undef AVTO_USER_SCHEMA

// Each length check of the contract's tables, with the size it allows. The
// check's text is read under its table's lock: one that another session
// holds (an administrator's ALTER TABLE) makes the query give up at once.
constexpr const char* lengthChecksQuery =
    "SET LOCAL lock_timeout = 100; "
    "SELECT cl.relname, c.conname, substring(pg_get_constraintdef(c.oid) from 'char_length\\(.*\\) <= (\\d+)') "
    "FROM pg_constraint c JOIN pg_class cl ON cl.oid = c.conrelid "
    "WHERE c.contype = 'c' AND c.connamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())";

// Hands the heap freed by a large read back to the system.
void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

QByteArray PgDriver::argumentName(const QByteArray& parameter)
{
    QByteArray name = parameter.startsWith('@') ? parameter.mid(1) : parameter;
    return "p_" + name.toLower();
}

PgDriver::PgDriver(const QByteArray& conninfo, const WaitHook& hook) : setting(conninfo)
{
    // Spelt out keyword by keyword, so that a missing database name means Avto.
    ConnInfo info = ConnInfo::parse(conninfo);
    bool hasDbname = false, hasTimeout = false;
    for (std::size_t i = 0; i < info.keys.size();) {
        hasDbname = hasDbname || info.keys[i] == "dbname";
        hasTimeout = hasTimeout || info.keys[i] == "connect_timeout";
        if (info.keys[i] == "client_encoding") {
            info.keys.erase(info.keys.begin() + std::ptrdiff_t(i));
            info.values.erase(info.values.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }
    auto add = [&info](const char* key, const char* value) {
        info.keys.emplace_back(key);
        info.values.emplace_back(value);
    };
    if (!hasDbname)
        add("dbname", "Avto");
    if (!hasTimeout)
        add("connect_timeout", "10");
    add("client_encoding", "UTF8");
    add("fallback_application_name", "avto");
    link = std::make_unique<PgLink>(std::move(info), hook);
}

PgDriver::~PgDriver() = default;

void PgDriver::setWaitHook(const WaitHook& hook)
{
    link->setWaitHook(hook);
}

void PgDriver::prepare()
{
    if (!transactionOpen)
        link->recover();
    else if (!link->alive())
        link->lost();   // the transaction went with the connection
}

void PgDriver::command(const char* sql, const char* expectedStatus)
{
    QByteArray status;
    link->run({sql}, [&status](PGresult* r) { status = PQcmdStatus(r); });
    // COMMIT of a transaction that failed answers ROLLBACK without an error.
    if (expectedStatus && status != expectedStatus)
        throw DbError(QStringLiteral("Транзакция отменена сервером (%1)").arg(QString::fromLatin1(status)));
}

std::vector<std::vector<QByteArray>> PgDriver::fetch(const char* sql)
{
    std::vector<std::vector<QByteArray>> rows;
    link->run({sql}, [&rows](PGresult* r) {
        for (int row = 0; row < PQntuples(r); ++row) {
            auto& cells = rows.emplace_back();
            for (int c = 0; c < PQnfields(r); ++c)
                cells.emplace_back(PQgetvalue(r, row, c), PQgetlength(r, row, c));
        }
    });
    return rows;
}

void PgDriver::begin()
{
    prepare();
    if (limitsPending)
        readLengthLimits();
    command("BEGIN");
    transactionOpen = true;
}

void PgDriver::commit()
{
    prepare();
    command("COMMIT", "COMMIT");
    transactionOpen = false;
}

void PgDriver::rollback()
{
    transactionOpen = false;
    if (!link->inTransactionBlock())
        return;
    try {
        command("ROLLBACK");
    } catch (const DbError& e) {
        // The server rolls back by itself once the connection is gone.
        if (e.reason() != Reason::NoConnection && e.reason() != Reason::Cancelled)
            throw;
        link->drop();
    }
}

Snapshot PgDriver::query(const QByteArray& sql, std::span<const BoundParam> params,
                         std::span<const ColumnSpec> columns)
{
    std::vector<QByteArray> texts(params.size());
    std::vector<const char*> values(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i].value;
        if (v.isNull()) {
            values[i] = nullptr;
            continue;
        }
        switch (params[i].type) {
        case ParamType::Integer: texts[i] = QByteArray::number(v.toLongLong()); break;
        case ParamType::DateTime: texts[i] = toIsoText(v.toDateTime()); break;
        case ParamType::String: texts[i] = v.toString().toUtf8(); break;
        }
        // A text goes as a C string: a NUL would quietly end it there.
        if (texts[i].contains('\0'))
            throw DbError(QStringLiteral("Текст параметра %1 содержит знак NUL")
                              .arg(QString::fromLatin1(params[i].name)),
                          Reason::BadText);
        values[i] = texts[i].constData();
    }
    prepare();

    // Rows go straight into the snapshot, one at a time, never a whole result beside it.
    std::vector<CellKind> kinds;
    std::optional<SnapshotBuilder> builder;
    const int cols = int(columns.size());
    auto each = [&](PGresult* res) {
        if (columns.empty())
            return;
        if (PQresultStatus(res) != PGRES_TUPLES_OK && PQresultStatus(res) != PGRES_SINGLE_TUPLE)
            throw DbError(QStringLiteral("Запрос не вернул строк: %1").arg(QString::fromLatin1(PQcmdStatus(res))));
        if (!builder) {
            for (int i = 0; i < cols; ++i) {
                const FieldClass fc = columns[std::size_t(i)].fieldClass;
                if (i >= PQnfields(res) || !compatible(fc, PQftype(res, i)))
                    throw DbError(QStringLiteral("Field '%1': incompatible type")
                                      .arg(QString::fromLatin1(columns[std::size_t(i)].name)));
                kinds.push_back(fc == FieldClass::Integer || fc == FieldClass::AutoInc ? CellKind::Integer
                                                                                       : CellKind::Text);
            }
            builder.emplace(kinds);
        }
        for (int row = 0; row < PQntuples(res); ++row) {
            for (int c = 0; c < cols; ++c) {
                if (PQgetisnull(res, row, c)) {
                    builder->appendNull();
                    continue;
                }
                const char* text = PQgetvalue(res, row, c);
                const int length = PQgetlength(res, row, c);
                if (kinds[std::size_t(c)] == CellKind::Integer) {
                    std::int64_t v = 0;
                    std::from_chars(text, text + length, v);
                    builder->appendInteger(v);
                } else {
                    builder->appendText(text, std::size_t(length));
                }
            }
            builder->endRow();
        }
    };
    link->run(PgStatement(sql.constData(), values, !columns.empty()), each);
    if (columns.empty())
        return Snapshot();
    if (!builder)
        throw DbError(QStringLiteral("Запрос не вернул строк"));
    Snapshot rows = builder->finish();
    if (rows.rowCount() >= 10000)
        returnFreedMemory();
    return rows;
}

Snapshot PgDriver::readView(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    QByteArray sql = "SELECT " + columnList(columns);
    sql += " FROM " + quoted(view);
    return query(sql, {}, columns);
}

namespace {
QByteArray callArguments(std::span<const BoundParam> params)
{
    QByteArray args;
    for (std::size_t i = 0; i < params.size(); ++i)
        args += (i ? ", " : "") + PgDriver::argumentName(params[i].name) + " => $"
            + QByteArray::number(qulonglong(i + 1)) + castFor(params[i].type);
    return args;
}
} // namespace

void PgDriver::execProcedure(const QByteArray& name, std::span<const BoundParam> params)
{
    query("CALL " + quoted(name) + "(" + callArguments(params) + ")", params, {});
}

Snapshot PgDriver::readProcedure(const QByteArray& name, std::span<const BoundParam> params,
                                 std::span<const ColumnSpec> columns)
{
    QByteArray sql = "SELECT " + columnList(columns);
    sql += " FROM " + quoted(name) + "(" + callArguments(params) + ")";
    return query(sql, params, columns);
}

Driver::ReaderFactory PgDriver::reader() const
{
    return [conninfo = setting](const WaitHook& hook) -> std::unique_ptr<Driver> {
        return std::make_unique<PgDriver>(conninfo, hook);
    };
}

ContractInfo PgDriver::contract()
{
    prepare();
    ContractInfo info;
    const auto marker = fetch(contractQuery);
    if (marker.size() != 1 || marker[0].size() != 3)
        throw DbError(QStringLiteral("Не удалось узнать, что хранит база данных"));
    if (marker[0][2] != "t")
        throw DbError(QStringLiteral("Схема для объектов программы не найдена"));
    if (marker[0][0] != "t") {
        info.state = marker[0][1].toLongLong() == 0 ? ContractState::Empty : ContractState::Foreign;
        return info;
    }
    const auto version = fetch("SELECT max(version) FROM avto_contract");
    info.state = ContractState::Installed;
    info.version = version.empty() || version[0].empty() ? 0 : version[0][0].toInt();
    return info;
}

void PgDriver::ready()
{
    readLengthLimits();
}

void PgDriver::readLengthLimits()
{
    std::map<QByteArray, int> limits;
    try {
        for (const auto& row : fetch(lengthChecksQuery))
            if (row.size() == 3 && !row[2].isEmpty())
                limits[row[0] + '.' + row[1]] = row[2].toInt();
    } catch (const DbError& e) {
        // A table another session holds locked must not hold up the start:
        // only writes need the limits, and the next one tries again.
        if (e.reason() != Reason::Busy)
            throw;
        limitsPending = true;
        return;
    }
    limitsPending = false;
    link->setLengthLimits(std::move(limits));
}

void PgDriver::runScripts(std::span<const QByteArray> scripts)
{
    for (const QByteArray& script : scripts)
        command(script.constData());
}

void PgDriver::install(std::span<const QByteArray> scripts)
{
    begin();
    try {
        runScripts(scripts);
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

bool PgDriver::underInstallLock(const std::function<bool()>& work)
{
    begin();
    try {
        // Taken before looking: a second start waits here, then finds the work done.
        command(installLock);
        if (!work()) {
            rollback();
            return false;
        }
        commit();
        return true;
    } catch (...) {
        rollback();
        throw;
    }
}

bool PgDriver::installIfEmpty(std::span<const QByteArray> scripts)
{
    return underInstallLock([&] {
        if (contract().state != ContractState::Empty)
            return false;
        runScripts(scripts);
        return true;
    });
}

bool PgDriver::upgrade(const UpgradeSteps& stepsFrom)
{
    return underInstallLock([&] {
        const ContractInfo info = contract();
        if (info.state != ContractState::Installed)
            return false;
        const std::vector<QByteArray> steps = stepsFrom(info.version);
        runScripts(steps);
        return !steps.empty();
    });
}

Snapshot PgDriver::readKeyed(const QByteArray& table, std::span<const ColumnSpec> columns,
                             const QByteArray& keyColumn, const BoundParam& key, bool lock)
{
    QByteArray sql = "SELECT " + columnList(columns);
    sql += " FROM " + quoted(table) + " WHERE " + quoted(keyColumn) + " = $1" + castFor(key.type);
    // The lock the write's own UPDATE takes. FOR UPDATE would also wait for,
    // and hold off, the foreign keys' FOR KEY SHARE of other writes that
    // merely refer to the record; those hold the revision row by then, which
    // this write is about to ask for: a cycle.
    if (lock)
        sql += " FOR NO KEY UPDATE";
    return query(sql, std::span<const BoundParam>(&key, 1), columns);
}

ViewChanges PgDriver::readViewSince(const QByteArray& view, std::span<const ColumnSpec> columns,
                                    std::int64_t revision, int limit, const std::string& identity)
{
    // A repeatable-read transaction reads every statement in one snapshot; in
    // a transaction of the caller's there is none to take.
    class Queries : public ChangeQueries {
    public:
        explicit Queries(PgDriver& driver) : d(driver) {}
        bool beginSnapshot() override
        {
            if (d.transactionOpen)
                return false;
            d.prepare();
            d.command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            return true;
        }
        void endSnapshot() override
        {
            // A failed read has already left the transaction for a rollback.
            if (d.link->inTransactionBlock())
                d.command(std::uncaught_exceptions() ? "ROLLBACK" : "COMMIT");
        }
        Snapshot select(const QByteArray& sql, std::span<const BoundParam> params,
                        std::span<const ColumnSpec> wanted) override
        {
            return d.query(sql, params, wanted);
        }
        QByteArray placeholder(int n) const override { return '$' + QByteArray::number(n); }
        // The counter table made anew (a restore) has another oid. Texts
        // come as UTF-8; the server orders them in its own encoding.
        QByteArray counterQuery() const override
        {
            return "SELECT rev, logfrom, epoch || '/' || tableoid::bigint AS identity, "
                   "(current_setting('server_encoding') IN ('UTF8', 'SQL_ASCII'))::integer AS bytewise "
                   "FROM avto_revision";
        }
        bool datesByValue() const override { return true; }

    private:
        PgDriver& d;
    } queries(*this);
    return readChanges(queries, *this, view, columns, revision, limit, identity);
}

} // namespace db
