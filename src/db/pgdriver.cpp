#include "pgdriver.h"

#include "dateformat.h"
#include "dberror.h"
#include "deltareload.h"

#include <charconv>
#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace db {

namespace {

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

QByteArray quoted(const QByteArray& identifier)
{
    QByteArray q = identifier;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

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

} // namespace

QByteArray PgDriver::argumentName(const QByteArray& parameter)
{
    QByteArray name = parameter.startsWith('@') ? parameter.mid(1) : parameter;
    return "p_" + name.toLower();
}

PgDriver::PgDriver(const QByteArray& conninfo) : setting(conninfo)
{
    // Spell the connection out keyword by keyword, so that a missing database
    // name means Avto and the password can be kept out of every message.
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &parseError);
    if (!options) {
        const QString msg = parseError ? QString::fromUtf8(parseError) : QString();
        PQfreemem(parseError);
        throw DbError(QStringLiteral("Неверная строка соединения с PostgreSQL: %1").arg(msg.trimmed()));
    }
    std::vector<QByteArray> keys, values;
    bool hasDbname = false;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        if (qstrcmp(o->keyword, "password") == 0)
            password = o->val;
        if (qstrcmp(o->keyword, "dbname") == 0)
            hasDbname = true;
        if (qstrcmp(o->keyword, "client_encoding") == 0)
            continue;
        keys.emplace_back(o->keyword);
        values.emplace_back(o->val);
    }
    PQconninfoFree(options);
    if (!hasDbname) {
        keys.emplace_back("dbname");
        values.emplace_back("Avto");
    }
    keys.emplace_back("client_encoding");
    values.emplace_back("UTF8");
    keys.emplace_back("fallback_application_name");
    values.emplace_back("avto");
    std::vector<const char*> k, v;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    conn = PQconnectdbParams(k.data(), v.data(), 0);
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString msg = scrub(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        PQfinish(conn);
        conn = nullptr;
        throw DbError(QStringLiteral("Не удалось соединиться с базой данных: %1").arg(msg));
    }
    command("SET DateStyle = ISO, YMD");
}

PgDriver::~PgDriver()
{
    PQfinish(conn);
}

QString PgDriver::scrub(QString message) const
{
    if (!password.isEmpty())
        message.replace(QString::fromUtf8(password), QStringLiteral("***"));
    return message;
}

void PgDriver::fail(const QString& context, PGresult* result) const
{
    const char* text = result ? PQresultErrorMessage(result) : nullptr;
    if (!text || !*text)
        text = PQerrorMessage(conn);
    QString msg = scrub(QString::fromUtf8(text).trimmed());
    throw DbError(context.isEmpty() ? msg : context + QStringLiteral(": ") + msg);
}

void PgDriver::command(const char* sql, const char* expectedStatus)
{
    Result r(PQexec(conn, sql));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        fail(QString(), r.get());
    // COMMIT of a transaction that failed answers ROLLBACK without an error.
    if (expectedStatus && qstrcmp(PQcmdStatus(r.get()), expectedStatus) != 0)
        throw DbError(QStringLiteral("Транзакция отменена сервером (%1)")
                          .arg(QString::fromLatin1(PQcmdStatus(r.get()))));
}

void PgDriver::begin() { command("BEGIN"); }
void PgDriver::commit() { command("COMMIT", "COMMIT"); }

void PgDriver::rollback()
{
    if (PQtransactionStatus(conn) != PQTRANS_IDLE)
        command("ROLLBACK");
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
        values[i] = texts[i].constData();
    }
    Result r(PQexecParams(conn, sql.constData(), int(params.size()), nullptr, values.data(), nullptr,
                          nullptr, 0));
    const ExecStatusType status = PQresultStatus(r.get());
    if (status == PGRES_COMMAND_OK && columns.empty())
        return Snapshot();
    if (status != PGRES_TUPLES_OK)
        fail(QString(), r.get());

    PGresult* res = r.get();
    std::vector<CellKind> kinds;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const FieldClass fc = columns[i].fieldClass;
        if (!compatible(fc, PQftype(res, int(i))))
            throw DbError(QStringLiteral("Field '%1': incompatible type")
                              .arg(QString::fromLatin1(columns[i].name)));
        kinds.push_back(fc == FieldClass::Integer || fc == FieldClass::AutoInc ? CellKind::Integer
                                                                               : CellKind::Text);
    }
    SnapshotBuilder builder(kinds);
    const int rows = PQntuples(res);
    const int cols = int(columns.size());
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < cols; ++c) {
            if (PQgetisnull(res, row, c)) {
                builder.appendNull();
                continue;
            }
            const char* text = PQgetvalue(res, row, c);
            const int length = PQgetlength(res, row, c);
            if (kinds[c] == CellKind::Integer) {
                std::int64_t v = 0;
                std::from_chars(text, text + length, v);
                builder.appendInteger(v);
            } else {
                builder.appendText(text, std::size_t(length));
            }
        }
        builder.endRow();
    }
    return builder.finish();
}

Snapshot PgDriver::readView(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    QByteArray sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") + quoted(columns[i].name);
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
    QByteArray sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") + quoted(columns[i].name);
    sql += " FROM " + quoted(name) + "(" + callArguments(params) + ")";
    return query(sql, params, columns);
}

Driver::ReaderFactory PgDriver::reader() const
{
    return [conninfo = setting]() -> std::unique_ptr<Driver> { return std::make_unique<PgDriver>(conninfo); };
}

ContractInfo PgDriver::contract()
{
    ContractInfo info;
    Result marker(PQexec(conn, "SELECT to_regclass('avto_contract') IS NOT NULL, "
                               "(SELECT count(*) FROM pg_class c WHERE c.relnamespace = "
                               "  (SELECT oid FROM pg_namespace WHERE nspname = current_schema())) + "
                               "(SELECT count(*) FROM pg_proc p WHERE p.pronamespace = "
                               "  (SELECT oid FROM pg_namespace WHERE nspname = current_schema())), "
                               "current_schema() IS NOT NULL"));
    if (PQresultStatus(marker.get()) != PGRES_TUPLES_OK)
        fail(QString(), marker.get());
    if (qstrcmp(PQgetvalue(marker.get(), 0, 2), "t") != 0)
        throw DbError(QStringLiteral("Схема для объектов программы не найдена"));
    const bool hasMarker = qstrcmp(PQgetvalue(marker.get(), 0, 0), "t") == 0;
    const long long objects = QByteArray(PQgetvalue(marker.get(), 0, 1)).toLongLong();
    if (!hasMarker) {
        info.state = objects == 0 ? ContractState::Empty : ContractState::Foreign;
        return info;
    }
    Result version(PQexec(conn, "SELECT max(version) FROM avto_contract"));
    if (PQresultStatus(version.get()) != PGRES_TUPLES_OK)
        fail(QString(), version.get());
    info.state = ContractState::Installed;
    info.version = QByteArray(PQgetvalue(version.get(), 0, 0)).toInt();
    return info;
}

void PgDriver::install(std::span<const QByteArray> scripts)
{
    command("BEGIN");
    try {
        for (const QByteArray& script : scripts)
            command(script.constData());
        command("COMMIT", "COMMIT");
    } catch (...) {
        if (PQtransactionStatus(conn) != PQTRANS_IDLE)
            command("ROLLBACK");
        throw;
    }
}

ViewChanges PgDriver::readViewSince(const QByteArray& view, std::span<const ColumnSpec> columns,
                                    std::int64_t revision, int limit)
{
    // A repeatable-read transaction reads every statement in one snapshot; in
    // a transaction of the caller's there is none to take.
    class Queries : public ChangeQueries {
    public:
        explicit Queries(PgDriver& driver) : d(driver) {}
        bool beginSnapshot() override
        {
            if (PQtransactionStatus(d.conn) != PQTRANS_IDLE)
                return false;
            d.command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            return true;
        }
        void endSnapshot() override
        {
            d.command(PQtransactionStatus(d.conn) == PQTRANS_INERROR ? "ROLLBACK" : "COMMIT");
        }
        Snapshot select(const QByteArray& sql, std::span<const BoundParam> params,
                        std::span<const ColumnSpec> wanted) override
        {
            return d.query(sql, params, wanted);
        }
        QByteArray placeholder(int n) const override { return '$' + QByteArray::number(n); }

    private:
        PgDriver& d;
    } queries(*this);
    return readChanges(queries, *this, view, columns, revision, limit);
}

} // namespace db
