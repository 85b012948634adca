/*
 * Runs the driver's SQL and builds the queries its readers ask for. A text is compiled by
 * prepare(), for one call or, through kept(), for the connection's life; bind() fills its
 * parameters by name, and read() turns the rows into a Snapshot. Writes go through execProcedure()
 * as one insert into a view, while procedureQuery() looks up the text of a procedure that returns
 * rows. select() first checks that the file is still at its path, and the row estimate and the key
 * sample go through it.
 */
#include "sqlitedriver.h"

#include "dateformat.h"
#include "dberror.h"
#include "sqliteerror.h"
#include "sqlitestmt.h"
#include "sqltext.h"

#include <algorithm>
#include <sqlite3.h>

namespace db {

void SqliteDriver::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before sqlite3_free() releases it; without one, the connection's
        // last message is used.
        const QString msg = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        const SqliteRefusal refusal = classifySqliteError(sqlite3_extended_errcode(db), msg);
        throw DbError(msg, refusal.reason, refusal.limit);
    }
}

sqlite3_stmt* SqliteDriver::prepare(const QByteArray& sql)
{
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement of the text is compiled. The caller owns the result.
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        fail(QString::fromUtf8(sql));
    return stmt;
}

sqlite3_stmt* SqliteDriver::kept(const QByteArray& sql)
{
    // A new key gets an empty Stmt first; if prepare() throws, it stays empty and the next call
    // compiles again. The map keeps ownership, so callers must not finalize the pointer.
    Stmt& stmt = keptStatements[sql];
    if (!stmt)
        stmt.reset(prepare(sql));
    return stmt.get();
}

void SqliteDriver::runKept(const QByteArray& sql, std::span<const BoundParam> params)
{
    KeptStmt stmt(kept(sql));
    bind(stmt.get(), params);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE)
        fail(QString::fromUtf8(sql));
}

qint64 SqliteDriver::scalar(const char* sql)
{
    Stmt stmt(prepare(sql));
    const int rc = sqlite3_step(stmt.get());
    // No row gives 0 below, and a NULL is read as 0 here, so a caller cannot tell either from a
    // stored 0.
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(stmt.get(), 0);
    if (rc != SQLITE_DONE)
        fail(QString::fromLatin1(sql));
    return 0;
}

void SqliteDriver::bind(sqlite3_stmt* stmt, std::span<const BoundParam> params)
{
    for (const BoundParam& p : params) {
        // A name the statement does not have is a slip, not a NULL.
        const int index = sqlite3_bind_parameter_index(stmt, p.name.constData());
        if (index == 0)
            throw DbError(QStringLiteral("Parameter '%1' not found").arg(QString::fromLatin1(p.name)));
        int rc = SQLITE_OK;
        const QVariant& v = p.value;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (p.type == ParamType::Integer) {
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
        } else {
            const QByteArray text = p.type == ParamType::DateTime ? toIsoText(v.toDateTime())
                                                                  : v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes: `text` is gone at the end of this
            // block, before the statement is stepped.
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
    // -1 marks a column not yet found. When two columns of the statement share a name, the first
    // one is taken.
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
        kinds.push_back(cellKindOf(columns[i].fieldClass));
    }

    SnapshotBuilder builder(kinds, rowCounter());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int c = index[i];
            // SQLite types each value and not the column, so the check is made again in every row.
            const int type = sqlite3_column_type(stmt, c);
            if (type == SQLITE_NULL) {
                builder.appendNull();
            } else if (kinds[i] == CellKind::Integer) {
                if (type != SQLITE_INTEGER)
                    throw DbError(QStringLiteral("Field '%1': the value is not an integer")
                                      .arg(QString::fromLatin1(columns[i].name)));
                builder.appendInteger(sqlite3_column_int64(stmt, c));
            } else {
                // A number in a text column passes and is read as text, 12 as "12"; a date must be
                // stored as text.
                if (type == SQLITE_BLOB
                    || (columns[i].fieldClass == FieldClass::DateTime && type != SQLITE_TEXT))
                    throw DbError(QStringLiteral("Field '%1': incompatible type")
                                      .arg(QString::fromLatin1(columns[i].name)));
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // The length is asked after sqlite3_column_text(), which may convert the value: it
                // is then the length of the converted text, in bytes.
                builder.appendText(text, std::size_t(sqlite3_column_bytes(stmt, c)));
            }
        }
        builder.endRow();
    }
    // The loop also ends on an error; throwing here keeps a partly read result from passing for a
    // whole one.
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("read"));
    return builder.finish();
}

Snapshot SqliteDriver::select(const QByteArray& sql, std::span<const BoundParam> params,
                              std::span<const ColumnSpec> columns)
{
    refuseIfMoved();
    Stmt stmt(prepare(sql));
    bind(stmt.get(), params);
    return read(stmt.get(), columns);
}

// Bound by these names: ?1 as 1, a procedure's @ID by its own.
QByteArray SqliteDriver::placeholder(int n, ParamType) const
{
    return '?' + QByteArray::number(n);
}

void SqliteDriver::execProcedure(const QByteArray& name, std::span<const BoundParam> params)
{
    QByteArray names, values;
    for (std::size_t i = 0; i < params.size(); ++i) {
        // A parameter's name serves twice, quoted as the view's column and bare as the
        // placeholder: @ID and @NAME give VALUES (@ID, @NAME). The same parameters in the same
        // order give the same text, so kept() finds the compiled statement again.
        names += (i ? ", " : "") + quoted(params[i].name);
        values += (i ? ", " : "") + params[i].name;
    }
    KeptStmt stmt(kept("INSERT INTO " + quoted(name) + " (" + names + ") VALUES (" + values + ")"));
    bind(stmt.get(), params);
    if (sqlite3_step(stmt.get()) == SQLITE_DONE)
        return;
    // A foreign key refuses a delete because other rows refer to the row, and
    // an insert or change because a row it refers to is gone.
    const DbError e = error(QString::fromLatin1(name));
    // Every foreign key refusal is classified as InUse, so the procedure's name decides: one
    // starting with "Del_" keeps that reason, any other becomes Missing with the same message.
    if (e.reason() == Reason::InUse && !name.startsWith("Del_"))
        throw DbError(e.message(), Reason::Missing);
    throw e;
}

QByteArray SqliteDriver::procedureQuery(const QByteArray& name, std::span<const BoundParam>,
                                        std::span<const ColumnSpec>)
{
    Stmt lookup(prepare("SELECT body FROM avto_procedure WHERE name = ?1"));
    sqlite3_bind_text(lookup.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(lookup.get());
    if (rc != SQLITE_ROW) {
        // SQLITE_DONE means that no procedure has this name; any other code is a failure of the
        // lookup itself.
        if (rc != SQLITE_DONE)
            fail(QString::fromLatin1(name));
        throw DbError(QStringLiteral("Процедура %1 не найдена").arg(QString::fromLatin1(name)));
    }
    // The bytes are copied, since SQLite's own buffer goes when `lookup` is finalized.
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(lookup.get(), 0)),
                      sqlite3_column_bytes(lookup.get(), 0));
}

bool SqliteDriver::beginSnapshot()
{
    // Outside a transaction the savepoint opens a deferred one, so the snapshot is fixed by the
    // first read after it, not by this line.
    exec("SAVEPOINT avto_read");
    return true;
}

void SqliteDriver::endSnapshot(bool)
{
    // Released whether or not the reading was completed. Inside an outer transaction this leaves
    // that transaction open.
    exec("RELEASE avto_read");
}

// A restore through the backup interface (the sqlite3 tool's .restore) sets
// the schema cookie anew. A UTF-16 file orders texts by their UTF-16 bytes.
QByteArray SqliteDriver::counterQuery() const
{
    // An epoch of 3 and a schema cookie of 41 give the identity '3/41'; a new cookie changes it
    // even when `rev` is the same.
    return "SELECT rev, logfrom, epoch || '/' || (SELECT schema_version FROM pragma_schema_version) AS identity, "
           "(SELECT encoding FROM pragma_encoding) = 'UTF-8' AS bytewise, rev AS above, '' AS running FROM avto_revision";
}

// The triggers write a change's columns in the table's order.
QByteArray SqliteDriver::historyQuery() const
{
    // 2440587.5 is the Julian day of 1970-01-01 00:00, so `at` comes out in Unix milliseconds: a
    // day later gives 1.0 * 86400000. Changes of {"NAME": ["A", "B"]} give one row with col NAME,
    // old A, new B; the LEFT JOIN keeps an entry without changes as a row with a NULL col.
    return "SELECT h.id, CAST(round((julianday(h.at) - 2440587.5) * 86400000.0) AS INTEGER) AS at, h.who, h.what, "
           "c.key AS col, json_extract(c.value, '$[0]') AS old, json_extract(c.value, '$[1]') AS new "
           "FROM avto_history h LEFT JOIN json_each(h.changes) AS c "
           "WHERE h.tbl = ?1 AND h.key = ?2 "
           "ORDER BY h.id DESC, c.id";
}

// The open transaction holds the file's write lock since its write: no
// other writer's entry can come after its own.
QByteArray SqliteDriver::addedKeyQuery() const
{
    return "SELECT key FROM avto_history WHERE tbl = ?1 AND what = 'I' ORDER BY id DESC LIMIT 1";
}

} // namespace db

namespace db {

std::int64_t SqliteDriver::estimatedRows(const QByteArray& table)
{
    static const ColumnSpec rowsColumn[] = {{"rows", FieldClass::Integer}};
    const QByteArray t = quoted(table);
    // Rowids from 5 to 104 give 100, gaps included; an empty table gives NULL, turned into 0. With
    // min and max in separate subqueries SQLite seeks each end of the b-tree; together in one
    // SELECT they would scan the table.
    const Snapshot rows = select("SELECT coalesce((SELECT max(rowid) FROM " + t + ") - (SELECT min(rowid) FROM " + t
                                     + ") + 1, 0) AS rows",
                                 {}, rowsColumn);
    if (rows.rowCount() != 1)
        throw DbError(QStringLiteral("Не удалось оценить число строк таблицы %1").arg(QString::fromLatin1(table)));
    return rows.integer(0, 0);
}

Snapshot SqliteDriver::sortKeySample(const QByteArray& table, std::span<const ColumnSpec> key, int samples)
{
    const std::int64_t span = estimatedRows(table);
    // ?1 is the step and ?2 the number of steps: a span of 1000 and 10 samples look at offsets 0,
    // 100 and so on to 900 from the lowest rowid. Both are at least 1. A step that falls in a gap
    // takes the next row, so two steps may find the same one; a step past the last row yields
    // nothing.
    const BoundParam params[] = {
        {"?1", ParamType::Integer, qint64(std::max<std::int64_t>(1, span / std::max(1, samples)))},
        {"?2", ParamType::Integer, qint64(std::max(1, samples))}};
    const QByteArray t = quoted(table);
    // The same list is both what is selected and the sort order. `key` must not be empty, as its
    // first column also filters out NULLs.
    QByteArray order;
    for (const ColumnSpec& c : key)
        order += (order.isEmpty() ? "" : ", ") + quoted(c.name);
    // The steps go in the outer loop (CROSS JOIN keeps that order), each a
    // seek by rowid; the few rows found are sorted afterwards.
    const QByteArray sql = "WITH RECURSIVE step(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM step WHERE i + 1 < ?2) "
                           "SELECT "
        + order + " FROM step CROSS JOIN " + t + " ON " + t + ".rowid = (SELECT rowid FROM " + t
        + " WHERE rowid >= (SELECT min(rowid) FROM " + t + ") + step.i * ?1 ORDER BY rowid LIMIT 1) WHERE "
        + quoted(key.front().name) + " IS NOT NULL ORDER BY " + order;
    return select(sql, params, key);
}

} // namespace db
