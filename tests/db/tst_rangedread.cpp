// A large view read in ranges of its sort key on several connections must
// give what one connection's read of it gives, cell by cell and in the view's
// order, from one committed state of the database even when another
// connection commits while the ranges are read.
#include "connection.h"
#include "dberror.h"
#include "rangedread.h"
#include "rangeplan.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testlogins.h"
#include "testmodule.h"
#include "viewreader.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using Splits = std::vector<std::vector<QVariant>>;

// A list of its own beside the contract's: names that repeat, names that
// sort apart by their bytes, and names that are null, which SQLite orders
// first and PostgreSQL last.
QString rangedListSql(TestDb::Backend backend)
{
    const bool pg = backend == TestDb::Backend::Postgres;
    const QString c = pg ? " COLLATE \"C\"" : "";
    QString sql = QString("CREATE TABLE \"Ranged\" (\"ID\" text PRIMARY KEY, \"Name\" text, \"N\" integer);\n"
                          "CREATE INDEX \"Ranged_Name\" ON \"Ranged\" (\"Name\"%1, \"ID\"%1);\n"
                          "CREATE VIEW \"VRanged\" AS SELECT \"ID\", \"Name\", \"N\" FROM \"Ranged\" "
                          "ORDER BY \"Name\"%1, \"ID\"%1;\n"
                          "INSERT INTO avto_delta (\"view\", keytable, sortkey, body) "
                          "VALUES ('VRanged', 'Ranged', 'Name,ID', '');\n")
                      .arg(c);
    const char* names[] = {nullptr, "Яков", nullptr, "dup", "Zeta", "dup", "ёж", "dup", "alpha", "dup",
                           "dup",   "Ёлка", "dup",   "b",   "dup",  nullptr, "dup", "Ω", "dup", "dup"};
    int i = 0;
    for (const char* name : names) {
        const QString n = i % 4 == 0 ? "NULL" : QString::number(i * 7 % 11);
        sql += QString("INSERT INTO \"Ranged\" VALUES ('r%1', %2, %3);\n")
                   .arg(i, 2, 10, QChar('0'))
                   .arg(name ? "'" + QString::fromUtf8(name) + "'" : "NULL", n);
        ++i;
    }
    return sql;
}

// Thirty cars whose plates repeat in fives, with three owners.
QString carsSql()
{
    QString sql = R"(
INSERT INTO "Model" ("NameMod", "GodMod", "ID_TK") SELECT 'Нива', '1977', min("ID_TK") FROM "TipK";
INSERT INTO "Marka" ("NameM", "ID_MOD") SELECT 'Лада', min("ID_MOD") FROM "Model";
)";
    for (int i = 0; i < 3; ++i)
        sql += QString("INSERT INTO \"Avtovladelec\" (\"ID_AV\", \"FIO\", \"Adres\", \"Telefon\", \"DataR\", \"DataVU\", "
                       "\"KatVU\") VALUES ('av%1', 'Владелец %1', 'Улица %1', '12%1', '2001-02-0%2', '2005-06-0%2', 'B');\n")
                   .arg(i)
                   .arg(i + 1);
    for (int i = 0; i < 30; ++i)
        sql += QString("INSERT INTO \"Avtomobil\" (\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", \"ID_C\", "
                       "\"ID_AV\") SELECT 'car%1', '2010', '2011-01-01', 'Б%2', min(\"ID_M\"), min(\"ID_C\"), 'av%3' "
                       "FROM \"Marka\", \"Cvet\";\n")
                   .arg(i, 2, 10, QChar('0'))
                   .arg(100 + i / 5)
                   .arg(i % 3);
    return sql;
}

// The server estimates a table's rows from its statistics, as a registry
// in use has them.
void analyze(TestDb& t)
{
    if (t.backend() == TestDb::Backend::Postgres)
        t.exec("ANALYZE");
}

std::vector<db::ColumnSpec> columnsOf(const db::Dataset& d)
{
    std::vector<db::ColumnSpec> specs;
    for (const auto& f : d.fields())
        specs.push_back({f->fieldName().toLatin1(), f->fieldClass()});
    return specs;
}

const std::vector<db::ColumnSpec> rangedColumns = {
    {"ID", db::FieldClass::String}, {"Name", db::FieldClass::String}, {"N", db::FieldClass::Integer}};

// A text as it reads, or its bytes where they are not UTF-8 (two such texts
// would read alike).
QString cell(const db::RowSet& rows, int row, int column)
{
    if (rows.isNull(row, column))
        return "NULL";
    if (rows.kind(column) == db::CellKind::Integer)
        return QString::number(rows.integer(row, column));
    const std::string_view t = rows.text(row, column);
    const QByteArray bytes(t.data(), qsizetype(t.size()));
    const QString text = rows.string(row, column);
    return text.toUtf8() == bytes ? text : "bytes " + QString::fromLatin1(bytes.toHex(' '));
}

// Where two row sets first differ, cell by cell and row by row; empty when
// they hold the same.
QString firstDifference(const db::RowSet& got, const db::RowSet& want)
{
    if (got.rowCount() != want.rowCount())
        return QString("%1 rows instead of %2").arg(got.rowCount()).arg(want.rowCount());
    if (got.columnCount() != want.columnCount())
        return QString("%1 columns instead of %2").arg(got.columnCount()).arg(want.columnCount());
    for (int r = 0; r < want.rowCount(); ++r)
        for (int c = 0; c < want.columnCount(); ++c)
            if (cell(got, r, c) != cell(want, r, c))
                return QString("row %1, column %2: %3 instead of %4").arg(r).arg(c).arg(cell(got, r, c), cell(want, r, c));
    return {};
}

// What one connection reads of the view, with the revision it shows.
db::RowSet oneConnectionRead(db::ViewReader& reader, const QByteArray& view, std::span<const db::ColumnSpec> columns)
{
    db::ViewChanges whole = reader.readViewSince(view, columns, -1, -1, {});
    db::RowSet rows(std::move(whole.rows));
    rows.setRevision(whole.revision);
    return rows;
}

db::RowSet readRangedWith(db::ViewReader& reader, const QByteArray& view, std::span<const db::ColumnSpec> columns,
                          const Splits& splits)
{
    return splits.empty() ? reader.readWholeView(view, columns) : reader.readRanges(view, columns, splits);
}

Splits namedSplits(const QStringList& bounds)
{
    Splits splits;
    for (const QString& b : bounds) {
        const QStringList parts = b.split('|');
        splits.push_back({parts.value(0), parts.value(1)});
    }
    return splits;
}

// Names whose bytes are not UTF-8, as another tool may write them into the
// file, each three times, among and beyond the valid ones: a lone
// continuation byte, an overlong form, a cut sequence, a surrogate, a code
// beyond Unicode, bytes never used, and one after a valid start.
QString namesNotUtf8Sql()
{
    const char* bytes[] = {"80", "c0af", "c3", "e282", "eda080", "f4908080", "fe", "ff", "647570ff"};
    QString sql;
    int i = 0;
    for (const char* b : bytes)
        for (int copy = 0; copy < 3; ++copy, ++i)
            sql += QString("INSERT INTO \"Ranged\" VALUES ('x%1', CAST(x'%2' AS TEXT), %3);\n")
                       .arg(i, 2, 10, QChar('0'))
                       .arg(QString::fromLatin1(b))
                       .arg(copy);
    // Valid texts that sort among them by their bytes.
    for (const char* name : {"\xF0\x9F\x9A\x97", "\xF0\x9D\x94\xB8", "\xEF\xBF\xBD", "\xE2\x82\xAC"})
        sql += QString("INSERT INTO \"Ranged\" VALUES ('x%1', '%2', NULL);\n").arg(i++).arg(QString::fromUtf8(name));
    return sql;
}

} // namespace

class tst_RangedRead : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init() { db::rangedReads() = db::RangedReads{1, 0, {}, {}}; }
    void cleanup() { db::rangedReads() = db::RangedReads(); }
    void rangesEqualOneConnection_data();
    void rangesEqualOneConnection();
    void planOfASampleCoversEveryRowOnce_data();
    void planOfASampleCoversEveryRowOnce();
    void textsNotUtf8EqualOneConnection_data();
    void textsNotUtf8EqualOneConnection();
    void commitDuringTheRangesIsSeenWholeOrNotAtAll_data();
    void commitDuringTheRangesIsSeenWholeOrNotAtAll();
    void snapshotTakenLateIsStillTheFirstOne();
    void smallViewIsReadWhole();
    void reloadAfterARangedReadReadsOnlyTheChanges();
    void readerLoginReadsALargeListWhole();
};

void tst_RangedRead::rangesEqualOneConnection_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("readers");        // for a read that picks its own splits
    QTest::addColumn<QStringList>("splits"); // "name|id" each; none: picked from a sample
    QTest::addColumn<int>("parts");          // at least: a part per range that holds rows
    QTest::newRow("split inside a run of equal names") << "VRanged" << 0 << QStringList{"dup|r09"} << 2;
    QTest::newRow("splits at both ends of the equal names") << "VRanged" << 0 << QStringList{"dup|r03", "dup|r19"} << 3;
    QTest::newRow("a range of one row") << "VRanged" << 0 << QStringList{"dup|r09", "dup|r10"} << 3;
    QTest::newRow("an empty range between two rows") << "VRanged" << 0 << QStringList{"b|r13a", "b|r13b", "dup|r05"}
                                                     << 3;
    QTest::newRow("bounds before and after every row") << "VRanged" << 0 << QStringList{"|", "\uFFFD|"} << 1;
    QTest::newRow("bounds among texts that sort by their bytes") << "VRanged" << 0 << QStringList{"Zeta|", "Ω|", "ё|"}
                                                                 << 4;
    QTest::newRow("one reader") << "VRanged" << 1 << QStringList{} << 1;
    QTest::newRow("two readers") << "VRanged" << 2 << QStringList{} << 2;
    QTest::newRow("eight readers") << "VRanged" << 8 << QStringList{} << 8;
    QTest::newRow("cars, eight readers") << "VAvtomobil" << 8 << QStringList{} << 6;
    QTest::newRow("cars, split among equal plates") << "VAvtomobil" << 0 << QStringList{"Б101|car07", "Б103|car15"} << 3;
    QTest::newRow("owners, eight readers") << "VAvtovladelec" << 8 << QStringList{} << 3;
}

void tst_RangedRead::rangesEqualOneConnection()
{
    QFETCH(QString, view);
    QFETCH(int, readers);
    QFETCH(QStringList, splits);
    QFETCH(int, parts);
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(rangedListSql(t.backend()));
    t.exec(carsSql());
    analyze(t);
    db::rangedReads().readers = readers;
    const QByteArray name = view.toLatin1();
    std::vector<db::ColumnSpec> columns = rangedColumns;
    for (db::TableDataset* d : m->tableDatasets())
        if (d->viewName() == name)
            columns = columnsOf(*d);
    db::ViewReader reader(m->ADOAvto.driver());
    const db::RowSet want = oneConnectionRead(reader, name, columns);
    QVERIFY(want.rowCount() >= 3);
    const db::RowSet got = readRangedWith(reader, name, columns, namedSplits(splits));
    QCOMPARE(firstDifference(got, want), QString());
    // The server's revision follows the transactions running anywhere on
    // it, other tests' too: it lies between the reads before and after.
    const std::int64_t later = oneConnectionRead(reader, name, columns).revision();
    QVERIFY2(want.revision() <= got.revision() && got.revision() <= later,
             qPrintable(QString("%1 %2 %3").arg(want.revision()).arg(got.revision()).arg(later)));
    if (t.backend() == TestDb::Backend::Sqlite)
        QCOMPARE(got.revision(), want.revision());
    // A part per range: the rows are laid end to end, not copied into one.
    QVERIFY2(got.parts().size() >= std::size_t(parts), qPrintable(QString::number(got.parts().size())));
}

void tst_RangedRead::planOfASampleCoversEveryRowOnce_data()
{
    QTest::addColumn<QString>("sample");   // places among the rows with a name; "all", or "dup": those so named
    QTest::addColumn<int>("ranges");
    QTest::newRow("every row, two ranges") << "all" << 2;
    QTest::newRow("every row, eight ranges") << "all" << 8;
    QTest::newRow("more ranges than rows") << "all" << 40;
    QTest::newRow("equal names only") << "dup" << 5;
    QTest::newRow("a row sampled again and again") << "3,3,3,3,9" << 4;
    QTest::newRow("one row") << "6" << 8;
    QTest::newRow("nothing sampled") << "" << 8;
}

// The plan alone, read range after range on one connection: whatever the
// sample, the ranges hold every row once, those of equal names at the
// bounds and those without a name too.
void tst_RangedRead::planOfASampleCoversEveryRowOnce()
{
    QFETCH(QString, sample);
    QFETCH(int, ranges);
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(rangedListSql(t.backend()));
    db::Driver& driver = m->ADOAvto.driver();
    db::ViewReader reader(driver);
    const db::RowSet want = oneConnectionRead(reader, "VRanged", rangedColumns);
    // The sort key of the rows picked, in the view's order, as a backend samples it.
    std::vector<int> named, picked;
    for (int r = 0; r < want.rowCount(); ++r)
        if (!want.isNull(r, 1))
            named.push_back(r);
    if (sample == "all" || sample == "dup") {
        for (const int r : named)
            if (sample == "all" || want.string(r, 1) == "dup")
                picked.push_back(r);
    } else {
        for (const QString& place : sample.split(',', Qt::SkipEmptyParts))
            picked.push_back(named.at(place.toInt()));
    }
    db::SnapshotBuilder keys({db::CellKind::Text, db::CellKind::Text});
    for (const int r : picked) {
        for (const int c : {1, 0}) {
            const std::string_view text = want.text(r, c);
            keys.appendText(text.data(), text.size());
        }
        keys.endRow();
    }
    const db::RangeBounds bounds = db::boundsFromSample(keys.finish(), ranges);
    QVERIFY(int(bounds.size()) < ranges);
    const db::SortOrder order{"Ranged", {rangedColumns[1], rangedColumns[0]}};
    const db::RangePlan plan = db::planRanges(driver, "VRanged", rangedColumns, order, bounds);
    QCOMPARE(plan.ranges.size(), bounds.size() + 1);
    std::vector<db::Snapshot> parts;
    for (const std::vector<db::RangeStatement>& range : plan.ranges)
        for (const db::RangeStatement& statement : range)
            parts.push_back(driver.select(statement.sql, statement.params, rangedColumns));
    QCOMPARE(firstDifference(db::RowSet(std::move(parts)), want), QString());
}

void tst_RangedRead::textsNotUtf8EqualOneConnection_data()
{
    QTest::addColumn<int>("readers");
    for (int readers : {2, 3, 5, 8, 13})
        QTest::addRow("%d readers", readers) << readers;
}

// Bounds are picked from the sort column's bytes; those that would not go
// back to the database the same must not part the rows.
void tst_RangedRead::textsNotUtf8EqualOneConnection()
{
    QFETCH(int, readers);
    if (TestDb::currentBackend() != TestDb::Backend::Sqlite)
        QSKIP("the server keeps only UTF-8 texts");
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(rangedListSql(t.backend()));
    t.exec(namesNotUtf8Sql());
    db::rangedReads().readers = readers;
    db::ViewReader reader(m->ADOAvto.driver());
    const db::RowSet want = oneConnectionRead(reader, "VRanged", rangedColumns);
    QVERIFY(want.rowCount() > 40);
    const db::RowSet got = reader.readWholeView("VRanged", rangedColumns);
    QCOMPARE(firstDifference(got, want), QString());
    QCOMPARE(got.revision(), want.revision());
}

void tst_RangedRead::commitDuringTheRangesIsSeenWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("change");
    // car03 lies in the first range, car27 in the last.
    QTest::newRow("a change in the first range and one in the last")
        << "UPDATE \"Avtomobil\" SET \"God\" = '1999' WHERE \"ID_AM\" IN ('car03', 'car27')";
    QTest::newRow("a row in the first range and one gone from the last")
        << "INSERT INTO \"Avtomobil\" (\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", \"ID_C\", \"ID_AV\") "
           "SELECT 'car00a', '2020', '2021-02-03', 'Б100', min(\"ID_M\"), min(\"ID_C\"), 'av1' FROM \"Marka\", \"Cvet\";\n"
           "DELETE FROM \"Avtomobil\" WHERE \"ID_AM\" = 'car27'";
}

void tst_RangedRead::commitDuringTheRangesIsSeenWholeOrNotAtAll()
{
    QFETCH(QString, change);
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(carsSql());
    analyze(t);
    const std::vector<db::ColumnSpec> columns = columnsOf(m->ADOAvtomobil);
    db::ViewReader reader(m->ADOAvto.driver());
    const db::RowSet before = oneConnectionRead(reader, "VAvtomobil", columns);
    int commits = 0;
    db::rangedReads().betweenRanges = [&] {
        ++commits;
        t.exec("BEGIN;\n" + change + ";\nCOMMIT;");
    };
    const db::RowSet got = reader.readRanges("VAvtomobil", columns, namedSplits({"Б101|car05", "Б103|car15"}));
    db::rangedReads().betweenRanges = nullptr;
    QCOMPARE(commits, 1);
    const db::RowSet after = oneConnectionRead(reader, "VAvtomobil", columns);
    QVERIFY(!firstDifference(before, after).isEmpty());
    const QString asBefore = firstDifference(got, before), asAfter = firstDifference(got, after);
    QVERIFY2(asBefore.isEmpty() || asAfter.isEmpty(), qPrintable("a mix: " + asBefore + "; " + asAfter));
    if (asBefore.isEmpty())
        QVERIFY(got.revision() >= before.revision() && got.revision() <= after.revision());
    else
        QCOMPARE(got.revision(), after.revision());
    // The server shares the first range's snapshot with the others; SQLite
    // reads again the ranges that saw an older revision.
    if (t.backend() == TestDb::Backend::Postgres)
        QVERIFY2(asBefore.isEmpty(), qPrintable(asBefore));
    else
        QVERIFY2(asAfter.isEmpty(), qPrintable(asAfter));
}

// The other readers take the first one's snapshot long after it exported it,
// with its own range read and a commit made in between: the snapshot is still
// there to take, and every range reads the state before the commit.
void tst_RangedRead::snapshotTakenLateIsStillTheFirstOne()
{
    if (TestDb::currentBackend() != TestDb::Backend::Postgres)
        QSKIP("the embedded database shares no snapshot");
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(carsSql());
    analyze(t);
    const std::vector<db::ColumnSpec> columns = columnsOf(m->ADOAvtomobil);
    db::ViewReader reader(m->ADOAvto.driver());
    const db::RowSet before = oneConnectionRead(reader, "VAvtomobil", columns);
    std::once_flag commit;
    std::atomic<int> late = 0;
    db::rangedReads().beforeTakingSnapshot = [&] {
        std::call_once(commit, [&] { t.exec("UPDATE \"Avtomobil\" SET \"God\" = '1999' WHERE \"ID_AM\" = 'car27'"); });
        // Long enough for a first reader that did not wait to have ended its transaction.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ++late;
    };
    db::RowSet got;
    try {
        got = reader.readRanges("VAvtomobil", columns, namedSplits({"Б101|car05", "Б103|car15", "Б104|car25"}));
    } catch (const db::DbError& e) {
        QFAIL(qPrintable(e.message()));
    }
    db::rangedReads().beforeTakingSnapshot = nullptr;
    QCOMPARE(late.load(), 3);
    QVERIFY(!firstDifference(oneConnectionRead(reader, "VAvtomobil", columns), before).isEmpty());
    QCOMPARE(firstDifference(got, before), QString());
}

void tst_RangedRead::smallViewIsReadWhole()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(carsSql());
    analyze(t);
    db::rangedReads() = db::RangedReads{1000, 8, {}, {}};
    const std::vector<db::ColumnSpec> columns = columnsOf(m->ADOAvtomobil);
    db::ViewReader reader(m->ADOAvto.driver());
    QVERIFY(reader.estimatedViewRows("VAvtomobil") < 1000);
    const db::RowSet got = reader.readWholeView("VAvtomobil", columns);
    QCOMPARE(got.parts().size(), std::size_t(1));
    QCOMPARE(firstDifference(got, oneConnectionRead(reader, "VAvtomobil", columns)), QString());
}

// The ranges' parts are the read, not changes laid over it: a later reload
// still reads only what changed, and keeps the parts it did not touch.
void tst_RangedRead::reloadAfterARangedReadReadsOnlyTheChanges()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(carsSql());
    analyze(t);
    db::rangedReads().readers = 4;
    db::TableDataset& cars = m->ADOAvtomobil;
    cars.open();
    const db::RowSet read = cars.snapshot();
    QVERIFY(read.parts().size() >= 4);
    QCOMPARE(read.overlaidRows(), 0);
    t.exec("UPDATE \"Avtomobil\" SET \"God\" = '1999' WHERE \"ID_AM\" = 'car12'");
    cars.close();
    cars.open();
    const db::RowSet& reloaded = cars.snapshot();
    QCOMPARE(reloaded.overlaidRows(), 1);
    QCOMPARE(reloaded.parts().front(), read.parts().front());
    const std::vector<db::ColumnSpec> columns = columnsOf(cars);
    db::ViewReader reader(m->ADOAvto.driver());
    QCOMPARE(firstDifference(reloaded, oneConnectionRead(reader, "VAvtomobil", columns)), QString());
}

// A login of the server's roles may read the lists but not their tables,
// which the sample of a ranged read is taken from: it reads on one connection.
void tst_RangedRead::readerLoginReadsALargeListWhole()
{
    if (TestDb::currentBackend() != TestDb::Backend::Postgres)
        QSKIP("the embedded database has no logins");
    TestDb t(TestDb::Backend::Postgres);
    { TestModule owner(t, Datasets::Closed); }   // the owner installs the registry
    t.exec(carsSql());
    analyze(t);
    db::rangedReads().readers = 8;
    TestLogins logins;
    TestModule m(logins.as(t, logins.make("avto_reader")), Datasets::Closed);
    const std::vector<db::ColumnSpec> columns = columnsOf(m->ADOAvtomobil);
    db::ViewReader reader(m->ADOAvto.driver());
    const db::RowSet got = reader.readWholeView("VAvtomobil", columns);
    QCOMPARE(firstDifference(got, oneConnectionRead(reader, "VAvtomobil", columns)), QString());
}

QTEST_GUILESS_MAIN(tst_RangedRead)
#include "tst_rangedread.moc"
