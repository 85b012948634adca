// The sample registry: built through the procedures on each backend, the
// same every time, refused where a registry already is.
#include "dberror.h"
#include "sampledata.h"
#include "sampleregistry.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

QStringList column(db::Dataset& d, const char* field)
{
    QStringList values;
    db::Field& f = d.fieldByName(QString::fromLatin1(field));
    for (int row = 0; row < d.recordCount(); ++row)
        values << f.stringAt(row);
    return values;
}

// Everything a clerk sees of the registry, in the views' own order.
QStringList contents(TDataModule2& m)
{
    QStringList all;
    for (db::TableDataset* d : m.tableDatasets())
        for (int row = 0; row < d->recordCount(); ++row)
            for (const auto& f : d->fields())
                if (f->visible())
                    all << f->stringAt(row);
    return all;
}

} // namespace

class tst_Sample : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void buildsRegistry();
    void sameRegistryEveryTime();
    void refusesDatabaseThatHoldsRegistry();
};

void tst_Sample::buildsRegistry()
{
    TestDb t(TestDb::currentBackend());
    const SampleSummary summary = buildSampleRegistry(t.settings());
    QVERIFY(summary.owners >= 24);
    QVERIFY(summary.cars >= summary.owners);
    QVERIFY(summary.policies >= summary.cars);
    QVERIFY(summary.cases >= 10);

    TestModule m(t);
    QCOMPARE(m->ADOAvtovladelec.recordCount(), summary.owners);
    QCOMPARE(m->ADOAvtomobil.recordCount(), summary.cars);
    QCOMPARE(m->ADOStrahovka.recordCount(), summary.policies);
    QCOMPARE(t.scalar("SELECT count(*) FROM \"StrahovoyS\"").toInt(), summary.cases);
    QVERIFY(m->ADOMarka.recordCount() >= 10);
    QVERIFY(m->ADOModel.recordCount() >= 10);
    QVERIFY(m->ADOStrahovayaK.recordCount() >= 3);
    // The starter lists of a new embedded database are not doubled.
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'Белый'").toInt(), 1);
    QCOMPARE(m->ADOCvet.recordCount(), int(sample::makeRegistry().colours.size()));

    const QString letters = QString::fromUtf16(sample::registrationLetters);
    const QRegularExpression form(QStringLiteral("^[%1]\\d{3}[%1]{2}\\d{2,3}$").arg(letters));
    const QStringList numbers = column(m->ADOAvtomobil, "Gosnomer");
    for (const QString& n : numbers)
        QVERIFY2(form.match(n).hasMatch() && !n.contains(u"000"), qPrintable(n));
    QCOMPARE(QSet<QString>(numbers.begin(), numbers.end()).size(), numbers.size());

    // Every owner has a full name of three words, and a car.
    for (const QString& fio : column(m->ADOAvtovladelec, "FIO"))
        QVERIFY2(fio.split(u' ').size() == 3, qPrintable(fio));
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Avtovladelec\" v WHERE NOT EXISTS "
                      "(SELECT 1 FROM \"Avtomobil\" a WHERE a.\"ID_AV\" = v.\"ID_AV\")").toInt(), 0);
    // No car is registered before its owner, no policy before its car, no case before its policy.
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Avtomobil\" a JOIN \"Avtovladelec\" v ON v.\"ID_AV\" = a.\"ID_AV\" "
                      "WHERE a.\"DataAM\" < v.\"DataR\"").toInt(), 0);
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Strahovka\" s JOIN \"Avtomobil\" a ON a.\"ID_AM\" = s.\"ID_AM\" "
                      "WHERE s.\"DataS\" < a.\"DataAM\"").toInt(), 0);
    QCOMPARE(t.scalar("SELECT count(*) FROM \"StrahovoyS\" c JOIN \"Strahovka\" s ON s.\"ID_S\" = c.\"ID_S\" "
                      "WHERE c.\"DataSS\" < s.\"DataS\"").toInt(), 0);
}

void tst_Sample::sameRegistryEveryTime()
{
    TestDb first(TestDb::currentBackend());
    TestDb second(TestDb::currentBackend());
    buildSampleRegistry(first.settings());
    buildSampleRegistry(second.settings());
    TestModule a(first);
    const QStringList seen = contents(*a);
    a.reset();
    TestModule b(second);
    QCOMPARE(contents(*b), seen);
}

void tst_Sample::refusesDatabaseThatHoldsRegistry()
{
    TestDb t(TestDb::currentBackend());
    { TestModule m(t, Datasets::Closed); }
    t.exec("INSERT INTO \"StrahovayaK\" (\"NameSK\") VALUES ('Своя')");
    try {
        buildSampleRegistry(t.settings());
        QFAIL("a database with the registry was filled");
    } catch (const db::DbError& e) {
        QVERIFY2(e.message().contains(t.settings().describe()), qPrintable(e.message()));
    }
    QCOMPARE(t.scalar("SELECT count(*) FROM \"StrahovayaK\"").toInt(), 1);
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Avtovladelec\"").toInt(), 0);
}

QTEST_GUILESS_MAIN(tst_Sample)
#include "tst_sample.moc"
