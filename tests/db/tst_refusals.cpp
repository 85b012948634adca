// The contract's refusals for every write procedure, on each backend, driven
// by the data module's own tables of procedures and parameters: each Del_
// and InsEdit_ with a key that matches no row, each text column through its
// InsEdit_ at exactly its size (kept whole) and one over (refused, nothing
// written), each delete of a row others refer to and each reference to a row
// that is not there.
#include "dberror.h"
#include "moduledefs.h"
#include "registry.h"
#include "tdatamodule2.h"
#include "testdb.h"

#include <QTest>
#include <cstring>

namespace {

using Values = QMap<QString, QVariant>;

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

std::vector<const db::ParamDef*> inputs(const moduledefs::ProcDef& p)
{
    std::vector<const db::ParamDef*> out;
    for (const db::ParamDef& d : p.params)
        if (d.direction == db::ParamDirection::Input)
            out.push_back(&d);
    return out;
}

const db::ParamDef& keyParam(const moduledefs::ProcDef& p)
{
    for (const db::ParamDef* d : inputs(p))
        if (QByteArray(d->name).startsWith("@ID_"))
            return *d;
    throw std::logic_error(std::string("no key of ") + p.component);
}

QVariant matchingNoRow(const db::ParamDef& key)
{
    return key.type == db::ParamType::Integer ? QVariant(999999) : QVariant("нет-такого");
}

// The column a text parameter of an InsEdit_ fills, from the dataset of its table.
const db::FieldDef& columnOf(const moduledefs::ProcDef& p, const QString& param)
{
    const moduledefs::TableDef& t = moduledefs::table(("ADO" + tableName(p)).toLatin1().constData());
    for (const db::FieldDef& f : t.fields)
        if (param.mid(1) == QLatin1String(f.fieldName))
            return f;
    throw std::logic_error(("no column for " + param).toStdString());
}

// A valid call on the registry's own row: its keys, a short text, a day;
// `replaced` gives other values to some parameters.
Args validCall(const moduledefs::ProcDef& proc, const Registry& r, const Values& replaced = {})
{
    Args args;
    for (const db::ParamDef* p : inputs(proc)) {
        const QString name = QString::fromLatin1(p->name);
        QVariant value;
        if (replaced.contains(name))
            value = replaced[name];
        else if (isKey(name))
            value = r.keys.value(keyOfTable.value(tableOf(name)));
        else if (p->type == db::ParamType::DateTime)
            value = "10.01.2013";
        else
            value = "А";
        args.append({name, value});
    }
    return args;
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

// The values of one column of a table, read anew.
QStringList columnValues(TDataModule2& m, const QString& table, const QString& column)
{
    db::Dataset* d = m.dataset("ADO" + table);
    d->setActive(false);
    d->setActive(true);
    QStringList values;
    for (d->first(); !d->eof(); d->next())
        values << d->fieldByName(column).asString();
    return values;
}

// The call is refused, nothing of it is kept, and the embedded database
// tells why (the server's reasons are its driver's to tell).
void verifyRefused(TDataModule2& m, const TestDb& t, const moduledefs::ProcDef& proc, const Args& args,
                   db::Reason why, int limit = 0)
{
    const QString before = contents(m);
    try {
        callProc(m, proc.component, args);
        QFAIL("the call was not refused");
    } catch (const db::DbError& e) {
        if (t.backend() == TestDb::Backend::Sqlite) {
            QCOMPARE(e.reason(), why);
            QCOMPARE(e.limit(), limit);
        }
    }
    QVERIFY(!m.ADOAvto.inTransaction());
    QCOMPARE(contents(m), before);
}

// One registry per backend for all the calls: a refused call keeps nothing,
// and an accepted one keeps the registry's keys valid for the next.
struct Fixture {
    TestDb t;
    std::unique_ptr<TDataModule2> m;
    Registry r;
    explicit Fixture(TestDb::Backend backend) : t(backend), m(openModule(t.settings(), false)), r(makeRegistry(*m, t)) {}
};

} // namespace

class tst_Refusals : public QObject {
    Q_OBJECT
    std::map<TestDb::Backend, std::unique_ptr<Fixture>> fixtures;
    Fixture& fixture()
    {
        auto& f = fixtures[TestDb::currentBackend()];
        if (!f)
            f = std::make_unique<Fixture>(TestDb::currentBackend());
        return *f;
    }

private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void cleanupTestCase() { fixtures.clear(); }
    void unknownKeys_data();
    void unknownKeys();
    void textSizes_data();
    void textSizes();
    void references_data();
    void references();
};

void tst_Refusals::unknownKeys_data()
{
    QTest::addColumn<QByteArray>("component");
    for (const moduledefs::ProcDef& p : moduledefs::procedures)
        if (isDelete(p) || isInsEdit(p))
            QTest::addRow("%s", p.procedureName) << QByteArray(p.component);
}

void tst_Refusals::unknownKeys()
{
    QFETCH(QByteArray, component);
    const moduledefs::ProcDef& proc = moduledefs::procedure(component.constData());
    auto& [t, m, r] = fixture();
    const db::ParamDef& key = keyParam(proc);
    verifyRefused(*m, t, proc, validCall(proc, r, {{key.name, matchingNoRow(key)}}), db::Reason::Missing);
}

void tst_Refusals::textSizes_data()
{
    QTest::addColumn<QByteArray>("component");
    QTest::addColumn<QString>("param");
    QTest::addColumn<int>("length");
    for (const moduledefs::ProcDef& p : moduledefs::procedures) {
        if (!isInsEdit(p))
            continue;
        for (const db::ParamDef* param : inputs(p)) {
            const QString name = QString::fromLatin1(param->name);
            if (param->type != db::ParamType::String || isKey(name))
                continue;
            const int size = columnOf(p, name).size;
            QTest::addRow("%s %s at its size %d", p.procedureName, param->name, size)
                << QByteArray(p.component) << name << size;
            QTest::addRow("%s %s one over, %d", p.procedureName, param->name, size + 1)
                << QByteArray(p.component) << name << size + 1;
        }
    }
}

// Tried both ways an InsEdit_ writes: changing the registry's row, and adding
// one with the empty key.
void tst_Refusals::textSizes()
{
    QFETCH(QByteArray, component);
    QFETCH(QString, param);
    QFETCH(int, length);
    const moduledefs::ProcDef& proc = moduledefs::procedure(component.constData());
    const QString table = tableName(proc);
    const QString column = param.mid(1);
    const int size = columnOf(proc, param).size;
    const QString text(length, QChar(u'я'));
    const db::ParamDef& key = keyParam(proc);
    const QVariant emptyKey = key.type == db::ParamType::Integer ? QVariant(0) : QVariant("");

    auto& [t, m, r] = fixture();
    const Args change = validCall(proc, r, {{param, text}});
    const Args add = validCall(proc, r, {{param, text}, {key.name, emptyKey}});

    if (length > size) {
        verifyRefused(*m, t, proc, change, db::Reason::TooLong, size);
        if (!QTest::currentTestFailed())
            verifyRefused(*m, t, proc, add, db::Reason::TooLong, size);
        return;
    }
    try {
        callProc(*m, proc.component, change);
        QCOMPARE(columnValues(*m, table, column).count(text), 1);
        callProc(*m, proc.component, add);
    } catch (const db::DbError& e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(columnValues(*m, table, column).count(text), 2);
}

void tst_Refusals::references_data()
{
    QTest::addColumn<QByteArray>("component");
    QTest::addColumn<QString>("param");   // the @FK_ parameter given a key that matches no row; empty: a delete
    QStringList referred;
    for (const moduledefs::ProcDef& p : moduledefs::procedures)
        for (const db::ParamDef* param : inputs(p))
            if (isInsEdit(p) && QByteArray(param->name).startsWith("@FK_"))
                referred << tableOf(QString::fromLatin1(param->name));
    for (const moduledefs::ProcDef& p : moduledefs::procedures) {
        if (isDelete(p) && referred.contains(tableOf(QString::fromLatin1(keyParam(p).name))))
            QTest::addRow("%s of a row others refer to", p.procedureName) << QByteArray(p.component) << QString();
        if (!isInsEdit(p))
            continue;
        for (const db::ParamDef* param : inputs(p))
            if (QByteArray(param->name).startsWith("@FK_"))
                QTest::addRow("%s %s matching no row", p.procedureName, param->name)
                    << QByteArray(p.component) << QString::fromLatin1(param->name);
    }
}

// A delete of a row that others refer to is refused as in use; a change
// that refers to a row that is not there, as missing.
void tst_Refusals::references()
{
    QFETCH(QByteArray, component);
    QFETCH(QString, param);
    const moduledefs::ProcDef& proc = moduledefs::procedure(component.constData());
    auto& [t, m, r] = fixture();
    if (param.isEmpty()) {
        verifyRefused(*m, t, proc, validCall(proc, r), db::Reason::InUse);
        return;
    }
    const db::ParamDef* fk = nullptr;
    for (const db::ParamDef* p : inputs(proc))
        if (param == QLatin1String(p->name))
            fk = p;
    verifyRefused(*m, t, proc, validCall(proc, r, {{param, matchingNoRow(*fk)}}), db::Reason::Missing);
}

QTEST_GUILESS_MAIN(tst_Refusals)
#include "tst_refusals.moc"
