// The contract's refusals for every write procedure, on each backend, driven
// by the data module's own tables of procedures and parameters: each Del_
// and InsEdit_ with a key that matches no row, and each text column through
// its InsEdit_ at exactly its size (kept whole) and one over (refused, nothing
// written).
#include "dberror.h"
#include "moduledefs.h"
#include "registry.h"
#include "tdatamodule2.h"
#include "testdb.h"

#include <QTest>
#include <cstring>

namespace {

// The registry's key for a table's abbreviation, as in ID_AM, @FK_TSS.
const QMap<QString, QString> keyOfTable{
    {"AM", "car"},     {"AV", "owner"},   {"C", "colour"}, {"M", "make"},  {"MOD", "model"},
    {"SK", "company"}, {"S", "policy"},   {"SS", "case"},  {"TK", "tipk"}, {"TSS", "tipss"},
};

bool isKey(const QString& param)
{
    return param.startsWith("@ID_") || param.startsWith("@FK_");
}

// The abbreviation that a key parameter names: "@FK_TSS" -> "TSS".
QString tableOf(const QString& param)
{
    return param.section('_', 1);
}

QString tableName(const moduledefs::ProcDef& p)
{
    return QString::fromLatin1(p.component).section('_', 1);
}

bool isDelete(const moduledefs::ProcDef& p) { return std::strncmp(p.component, "SPDel_", 6) == 0; }
bool isInsEdit(const moduledefs::ProcDef& p) { return std::strncmp(p.component, "SPInsEdit_", 10) == 0; }

// The column a text parameter of an InsEdit_ fills, from the dataset of its table.
const db::FieldDef& columnOf(const moduledefs::ProcDef& p, const QString& param)
{
    const moduledefs::TableDef& t = moduledefs::table(("ADO" + tableName(p)).toLatin1().constData());
    for (const db::FieldDef& f : t.fields)
        if (param.mid(1) == QLatin1String(f.fieldName))
            return f;
    throw std::logic_error(("no column for " + param).toStdString());
}

// Every row of every table, as the program reads it.
QString contents(TDataModule2& m)
{
    reloadAll(m);
    QStringList out;
    for (db::TableDataset* d : m.tableDatasets())
        for (d->first(); !d->eof(); d->next()) {
            QStringList cells;
            for (const auto& f : d->fields())
                cells << f->asString();
            out << d->objectName() + ": " + cells.join('|');
        }
    return out.join('\n');
}

// The text of one column of the row with a key, read anew.
QString storedValue(TDataModule2& m, const QString& table, const QString& keyField, const QVariant& key,
                    const QString& column)
{
    db::Dataset* d = m.dataset("ADO" + table);
    d->setActive(false);
    d->setActive(true);
    for (d->first(); !d->eof(); d->next())
        if (d->fieldByName(keyField).asString() == key.toString())
            return d->fieldByName(column).asString();
    return "(no row)";
}

} // namespace

class tst_Refusals : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void everyProcedure_data();
    void everyProcedure();
};

void tst_Refusals::everyProcedure_data()
{
    QTest::addColumn<QByteArray>("component");
    QTest::addColumn<QString>("param");   // the text parameter tried; empty: the key matches no row
    QTest::addColumn<int>("length");
    for (const moduledefs::ProcDef& p : moduledefs::procedures) {
        if (!isDelete(p) && !isInsEdit(p))
            continue;
        QTest::addRow("%s unknown key", p.procedureName) << QByteArray(p.component) << QString() << 0;
        if (!isInsEdit(p))
            continue;
        for (const db::ParamDef& param : p.params) {
            const QString name = QString::fromLatin1(param.name);
            if (param.direction != db::ParamDirection::Input || param.type != db::ParamType::String || isKey(name))
                continue;
            const int size = columnOf(p, name).size;
            QTest::addRow("%s %s at its size %d", p.procedureName, param.name, size)
                << QByteArray(p.component) << name << size;
            QTest::addRow("%s %s one over, %d", p.procedureName, param.name, size + 1)
                << QByteArray(p.component) << name << size + 1;
        }
    }
}

void tst_Refusals::everyProcedure()
{
    QFETCH(QByteArray, component);
    QFETCH(QString, param);
    QFETCH(int, length);
    const moduledefs::ProcDef& proc = moduledefs::procedure(component.constData());
    const QString table = tableName(proc);
    const QString text(length, QChar(u'я'));

    TestDb t(TestDb::currentBackend());
    auto m = openModule(t.settings(), false);
    const Registry r = makeRegistry(*m, t);

    // The parameters of a valid call on the registry's own row; its key is
    // replaced by `key` (one that matches no row, or the empty key that adds).
    QString keyField;
    auto call = [&](const QVariant* key) {
        Args args;
        for (const db::ParamDef& p : proc.params) {
            if (p.direction != db::ParamDirection::Input)
                continue;
            const QString name = QString::fromLatin1(p.name);
            QVariant value;
            if (name.startsWith("@ID_") && key) {
                keyField = name.mid(1);
                value = *key;
            } else if (isKey(name)) {
                value = r.keys.value(keyOfTable.value(tableOf(name)));
                if (name.startsWith("@ID_"))
                    keyField = name.mid(1);
            } else if (p.type == db::ParamType::DateTime) {
                value = "10.01.2013";
            } else {
                value = name == param ? text : QString("А");
            }
            args.append({name, value});
        }
        return args;
    };
    auto keyType = [&] {
        for (const db::ParamDef& p : proc.params)
            if (QByteArray(p.name).startsWith("@ID_"))
                return p.type;
        return db::ParamType::Integer;
    };
    const bool integerKey = keyType() == db::ParamType::Integer;

    // A refused call keeps nothing and the database tells why.
    auto refused = [&](const Args& args, db::Reason why, int limit) {
        const QString before = contents(*m);
        try {
            callProc(*m, component.constData(), args);
            QFAIL("the call was not refused");
        } catch (const db::DbError& e) {
            // The embedded database tells why; the server's reasons are its driver's.
            if (t.backend() == TestDb::Backend::Sqlite) {
                QCOMPARE(e.reason(), why);
                QCOMPARE(e.limit(), limit);
            }
        }
        QVERIFY(!m->ADOAvto.inTransaction());
        QCOMPARE(contents(*m), before);
    };

    if (param.isEmpty()) {
        const QVariant unknown = integerKey ? QVariant(999999) : QVariant("нет-такого");
        refused(call(&unknown), db::Reason::Missing, 0);
        return;
    }
    const int size = columnOf(proc, param).size;
    const QVariant emptyKey = integerKey ? QVariant(0) : QVariant("");
    const QString column = param.mid(1);
    if (length > size) {
        refused(call(nullptr), db::Reason::TooLong, size);
        if (QTest::currentTestFailed())
            return;
        refused(call(&emptyKey), db::Reason::TooLong, size);
        return;
    }
    // Kept whole when the registry's row is changed, and when a row is added.
    try {
        callProc(*m, component.constData(), call(nullptr));
        QCOMPARE(storedValue(*m, table, keyField, r.keys.value(keyOfTable.value(tableOf("@" + keyField))), column),
                 text);
        callProc(*m, component.constData(), call(&emptyKey));
    } catch (const db::DbError& e) {
        QFAIL(qPrintable(e.message()));
    }
    db::Dataset* d = m->dataset("ADO" + table);
    d->setActive(false);
    d->setActive(true);
    int holding = 0;
    for (d->first(); !d->eof(); d->next())
        holding += d->fieldByName(column).asString() == text;
    QCOMPARE(holding, 2);
}

QTEST_GUILESS_MAIN(tst_Refusals)
#include "tst_refusals.moc"
