#include "pgdriver.h"

#include "dateformat.h"
#include "dberror.h"
#include "pglink.h"
#include "sqltext.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <libpq-fe.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <system_error>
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

// Hands the heap freed by a large read back to the system.
void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

QByteArray callArguments(const PgDriver& driver, std::span<const BoundParam> params)
{
    QByteArray args;
    for (std::size_t i = 0; i < params.size(); ++i)
        args += (i ? ", " : "") + PgDriver::argumentName(params[i].name) + " => "
            + driver.placeholder(int(i + 1), params[i].type);
    return args;
}

} // namespace

void PgDriver::limitLockWait()
{
    if (readLockWaitMs > 0)
        command(("SET LOCAL lock_timeout = " + QByteArray::number(readLockWaitMs)).constData());
}

Snapshot PgDriver::select(const QByteArray& sql, std::span<const BoundParam> params,
                          std::span<const ColumnSpec> columns)
{
    if (readLockWaitMs <= 0 || transactionOpen || link->inTransactionBlock())
        return selectNow(sql, params, columns);
    // A statement outside any transaction gets one of its own, for SET LOCAL to hold in.
    prepare();
    command("BEGIN READ ONLY");
    Snapshot rows;
    try {
        limitLockWait();
        rows = selectNow(sql, params, columns);
    } catch (...) {
        if (link->inTransactionBlock()) {
            try {
                command("ROLLBACK");
            } catch (const DbError&) {
            }
        }
        throw;
    }
    command("COMMIT");
    return rows;
}

Snapshot PgDriver::selectNow(const QByteArray& sql, std::span<const BoundParam> params,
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
    // Each wanted column's place in the result, found by its name as SQLite's are.
    std::vector<int> index;
    std::optional<SnapshotBuilder> builder;
    const int cols = int(columns.size());
    auto each = [&](PGresult* res) {
        if (columns.empty())
            return;
        if (PQresultStatus(res) != PGRES_TUPLES_OK && PQresultStatus(res) != PGRES_SINGLE_TUPLE)
            throw DbError(QStringLiteral("Запрос не вернул строк: %1").arg(QString::fromLatin1(PQcmdStatus(res))));
        if (!builder) {
            for (const ColumnSpec& column : columns) {
                int at = -1;
                for (int f = 0; f < PQnfields(res) && at < 0; ++f)
                    if (column.name.compare(PQfname(res, f), Qt::CaseInsensitive) == 0)
                        at = f;
                if (at < 0)
                    throw DbError(QStringLiteral("Field '%1' not found").arg(QString::fromLatin1(column.name)));
                if (!compatible(column.fieldClass, PQftype(res, at)))
                    throw DbError(QStringLiteral("Field '%1': incompatible type").arg(QString::fromLatin1(column.name)));
                index.push_back(at);
                kinds.push_back(cellKindOf(column.fieldClass));
            }
            builder.emplace(kinds, rowCounter());
        }
        for (int row = 0; row < PQntuples(res); ++row) {
            for (int i = 0; i < cols; ++i) {
                const int c = index[std::size_t(i)];
                if (PQgetisnull(res, row, c)) {
                    builder->appendNull();
                    continue;
                }
                const char* text = PQgetvalue(res, row, c);
                const int length = PQgetlength(res, row, c);
                if (kinds[std::size_t(i)] == CellKind::Integer) {
                    std::int64_t v = 0;
                    const auto [end, failed] = std::from_chars(text, text + length, v);
                    if (failed != std::errc() || end != text + length)
                        throw DbError(QStringLiteral("Field '%1': the value is not an integer")
                                          .arg(QString::fromLatin1(columns[std::size_t(i)].name)));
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

QByteArray PgDriver::placeholder(int n, ParamType type) const
{
    return '$' + QByteArray::number(n) + castFor(type);
}

void PgDriver::execProcedure(const QByteArray& name, std::span<const BoundParam> params)
{
    // A write outside a transaction reads the limits here, as begin() does.
    if (limitsPending && !transactionOpen)
        readLengthLimits();
    select("CALL " + quoted(name) + "(" + callArguments(*this, params) + ")", params, {});
}

// The two-key form, apart from the install's one-key lock: the first key
// says what kind of lock it is ("same" in ASCII), the second is the name's.
void PgDriver::lockUntilEnd(const QByteArray& name)
{
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256);
    const qint32 key = qFromBigEndian<qint32>(digest.constData());
    const BoundParam keys[] = {{"$1", ParamType::Integer, QVariant(qint64(1935764837))},
                               {"$2", ParamType::Integer, QVariant(qint64(key))}};
    select("SELECT pg_advisory_xact_lock($1::integer, $2::integer)", keys, {});
}

QByteArray PgDriver::procedureQuery(const QByteArray& name, std::span<const BoundParam> params,
                                    std::span<const ColumnSpec> columns)
{
    return "SELECT " + columnList(columns) + " FROM " + quoted(name) + "(" + callArguments(*this, params) + ")";
}

// The locking one takes the lock the write's own UPDATE takes (FOR NO KEY
// UPDATE, see the contract).
QByteArray PgDriver::keyedRows(const QByteArray& table, const QByteArray&, const QByteArray& key, bool lock) const
{
    return quoted((lock ? "avto_lock_" : "avto_row_") + table) + "(" + key + ")";
}

// A repeatable-read transaction reads every statement in one snapshot; in a
// transaction of the caller's there is none to take.
bool PgDriver::beginSnapshot()
{
    if (transactionOpen)
        return false;
    prepare();
    // The transactions then running in the server's other databases, asked
    // before the snapshot so that every one the snapshot finds running
    // elsewhere is among them.
    static const ColumnSpec listColumn[] = {{"others", FieldClass::String}};
    const Snapshot running = select("SELECT coalesce(string_agg(backend_xid::text, ','), '') AS others "
                                    "FROM pg_stat_activity "
                                    "WHERE backend_xid IS NOT NULL AND datname IS DISTINCT FROM current_database()",
                                    {}, listColumn);
    otherDatabases.value = running.rowCount() == 1 ? running.string(0, 0) : QString();
    command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    limitLockWait();
    return true;
}

void PgDriver::endSnapshot(bool completed)
{
    // A failed read has already left the transaction for a rollback.
    if (link->inTransactionBlock())
        command(completed ? "COMMIT" : "ROLLBACK");
}

// The revision seen is the snapshot's: writers take theirs without waiting
// on each other, and the writers it saw running are told apart from what
// came after it. The counter table made anew (a restore) has another oid.
// Texts come as UTF-8; the server orders them in its own encoding.
QByteArray PgDriver::counterQuery() const
{
    return "SELECT w.seen AS rev, logfrom, epoch || '/' || tableoid::bigint AS identity, "
           "(current_setting('server_encoding') IN ('UTF8', 'SQL_ASCII'))::integer AS bytewise, "
           "w.upper AS above, array_to_string(w.running, ',') AS running "
           "FROM avto_revision, avto_revision_window($1::text) AS w";
}

// The columns of a change in the table's order, from the catalogue.
QByteArray PgDriver::historyQuery() const
{
    return "SELECT h.id, (extract(epoch FROM h.at) * 1000)::bigint AS at, h.who, h.what, c.key AS col, "
           "c.value ->> 0 AS old, c.value ->> 1 AS new "
           "FROM avto_history h "
           "LEFT JOIN LATERAL jsonb_each(h.changes) AS c ON true "
           "LEFT JOIN pg_attribute a ON a.attrelid = to_regclass(quote_ident($1::text)) AND a.attname = c.key "
           "WHERE h.tbl = $1::text AND h.key = $2::text "
           "ORDER BY h.id DESC, a.attnum";
}

// Others' entries committed meanwhile are seen too: only the open
// transaction's own are looked at.
QByteArray PgDriver::addedKeyQuery() const
{
    return "SELECT key FROM avto_history "
           "WHERE tbl = $1::text AND what = 'I' AND xmin = pg_current_xact_id()::xid "
           "ORDER BY id DESC LIMIT 1";
}

// A procedure of another schema, or none of that name, is not this one.
QByteArray PgDriver::rightsQuery() const
{
    return "SELECT n.name, coalesce(bool_or(has_function_privilege(p.oid, 'EXECUTE')), false)::integer AS allowed "
           "FROM unnest($1::text[]) AS n(name) "
           "LEFT JOIN pg_proc p ON p.proname = n.name AND p.pronamespace = current_schema()::regnamespace "
           "GROUP BY n.name";
}

// The owner as the upgrade knows it: the owner of the contract's table.
QByteArray PgDriver::roleQuery() const
{
    return "SELECT (r.rolsuper OR coalesce(pg_has_role(current_user, c.relowner, 'USAGE'), false))::integer AS owner, "
           "coalesce((SELECT max(n.i) FROM unnest($1::text[]) WITH ORDINALITY AS n(name, i) "
           "JOIN pg_roles g ON g.rolname = n.name WHERE pg_has_role(current_user, g.oid, 'USAGE')), 0)::integer "
           "AS highest "
           "FROM pg_roles r LEFT JOIN pg_class c ON c.oid = to_regclass('avto_contract') "
           "WHERE r.rolname = current_user";
}

} // namespace db

namespace db {

// From the catalogue alone, which takes no lock on the table: one that
// another session holds locked must not hold up the start. A table never
// analysed counts as empty until the server has looked at it, and so does
// one that this login may not read itself (the roles read the lists only):
// the ranges' bounds are sampled from the table.
std::int64_t PgDriver::estimatedRows(const QByteArray& table)
{
    static const ColumnSpec rowsColumn[] = {{"rows", FieldClass::Integer}};
    const BoundParam name{"$1", ParamType::String, QString::fromLatin1(quoted(table))};
    const Snapshot rows = select("SELECT CASE WHEN has_table_privilege(c.oid, 'SELECT') "
                                 "THEN greatest(c.reltuples, 0) ELSE 0 END::bigint AS rows FROM pg_class c "
                                 "WHERE c.oid = to_regclass($1::text)",
                                 std::span<const BoundParam>(&name, 1), rowsColumn);
    if (rows.rowCount() != 1)
        throw DbError(QStringLiteral("Таблица %1 не найдена").arg(QString::fromLatin1(table)));
    return rows.integer(0, 0);
}

Snapshot PgDriver::sortKeySample(const QByteArray& table, std::span<const ColumnSpec> key, int samples)
{
    // Whole pages come in the sample, rows that were written together: four
    // times the rows asked for spread it over more of them.
    const std::int64_t rows = std::max<std::int64_t>(1, estimatedRows(table));
    const double percent = std::min(100.0, 400.0 * std::max(1, samples) / double(rows));
    const BoundParam param{"$1", ParamType::String, QString::number(percent, 'g', 6)};
    QByteArray order, list;
    for (const ColumnSpec& c : key) {
        list += (list.isEmpty() ? "" : ", ") + quoted(c.name);
        order += (order.isEmpty() ? "" : ", ") + orderedBy(c);
    }
    return select("SELECT " + list + " FROM " + quoted(table) + " TABLESAMPLE SYSTEM ($1::float8) REPEATABLE (0) WHERE "
                      + quoted(key.front().name) + " IS NOT NULL ORDER BY " + order,
                  std::span<const BoundParam>(&param, 1), key);
}

QByteArray PgDriver::orderedBy(const ColumnSpec& column) const
{
    return column.fieldClass == FieldClass::String ? quoted(column.name) + " COLLATE \"C\"" : quoted(column.name);
}

QByteArray PgDriver::exportSnapshot()
{
    static const ColumnSpec idColumn[] = {{"id", FieldClass::String}};
    const Snapshot id = select("SELECT pg_export_snapshot() AS id", {}, idColumn);
    if (id.rowCount() != 1 || id.isNull(0, 0))
        throw DbError(QStringLiteral("Сервер не назвал снимок данных"));
    return QByteArray(id.text(0, 0).data(), qsizetype(id.text(0, 0).size()));
}

void PgDriver::importSnapshot(const QByteArray& id)
{
    // SET takes no parameters: the name goes in as a literal, and only a
    // name as the server gives them (hexadecimal parts and dashes) does.
    for (const char ch : id)
        if (!std::isxdigit(static_cast<unsigned char>(ch)) && ch != '-')
            throw DbError(QStringLiteral("Непонятное имя снимка данных"));
    prepare();
    command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    command(("SET TRANSACTION SNAPSHOT '" + id + "'").constData());
    limitLockWait();
}

WaitHook PgDriver::waitHook() const
{
    return link->hook();
}

} // namespace db
