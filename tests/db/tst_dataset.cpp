// The dataset, field and parameter behaviour the forms rely on.
#include "dateformat.h"
#include "dberror.h"
#include "registry.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QSignalSpy>
#include <QTest>

class tst_Dataset : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }

    void emptyViewReadsEmptyValues();
    void reopenMakesFirstRowCurrent();
    void nextRunsToEof();
    void emptyTextIsNotNull();
    void caseListOpensForEmptyKey();
    void parametersKeepValues();
    void parameterConversions_data();
    void parameterConversions();
    void closedDatasetRefusesReads();
    void unknownFieldOrParameterIsAnError();
    void selectMatchesColumnsByName();
    void selectRefusesAMissingColumnOrParameter();
    void snapshotKeepsNullsAndUnicode();
    void openTogetherReadsLikeOneByOne();
    void readTogetherCountsTheRowsItReads_data();
    void readTogetherCountsTheRowsItReads();
    void openTogetherStopsAtFirstFailure();
    void reopenTogetherLeavesLaterOnesAsTheyWere();
    void gettersDuringAReadTellNothingAtOnce();
};

void tst_Dataset::emptyViewReadsEmptyValues()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t);
    db::Dataset& cars = m->ADOAvtomobil;
    QVERIFY(cars.active());
    QVERIFY(cars.eof());
    QCOMPARE(cars.recordCount(), 0);
    QCOMPARE(cars.recNo(), -1);
    QCOMPARE(cars.fieldByName("ID_AM").asString(), QString(""));
    QCOMPARE(cars.fieldByName("ID_M").asInteger(), 0);
    QCOMPARE(cars.fieldByName("DataAM").asDateTime(), db::zeroDateTime());
    QVERIFY(!cars.fieldByName("ID_AM").asString().isNull());
}

void tst_Dataset::reopenMakesFirstRowCurrent()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t);
    db::Dataset& colours = m->ADOCvet;
    QVERIFY(colours.recordCount() >= 3);
    colours.setRecNo(2);
    QCOMPARE(colours.recNo(), 2);
    const QString third = colours.fieldByName("NameC").asString();
    QSignalSpy rows(&colours, &db::Dataset::rowsChanged);
    QSignalSpy current(&colours, &db::Dataset::currentChanged);
    colours.setActive(false);
    colours.setActive(true);
    QCOMPARE(colours.recNo(), 0);
    QVERIFY(!colours.eof());
    QVERIFY(colours.fieldByName("NameC").asString() != third);
    QCOMPARE(rows.count(), 2);
    QCOMPARE(current.last().at(0).toInt(), 0);
    // Opening an open dataset changes nothing.
    colours.setRecNo(1);
    colours.setActive(true);
    QCOMPARE(colours.recNo(), 1);
}

void tst_Dataset::nextRunsToEof()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t);
    db::Dataset& types = m->ADOTipSS;
    const int n = types.recordCount();
    QVERIFY(n > 0);
    QStringList names;
    for (types.first(); !types.eof(); types.next())
        names << types.fieldByName("NameTSS").asString();
    QCOMPARE(names.size(), n);
    QCOMPARE(types.recNo(), n - 1);
    QVERIFY(types.eof());
    types.first();
    QVERIFY(!types.eof());
    QCOMPARE(types.fieldByName("NameTSS").asString(), names.first());
}

// An empty text read from a row is passed on as the empty text, never as NULL.
void tst_Dataset::emptyTextIsNotNull()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    callProc(*m, "SPInsEdit_StrahovayaK", {{"@ID_SK", 0}, {"@NameSK", ""}});
    m->ADOStrahovayaK.setActive(true);
    const QString name = m->ADOStrahovayaK.fieldByName("NameSK").asString();
    QVERIFY(name.isEmpty());
    QVERIFY(!name.isNull());
}

void tst_Dataset::caseListOpensForEmptyKey()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t);
    QCOMPARE(m->VSPStrahS.paramByName("@FK_S").value().toString(), QString(""));
    QVERIFY(m->VSPStrahS.active());
    QCOMPARE(m->VSPStrahS.recordCount(), 0);
    QVERIFY(m->VSPStrahS.eof());
    QCOMPARE(m->VSPStrahS.fieldByName("ID_TSS").asInteger(), 0);
}

void tst_Dataset::parametersKeepValues()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    // Stored initial values: empty text, 0, the zero date; Null for @ID_TK of SPDel_TipK.
    QCOMPARE(m->SPInsEdit_Avtomobil.paramByName("@ID_AM").value(), QVariant(QString("")));
    QCOMPARE(m->SPInsEdit_Avtomobil.paramByName("@FK_M").value(), QVariant(qint64(0)));
    QCOMPARE(m->SPInsEdit_Avtomobil.paramByName("@DataAM").value().toDateTime(), db::zeroDateTime());
    QVERIFY(m->SPDel_TipK.paramByName("@ID_TK").value().isNull());
    QVERIFY(m->SPDel_TipSS.paramByName("@RETURN_VALUE").isReturnValue());
    QCOMPARE(m->SPInsEdit_Model.paramByName("@GodMod").size(), 50);

    // A value stays until another is assigned; the call sends it again.
    m->ADOAvto.beginTrans();
    m->SPInsEdit_Cvet.paramByName("@ID_C").setValue(0);
    m->SPInsEdit_Cvet.paramByName("@NameC").setValue(QString("Бежевый"));
    m->SPInsEdit_Cvet.execProc();
    m->SPInsEdit_Cvet.execProc();
    m->ADOAvto.commitTrans();
    QCOMPARE(m->SPInsEdit_Cvet.paramByName("@NameC").value().toString(), QString("Бежевый"));
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'Бежевый'"), QString("2"));
}

void tst_Dataset::parameterConversions_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("bound");
    const auto S = int(db::ParamType::String), I = int(db::ParamType::Integer), D = int(db::ParamType::DateTime);
    const QDateTime day(QDate(2013, 5, 15), QTime(0, 0), Qt::UTC);
    QTest::newRow("short date text to date") << D << QVariant(QString("15.05.2013")) << QVariant(day);
    QTest::newRow("date to date") << D << QVariant(QDate(2013, 5, 15)) << QVariant(day);
    QTest::newRow("digits to integer") << I << QVariant(QString("42")) << QVariant(qint64(42));
    QTest::newRow("integer to text") << S << QVariant(7) << QVariant(QString("7"));
    QTest::newRow("blanks stay") << S << QVariant(QString("  ")) << QVariant(QString("  "));
    QTest::newRow("null stays null") << S << QVariant() << QVariant();
}

void tst_Dataset::parameterConversions()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QVariant, bound);
    db::Parameter p({"@X", db::ParamType(type), 50});
    p.setValue(value);
    QCOMPARE(p.boundValue(), bound);
}

void tst_Dataset::closedDatasetRefusesReads()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    QVERIFY(!m->ADOCvet.active());
    QVERIFY_THROWS_EXCEPTION(db::DbError, m->ADOCvet.fieldByName("NameC").asString());
    // A text that is not a date stops the conversion with the text named.
    db::Parameter p({"@D", db::ParamType::DateTime});
    p.setValue(QString("2013-05-15"));
    try {
        p.boundValue();
        QFAIL("no error");
    } catch (const db::ConvertError& e) {
        QCOMPARE(e.message(), QString("'2013-05-15' is not a valid date"));
    }
}

void tst_Dataset::unknownFieldOrParameterIsAnError()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t);
    QVERIFY_THROWS_EXCEPTION(db::DbError, m->ADOCvet.fieldByName("Nope"));
    QVERIFY_THROWS_EXCEPTION(db::DbError, m->SPDel_Cvet.paramByName("@Nope"));
}

// The columns a read asks for are found by name, wherever the query puts them.
void tst_Dataset::selectMatchesColumnsByName()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t);
    static const db::ColumnSpec wanted[] = {{"first", db::FieldClass::String},
                                            {"Number", db::FieldClass::Integer},
                                            {"second", db::FieldClass::String}};
    const db::Snapshot rows = m->ADOAvto.driver().select(
        "SELECT 'второй' AS second, 7 AS number, 'первый' AS first, 'лишний' AS other", {}, wanted);
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.string(0, 0), QStringLiteral("первый"));
    QCOMPARE(rows.integer(0, 1), qint64(7));
    QCOMPARE(rows.string(0, 2), QStringLiteral("второй"));
}

// A column the query lacks, or a value bound under a name the statement does
// not have, is refused rather than read as NULL.
void tst_Dataset::selectRefusesAMissingColumnOrParameter()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t);
    db::Driver& driver = m->ADOAvto.driver();
    static const db::ColumnSpec wanted[] = {{"first", db::FieldClass::String},
                                            {"second", db::FieldClass::String}};
    QVERIFY_THROWS_EXCEPTION(db::DbError, driver.select("SELECT 'a' AS first, 'b' AS third", {}, wanted));

    const db::BoundParam right{driver.placeholder(1, db::ParamType::String), db::ParamType::String, QStringLiteral("a")};
    const db::Snapshot bound = driver.select("SELECT " + right.name + " AS first, 'b' AS second", {&right, 1}, wanted);
    QCOMPARE(bound.string(0, 0), QStringLiteral("a"));
    // On the server values go by their place; a name is SQLite's alone.
    if (TestDb::currentBackend() == TestDb::Backend::Sqlite) {
        const db::BoundParam slip{"@frist", db::ParamType::String, QStringLiteral("a")};
        QVERIFY_THROWS_EXCEPTION(db::DbError, driver.select("SELECT @first AS first, 'b' AS second", {&slip, 1}, wanted));
    }
}

void tst_Dataset::snapshotKeepsNullsAndUnicode()
{
    db::SnapshotBuilder b({db::CellKind::Text, db::CellKind::Integer});
    const QByteArray text = QString("Ёлка 🚗").toUtf8();
    b.appendText(text.constData(), std::size_t(text.size()));
    b.appendNull();
    b.endRow();
    b.appendNull();
    b.appendInteger(-5);
    b.endRow();
    const db::Snapshot s = b.finish();
    QCOMPARE(s.rowCount(), 2);
    QCOMPARE(s.string(0, 0), QString("Ёлка 🚗"));
    QVERIFY(s.isNull(0, 1));
    QVERIFY(s.isNull(1, 0));
    QCOMPARE(s.string(1, 0), QString());
    QCOMPARE(s.integer(1, 1), qint64(-5));
    QVERIFY(!s.isNull(1, 1));
}

void tst_Dataset::openTogetherReadsLikeOneByOne()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    const Registry r = makeRegistry(*m, t);
    m->VSPStrahS.paramByName("@FK_S").setValue(r.keys["policy"]);
    m->ADOTipK.setActive(true);
    m->ADOTipK.setRecNo(1);
    db::Dataset* const all[] = {&m->ADOAvtomobil, &m->ADOCvet, &m->ADOTipK, &m->VSPStrahS, &m->ADOStrahovka};
    QSignalSpy opened(&m->ADOCvet, &db::Dataset::rowsChanged);
    db::openTogether(all);
    QCOMPARE(opened.count(), 1);
    // An open dataset is left as it was.
    QCOMPARE(m->ADOTipK.recNo(), 1);
    auto firstRows = [&] {
        QStringList out;
        for (db::Dataset* d : all)
            out << QString::number(d->recordCount()) + ":" + d->fields().front()->stringAt(0);
        return out;
    };
    const QStringList together = firstRows();
    for (db::Dataset* d : all) {
        d->setActive(false);
        d->setActive(true);
    }
    QCOMPARE(together, firstRows());
    QCOMPARE(m->VSPStrahS.recordCount(), 1);
}

void tst_Dataset::readTogetherCountsTheRowsItReads_data()
{
    QTest::addColumn<bool>("padded");
    // A small file is read on the program's own connection, a larger one by
    // readers in threads of their own; a server always has readers.
    QTest::newRow("small database") << false;
    QTest::newRow("database for readers") << true;
}

void tst_Dataset::readTogetherCountsTheRowsItReads()
{
    QFETCH(bool, padded);
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    if (padded && t.backend() == TestDb::Backend::Sqlite) {
        t.exec("CREATE TABLE padding (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
               "WHERE i < 1500) INSERT INTO padding SELECT randomblob(1000) FROM n");
        QVERIFY(m->ADOAvto.driver().readersFor(3) > 0);
    }
    db::Dataset* const all[] = {&m->ADOCvet, &m->ADOTipSS, &m->ADOTipK};
    db::ReadTogether reads(all, true);
    reads.finish();
    std::int64_t total = 0;
    for (db::Dataset* d : all)
        total += d->recordCount();
    QVERIFY(total > 0);
    // The reads' own look-ups (the revision, the view's order) count too.
    QVERIFY2(reads.rowsRead() >= total, qPrintable(QString::number(reads.rowsRead())));
}

void tst_Dataset::openTogetherStopsAtFirstFailure()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec("DROP VIEW \"VCvet\"");
    db::Dataset* const all[] = {&m->ADOTipSS, &m->ADOCvet, &m->ADOTipK};
    try {
        db::openTogether(all);
        QFAIL("a missing view was read");
    } catch (const db::DbError& e) {
        QVERIFY2(e.message().contains("VCvet"), qPrintable(e.message()));
    }
    QVERIFY(m->ADOTipSS.active());
    QVERIFY(!m->ADOCvet.active());
    QVERIFY(!m->ADOTipK.active());
}

void tst_Dataset::reopenTogetherLeavesLaterOnesAsTheyWere()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t);
    m->ADOTipSS.setRecNo(1);
    m->ADOTipK.setRecNo(2);
    db::Dataset* const all[] = {&m->ADOTipSS, &m->ADOCvet, &m->ADOTipK};
    db::reopenTogether(all);
    QCOMPARE(m->ADOTipSS.recNo(), 0);
    QCOMPARE(m->ADOTipK.recNo(), 0);

    m->ADOTipSS.setRecNo(1);
    m->ADOTipK.setRecNo(2);
    t.exec("DROP VIEW \"VCvet\"");
    QVERIFY_THROWS_EXCEPTION(db::DbError, db::reopenTogether(all));
    QCOMPARE(m->ADOTipSS.recNo(), 0);
    QVERIFY(!m->ADOCvet.active());
    QVERIFY(m->ADOTipK.active());
    QCOMPARE(m->ADOTipK.recNo(), 2);
}

// A question asked of a dataset still being read waits for the read and sees
// its rows, but what the opening tells its listeners comes from the event
// loop: a listener in the middle of its own work is never called back from
// inside a question it asked.
void tst_Dataset::gettersDuringAReadTellNothingAtOnce()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t);
    m->ADOTipSS.setRecNo(1);
    db::Dataset* const all[] = {&m->ADOTipSS, &m->ADOCvet};
    db::ReadTogether reads(all, true);
    QSignalSpy rows(&m->ADOCvet, &db::Dataset::rowsChanged);
    QSignalSpy current(&m->ADOCvet, &db::Dataset::currentChanged);
    QSignalSpy earlierRows(&m->ADOTipSS, &db::Dataset::rowsChanged);
    const db::Dataset& colours = m->ADOCvet;
    QVERIFY(colours.active());
    QCOMPARE(colours.recNo(), 0);
    QVERIFY(colours.snapshot().rowCount() > 0);
    QCOMPARE(m->ADOTipSS.recNo(), 0);
    QCOMPARE(rows.count(), 0);
    QCOMPARE(current.count(), 0);
    QCOMPARE(earlierRows.count(), 0);
    // Then each is told once, with the row current by then.
    QTRY_COMPARE(rows.count(), 1);
    QTRY_COMPARE(earlierRows.count(), 1);
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.first().first().toInt(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(rows.count(), 1);
}

QTEST_GUILESS_MAIN(tst_Dataset)
#include "tst_dataset.moc"
