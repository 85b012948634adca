// Reopening a list reads only what changed since it was read and puts it in
// place; what it then holds must be what a whole read of the view gives,
// cell by cell and in the view's order, whoever made the change.
#include "dberror.h"
#include "othersession.h"
#include "deltareload.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testlogins.h"
#include "testmodule.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Sixty-one cars with plates Б100…Б159 (car145 and car145b share one), three
// of a rare make, the rest of two others; three owners; twenty policies of
// cars 110…129, one of them with a company of its own.
QString registrySql()
{
    QString sql = R"(
INSERT INTO "Model" ("NameMod", "GodMod", "ID_TK") SELECT 'Нива', '1977', min("ID_TK") FROM "TipK";
INSERT INTO "Marka" ("NameM", "ID_MOD") SELECT 'Лада', min("ID_MOD") FROM "Model";
INSERT INTO "Marka" ("NameM", "ID_MOD") SELECT 'Волга', min("ID_MOD") FROM "Model";
INSERT INTO "Marka" ("NameM", "ID_MOD") SELECT 'Редкая', min("ID_MOD") FROM "Model";
INSERT INTO "StrahovayaK" ("NameSK") VALUES ('Первая');
INSERT INTO "StrahovayaK" ("NameSK") VALUES ('Вторая');
)";
    for (int i = 0; i < 3; ++i)
        sql += QString("INSERT INTO \"Avtovladelec\" (\"ID_AV\", \"FIO\", \"Adres\", \"Telefon\", \"DataR\", \"DataVU\", "
                       "\"KatVU\") VALUES ('av%1', 'Владелец %1', 'Улица %1', '12%1', '2001-02-0%2', '2005-06-0%2', 'B');\n")
                   .arg(i)
                   .arg(i + 1);
    auto car = [](const QString& id, const QString& plate, const QString& make, int owner) {
        return QString("INSERT INTO \"Avtomobil\" (\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", \"ID_C\", \"ID_AV\") "
                       "SELECT '%1', '2010', '2011-01-01', '%2', \"ID_M\", (SELECT min(\"ID_C\") FROM \"Cvet\"), 'av%4' "
                       "FROM \"Marka\" WHERE \"NameM\" = '%3';\n")
            .arg(id, plate, make)
            .arg(owner);
    };
    for (int i = 100; i < 160; ++i)
        sql += car(QString("car%1").arg(i), QString("Б%1").arg(i), i < 103 ? "Редкая" : i % 2 ? "Лада" : "Волга", i % 3);
    sql += car("car145b", "Б145", "Лада", 1);
    for (int i = 110; i < 130; ++i)
        sql += QString("INSERT INTO \"Strahovka\" (\"ID_S\", \"ID_SK\", \"DataS\", \"ID_AM\") SELECT 'p%1', \"ID_SK\", "
                       "'2013-05-1%2', 'car%1' FROM \"StrahovayaK\" WHERE \"NameSK\" = '%3';\n")
                   .arg(i)
                   .arg(i % 7)
                   .arg(i == 110 ? "Первая" : "Вторая");
    return sql;
}

QString insertCar(const QString& id, const QString& plate)
{
    return QString("INSERT INTO \"Avtomobil\" (\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", \"ID_C\", \"ID_AV\") "
                   "SELECT '%1', '2020', '2021-02-03', '%2', min(\"ID_M\"), min(\"ID_C\"), 'av2' FROM \"Marka\", \"Cvet\"")
        .arg(id, plate);
}

// Runs SQL in a program of its own: the command-line client of the backend,
// as it starts by default (on SQLite with foreign keys off). Each line is a
// command of its own, so that the tool's dot commands can be among them.
void runElsewhere(TestDb& t, const QString& sql)
{
    QProcess p;
    const QStringList commands = sql.split('\n', Qt::SkipEmptyParts);
    QStringList args;
    if (t.backend() == TestDb::Backend::Sqlite) {
        args << "-bail" << "-cmd" << ".timeout 10000" << t.settings().sqlitePath << commands;
        p.start("sqlite3", args);
    } else {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGCLIENTENCODING", "UTF8");
        p.setProcessEnvironment(env);
        args << "-X" << "-q" << "-v" << "ON_ERROR_STOP=1" << "-d" << QString::fromUtf8(t.settings().conninfo);
        for (const QString& c : commands)
            args << "-c" << c;
        p.start("psql", args);
    }
    QVERIFY2(p.waitForFinished(30000), "the other program did not finish");
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
}

std::vector<db::ColumnSpec> columnsOf(const db::Dataset& d)
{
    std::vector<db::ColumnSpec> specs;
    for (const auto& f : d.fields())
        specs.push_back({f->fieldName().toLatin1(), f->fieldClass()});
    return specs;
}

QString cell(const db::RowSet& rows, int row, int column)
{
    if (rows.isNull(row, column))
        return "NULL";
    return rows.kind(column) == db::CellKind::Integer ? QString::number(rows.integer(row, column))
                                                      : rows.string(row, column);
}

// Where two row sets first differ, cell by cell and row by row; empty when
// they hold the same.
QString firstDifference(const db::RowSet& got, const db::RowSet& want, const std::vector<db::ColumnSpec>& columns)
{
    if (got.rowCount() != want.rowCount())
        return QString("%1 rows instead of %2").arg(got.rowCount()).arg(want.rowCount());
    for (int r = 0; r < want.rowCount(); ++r)
        for (int c = 0; c < int(columns.size()); ++c)
            if (cell(got, r, c) != cell(want, r, c))
                return QString("row %1, %2: %3 instead of %4")
                    .arg(r)
                    .arg(QString::fromLatin1(columns[std::size_t(c)].name), cell(got, r, c), cell(want, r, c));
    return {};
}

} // namespace

class tst_DeltaReload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void reloadEqualsWholeRead_data();
    void reloadEqualsWholeRead();
    void reloadOfReferenceLists_data();
    void reloadOfReferenceLists() { reloadEqualsWholeRead(); }
    void reloadInsideTransactionReadsWhole();
    void everyViewIsOrderedByItsSortKey();
    void manyReloadsInARow();
    void reloadAfterAnotherToolEqualsWholeRead_data();
    void reloadAfterAnotherToolEqualsWholeRead();
    void changeCommittedAfterALaterOneIsRead();
    void idleTransactionHoldsNoReloadBack_data();
    void idleTransactionHoldsNoReloadBack();
};

void tst_DeltaReload::reloadEqualsWholeRead_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("before");       // applied before the list is first read
    QTest::addColumn<QString>("current");      // key made current before the first reload
    QTest::addColumn<QStringList>("steps");    // each followed by a reload
    QTest::addColumn<bool>("elsewhere");       // steps run by another program
    QTest::addColumn<bool>("onlyChanges");     // the reload reads only the changes

    const QString cars = "ADOAvtomobil", policies = "ADOStrahovka";
    auto row = [](const char* name) { return &QTest::newRow(name); };
    *row("insert sorting first") << cars << "" << "" << QStringList{insertCar("carA", "А000")} << false << true;
    *row("insert sorting in the middle") << cars << "" << "" << QStringList{insertCar("carM", "Б130м")} << false << true;
    *row("insert sorting last") << cars << "" << "" << QStringList{insertCar("carZ", "Я999")} << false << true;
    *row("change that moves a row") << cars << "" << ""
        << QStringList{"UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'Я000' WHERE \"ID_AM\" = 'car105'"} << false << true;
    *row("change in place") << cars << "" << ""
        << QStringList{"UPDATE \"Avtomobil\" SET \"God\" = '1990' WHERE \"ID_AM\" = 'car140'"} << false << true;
    *row("delete of the first row") << cars << "" << ""
        << QStringList{"DELETE FROM \"Avtomobil\" WHERE \"ID_AM\" = 'car100'"} << false << true;
    *row("delete of the current row") << cars << "" << "car130"
        << QStringList{"DELETE FROM \"Avtomobil\" WHERE \"ID_AM\" = 'car130'"} << false << true;
    *row("delete of the last row") << cars << "" << ""
        << QStringList{"DELETE FROM \"Avtomobil\" WHERE \"ID_AM\" = 'car159'"} << false << true;
    *row("delete and insert of one key") << cars << "" << "car150"
        << QStringList{"DELETE FROM \"Avtomobil\" WHERE \"ID_AM\" = 'car150'", insertCar("car150", "Б000")} << false
        << true;
    *row("rename in a joined table") << cars << "" << ""
        << QStringList{"UPDATE \"Marka\" SET \"NameM\" = 'Редкая-2' WHERE \"NameM\" = 'Редкая'"} << false << true;
    *row("rename in a joined table of many rows") << cars << "" << ""
        << QStringList{"UPDATE \"Avtovladelec\" SET \"FIO\" = 'Другой' WHERE \"ID_AV\" = 'av0'"} << false << false;
    *row("many changes at once") << cars << "" << ""
        << QStringList{"UPDATE \"Avtomobil\" SET \"God\" = '1999'"} << false << false;
    *row("tie in the sort key, inserted") << cars << "" << "" << QStringList{insertCar("car145a", "Б145")} << false << true;
    *row("tie in the sort key, moved to") << cars << "" << "car145b"
        << QStringList{"UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'Б144' WHERE \"ID_AM\" = 'car145b'"} << false << true;
    *row("another program between two reloads") << cars << "" << ""
        << QStringList{insertCar("carB", "В500"),
                       "UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'А001' WHERE \"ID_AM\" = 'carB'; "
                       "DELETE FROM \"Avtomobil\" WHERE \"ID_AM\" = 'car101'"}
        << true << true;
    *row("log of deletes cleared") << cars << "" << ""
        << QStringList{"DELETE FROM \"Avtomobil\" WHERE \"ID_AM\" = 'car158'; DELETE FROM avto_deleted"} << true << false;
    *row("nothing changed") << cars << "" << "car120" << QStringList{""} << false << true;
    *row("empty view, unrelated change") << "ADOTipSS" << "DELETE FROM \"TipSS\"" << ""
        << QStringList{"UPDATE \"Cvet\" SET \"NameC\" = 'Другой'"} << false << true;
    *row("empty view, first row") << "ADOTipSS" << "DELETE FROM \"TipSS\"" << ""
        << QStringList{"INSERT INTO \"TipSS\" (\"NameTSS\") VALUES ('Пожар')"} << false << false;
    *row("policy: company renamed") << policies << "" << ""
        << QStringList{"UPDATE \"StrahovayaK\" SET \"NameSK\" = 'Первая+' WHERE \"NameSK\" = 'Первая'"} << false << true;
    *row("policy: its car renumbered") << policies << "" << ""
        << QStringList{"UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'Ж111' WHERE \"ID_AM\" = 'car111'"} << false << true;
    *row("policy: date tie moved") << policies << "" << "p120"
        << QStringList{"UPDATE \"Strahovka\" SET \"DataS\" = '2013-05-10' WHERE \"ID_S\" = 'p120'"} << false << true;
}

// The short lists beside the cars: a tenth of a dozen rows is one change, so
// these lists need a dozen rows to be brought up to date rather than reread.
void tst_DeltaReload::reloadOfReferenceLists_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("elsewhere");
    QTest::addColumn<bool>("onlyChanges");

    QString makes = "INSERT INTO \"Model\" (\"NameMod\", \"GodMod\", \"ID_TK\") SELECT 'Чайка', '1959', min(\"ID_TK\") FROM \"TipK\";"
                    "INSERT INTO \"Marka\" (\"NameM\", \"ID_MOD\") SELECT 'ГАЗ', \"ID_MOD\" FROM \"Model\" WHERE \"NameMod\" = 'Чайка';";
    for (int i = 0; i < 10; ++i)
        makes += QString("INSERT INTO \"Marka\" (\"NameM\", \"ID_MOD\") SELECT 'Марка %1', min(\"ID_MOD\") FROM \"Model\";").arg(i);
    QString greys;
    for (int i = 0; i < 7; ++i)
        greys += "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Серый');";
    QTest::newRow("make: its model renamed") << "ADOMarka" << makes << ""
        << QStringList{"UPDATE \"Model\" SET \"NameMod\" = 'Чайка-2' WHERE \"NameMod\" = 'Чайка'"} << false << true;
    QTest::newRow("colour: into a tie of names, ordered by key") << "ADOCvet" << greys << ""
        << QStringList{"UPDATE \"Cvet\" SET \"NameC\" = 'Серый' WHERE \"NameC\" = 'Белый'"} << false << true;
}

void tst_DeltaReload::reloadEqualsWholeRead()
{
    QFETCH(QString, dataset);
    QFETCH(QString, before);
    QFETCH(QString, current);
    QFETCH(QStringList, steps);
    QFETCH(bool, elsewhere);
    QFETCH(bool, onlyChanges);

    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(registrySql());
    if (!before.isEmpty())
        t.exec(before);
    auto& d = static_cast<db::TableDataset&>(*m->dataset(dataset));
    const QByteArray view = d.tableName().toLatin1();
    const std::vector<db::ColumnSpec> columns = columnsOf(d);
    db::ViewReader reader(m->ADOAvto.driver());
    d.open();
    QVERIFY(d.snapshot().revision() >= 0);

    for (const QString& step : steps) {
        if (!current.isEmpty() && &step == &steps.front()) {
            db::Field& key = d.fields().front().operator*();
            for (int r = 0; r < d.recordCount(); ++r)
                if (key.stringAt(r) == current)
                    d.setRecNo(r);
            QCOMPARE(key.asString(), current);
        } else if (d.recordCount() > 0) {
            d.setRecNo(d.recordCount() / 2);
        }
        if (!step.isEmpty()) {
            if (elsewhere)
                runElsewhere(t, step);
            else
                t.exec(step);
        }
        const db::RowSet& held = d.snapshot();
        const std::int64_t heldRevision = held.revision();
        const db::ViewChanges probe = reader.readViewSince(view, columns, held.revision(),
                                                           held.rowCount() / 10 - held.overlaidRows(), held.identity());
        QCOMPARE(!probe.whole, onlyChanges);

        // As the delete and the editors' close do it.
        d.setActive(false);
        d.setActive(true);
        const db::RowSet whole(reader.readView(view, columns));
        const db::RowSet& reloaded = d.snapshot();
        const QString difference = firstDifference(reloaded, whole, columns);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(d.recNo(), whole.rowCount() > 0 ? 0 : -1);
        QCOMPARE(d.eof(), whole.rowCount() == 0);
        QVERIFY(reloaded.revision() >= heldRevision);
        QVERIFY(reloaded.revision() >= 0);
    }
}

// Inside a transaction of the caller's the server gives no snapshot of its
// own: the list is read whole, and the next reload too.
void tst_DeltaReload::reloadInsideTransactionReadsWhole()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(registrySql());
    m->ADOAvtomobil.open();
    m->ADOAvto.beginTrans();
    m->ADOAvtomobil.close();
    m->ADOAvtomobil.open();
    m->ADOAvto.rollbackTrans();
    QCOMPARE(m->ADOAvtomobil.recordCount(), 61);
    if (t.backend() == TestDb::Backend::Postgres)
        QCOMPARE(m->ADOAvtomobil.snapshot().revision(), -1);
    t.exec(insertCar("carA", "А000"));
    m->ADOAvtomobil.close();
    m->ADOAvtomobil.open();
    QCOMPARE(m->ADOAvtomobil.recordCount(), 62);
    QCOMPARE(m->ADOAvtomobil.fieldByName("Gosnomer").asString(), QString("А000"));
}

// The order the client merges by is the one the database gives: each row is
// after the one before it by the sort key the contract states for its view.
void tst_DeltaReload::everyViewIsOrderedByItsSortKey()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(registrySql());
    t.exec("INSERT INTO \"Model\" (\"NameMod\", \"GodMod\", \"ID_TK\") SELECT 'Аurus', '2018', max(\"ID_TK\") FROM \"TipK\"");
    t.exec("INSERT INTO \"Model\" (\"NameMod\", \"GodMod\", \"ID_TK\") SELECT 'Нива', '1990', max(\"ID_TK\") FROM \"TipK\"");
    // An address that sorts apart from the owner's name.
    t.exec("INSERT INTO \"Avtovladelec\" (\"ID_AV\", \"FIO\", \"Adres\", \"Telefon\", \"DataR\", \"DataVU\", \"KatVU\") "
           "VALUES ('av9', 'Яковлев', 'Аллея', '', '1990-01-01', '2010-01-01', 'B')");
    for (db::TableDataset* d : m->tableDatasets()) {
        const QString view = d->tableName();
        const QStringList key = t.scalar("SELECT sortkey FROM avto_delta WHERE \"view\" = '" + view + "'").split(',');
        QVERIFY2(key.size() >= 2, qPrintable(view));
        QCOMPARE(key.last(), d->fields().front()->fieldName());
        d->open();
        QVERIFY2(d->recordCount() > 1, qPrintable(view));
        for (int r = 1; r < d->recordCount(); ++r) {
            int order = 0;
            for (const QString& name : key) {
                const db::Field& f = d->fieldByName(name);
                const bool integral = f.fieldClass() == db::FieldClass::Integer || f.fieldClass() == db::FieldClass::AutoInc;
                order = integral ? (f.integerAt(r - 1) < f.integerAt(r) ? -1 : f.integerAt(r - 1) > f.integerAt(r))
                                 : f.stringAt(r - 1).compare(f.stringAt(r));
                if (order != 0)
                    break;
            }
            QVERIFY2(order < 0, qPrintable(QString("%1, rows %2 and %3").arg(view).arg(r - 1).arg(r)));
        }
    }
}

// Reload after reload the changes are laid over the rows laid over before,
// until they add up to a tenth of the list and it is read whole again.
void tst_DeltaReload::manyReloadsInARow()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    t.exec(registrySql());
    db::TableDataset& cars = m->ADOAvtomobil;
    const std::vector<db::ColumnSpec> columns = columnsOf(cars);
    cars.open();
    int mostParts = 0;
    bool readWholeAgain = false;
    for (int i = 0; i < 14; ++i) {
        QString change = insertCar(QString("new%1").arg(i), QString("Б1%1н").arg(i % 6 * 10 + 3));
        change += QString("; UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'Б1%1я' WHERE \"ID_AM\" = 'car%2'")
                      .arg(59 - i * 4)
                      .arg(130 + i % 30);
        if (i >= 2)
            change += QString("; DELETE FROM \"Avtomobil\" WHERE \"ID_AM\" = 'new%1'").arg(i - 2);
        t.exec(change);
        const int partsBefore = int(cars.snapshot().parts().size());
        cars.close();
        cars.open();
        const int parts = int(cars.snapshot().parts().size());
        mostParts = std::max(mostParts, parts);
        readWholeAgain = readWholeAgain || (partsBefore > 1 && parts == 1);
        const QString difference =
            firstDifference(cars.snapshot(), db::RowSet(db::ViewReader(m->ADOAvto.driver()).readView("VAvtomobil", columns)), columns);
        QVERIFY2(difference.isEmpty(), qPrintable(QString("reload %1: %2").arg(i).arg(difference)));
    }
    QVERIFY(mostParts > 2);
    QVERIFY(readWholeAgain);
}

void tst_DeltaReload::reloadAfterAnotherToolEqualsWholeRead_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("only");         // "sqlite" or "postgresql" where the case is one backend's
    QTest::addColumn<QString>("encoding");     // of a new server database
    QTest::addColumn<QStringList>("steps");    // each run by the backend's tool, then a reload
    QTest::addColumn<QString>("reads");        // per step: the reload reads only the (c)hanges or the (w)hole list

    const QString cars = "ADOAvtomobil", policies = "ADOStrahovka", makes = "ADOMarka";
    auto row = [](const char* name) { return &QTest::newRow(name); };
    *row("car's key changed") << cars << "" << ""
        << QStringList{"UPDATE \"Avtomobil\" SET \"ID_AM\" = 'car100x' WHERE \"ID_AM\" = 'car100'"} << "c";
    *row("car's key changed, sort key too") << cars << "" << ""
        << QStringList{"UPDATE \"Avtomobil\" SET \"ID_AM\" = 'car1', \"Gosnomer\" = 'Я1' WHERE \"ID_AM\" = 'car101'"}
        << "c";
    *row("car's key changed onto another's, replacing it") << cars << "sqlite" << ""
        << QStringList{"UPDATE OR REPLACE \"Avtomobil\" SET \"ID_AM\" = 'car101' WHERE \"ID_AM\" = 'car100'"} << "c";
    *row("car replaced by an insert") << cars << "sqlite" << ""
        << QStringList{"INSERT OR REPLACE INTO \"Avtomobil\" (\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", "
                       "\"ID_C\", \"ID_AV\") SELECT 'car102', '2020', '2021-02-03', 'Я9', min(\"ID_M\"), min(\"ID_C\"), "
                       "'av2' FROM \"Marka\", \"Cvet\""}
        << "c";
    *row("make's key changed") << makes << "sqlite" << ""
        << QStringList{"UPDATE \"Marka\" SET \"ID_M\" = 900 WHERE \"NameM\" = 'Редкая'"} << "w";
    *row("make's key changed, its cars orphaned") << cars << "sqlite" << ""
        << QStringList{"UPDATE \"Marka\" SET \"ID_M\" = 900 WHERE \"NameM\" = 'Редкая'"} << "c";
    *row("owner's key changed, its cars orphaned") << cars << "sqlite" << ""
        << QStringList{"UPDATE \"Avtovladelec\" SET \"ID_AV\" = 'av9' WHERE \"ID_AV\" = 'av1'"} << "w";
    *row("make deleted under its cars") << cars << "sqlite" << ""
        << QStringList{"DELETE FROM \"Marka\" WHERE \"NameM\" = 'Редкая'"} << "c";
    *row("owner deleted under his cars") << cars << "sqlite" << ""
        << QStringList{"DELETE FROM \"Avtovladelec\" WHERE \"ID_AV\" = 'av2'"} << "w";
    *row("car deleted under its policy") << policies << "sqlite" << ""
        << QStringList{"DELETE FROM \"Avtomobil\" WHERE \"ID_AM\" = 'car112'"} << "c";
    *row("company deleted under its policy") << policies << "sqlite" << ""
        << QStringList{"DELETE FROM \"StrahovayaK\" WHERE \"NameSK\" = 'Первая'"} << "c";
    *row("car pointed at no make") << cars << "sqlite" << ""
        << QStringList{"UPDATE \"Avtomobil\" SET \"ID_M\" = 999 WHERE \"ID_AM\" = 'car130'"} << "c";
    *row("make deleted and made again") << cars << "sqlite" << ""
        << QStringList{"DELETE FROM \"Marka\" WHERE \"NameM\" = 'Редкая'\n"
                       "INSERT INTO \"Marka\" (\"ID_M\", \"NameM\", \"ID_MOD\") SELECT 1000, 'Новая', min(\"ID_MOD\") FROM \"Model\"\n"
                       "UPDATE \"Avtomobil\" SET \"ID_M\" = 1000 WHERE \"ID_AM\" = 'car100'"}
        << "c";
    *row("truncate") << cars << "postgresql" << ""
        << QStringList{"TRUNCATE \"StrahovoyS\", \"Strahovka\", \"Avtomobil\"\n" + insertCar("carT", "Т1")} << "w";
    *row("truncate cascade") << policies << "postgresql" << ""
        << QStringList{"TRUNCATE \"Avtomobil\" CASCADE\n" + insertCar("car110", "Т1")
                       + "\nINSERT INTO \"Strahovka\" (\"ID_S\", \"ID_SK\", \"DataS\", \"ID_AM\") "
                         "SELECT 'p1', min(\"ID_SK\"), '2020-01-01', 'car110' FROM \"StrahovayaK\""}
        << "w";
    *row("restored from an earlier backup") << cars << "sqlite" << ""
        << QStringList{".backup %1\nUPDATE \"Avtomobil\" SET \"Gosnomer\" = 'Я000' WHERE \"ID_AM\" = 'car105'",
                       ".restore %1\nUPDATE \"Avtomobil\" SET \"God\" = '1991' WHERE \"ID_AM\" = 'car106'\n"
                       "UPDATE \"Avtomobil\" SET \"God\" = '1992' WHERE \"ID_AM\" = 'car107'\n"
                       "UPDATE \"Avtomobil\" SET \"God\" = '1993' WHERE \"ID_AM\" = 'car108'"}
        << "cw";
    *row("counter set back") << cars << "" << ""
        << QStringList{"UPDATE avto_revision SET rev = rev - 1\n"
                       "UPDATE \"Avtomobil\" SET \"God\" = '1980' WHERE \"ID_AM\" = 'car120'"}
        << "w";
    *row("server encoding not UTF-8") << cars << "postgresql" << "WIN1251"
        << QStringList{insertCar("carё", "ё1") + ";" + insertCar("carЯ", "Я1")} << "w";
    *row("file in UTF-16") << cars << "sqlite" << "UTF-16le" << QStringList{insertCar("carZ", "Z1")} << "w";
    *row("rev written by hand") << cars << "" << ""
        << QStringList{"UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'Я002', rev = 0 WHERE \"ID_AM\" = 'car107'"} << "c";
    *row("rev written by hand, the counter's value")
        << cars << "" << ""
        << QStringList{"UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'Я003', rev = (SELECT rev FROM avto_revision) "
                       "WHERE \"ID_AM\" = 'car108'"}
        << "c";
    *row("rev written by hand, recursive triggers") << cars << "sqlite" << ""
        << QStringList{"PRAGMA recursive_triggers = ON; UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'Я004', rev = 0 "
                       "WHERE \"ID_AM\" = 'car109'"}
        << "c";
    *row("date past year 9999") << policies << "" << ""
        << QStringList{"UPDATE \"Strahovka\" SET \"DataS\" = '10000-01-01' WHERE \"ID_S\" = 'p115'",
                       "UPDATE \"Strahovka\" SET \"DataS\" = '2013-05-12' WHERE \"ID_S\" = 'p116'"}
        << "cc";
    *row("dates before our era and infinite") << policies << "" << ""
        << QStringList{"UPDATE \"Strahovka\" SET \"DataS\" = '0044-03-15 BC' WHERE \"ID_S\" = 'p117'",
                       "UPDATE \"Strahovka\" SET \"DataS\" = '0045-03-16 BC' WHERE \"ID_S\" = 'p118'",
                       "UPDATE \"Strahovka\" SET \"DataS\" = 'infinity' WHERE \"ID_S\" = 'p119'",
                       "UPDATE \"Strahovka\" SET \"DataS\" = '-infinity' WHERE \"ID_S\" = 'p120'",
                       "UPDATE \"Strahovka\" SET \"DataS\" = '0044-03-14 BC' WHERE \"ID_S\" = 'p121'",
                       "UPDATE \"Strahovka\" SET \"DataS\" = '0001-01-01' WHERE \"ID_S\" = 'p122'"}
        << "ccwccw";
}

// Whatever another tool does to the registry, the next reload shows what a
// fresh start would: it follows the change, or reads the list whole.
void tst_DeltaReload::reloadAfterAnotherToolEqualsWholeRead()
{
    QFETCH(QString, dataset);
    QFETCH(QString, only);
    QFETCH(QString, encoding);
    QFETCH(QStringList, steps);
    QFETCH(QString, reads);
    QCOMPARE(reads.size(), steps.size());
    const TestDb::Backend backend = TestDb::currentBackend();
    if (!only.isEmpty() && only != (backend == TestDb::Backend::Sqlite ? "sqlite" : "postgresql"))
        QSKIP("a case of the other backend");

    TestDb t(backend, encoding.isEmpty() ? "UTF8" : encoding.toLatin1());
    TestModule m(t, Datasets::Closed);
    t.exec(registrySql());
    QTemporaryDir spare;
    auto& d = static_cast<db::TableDataset&>(*m->dataset(dataset));
    const QByteArray view = d.tableName().toLatin1();
    const std::vector<db::ColumnSpec> columns = columnsOf(d);
    db::ViewReader reader(m->ADOAvto.driver());
    d.open();
    for (int i = 0; i < steps.size(); ++i) {
        runElsewhere(t, QString(steps[i]).arg(spare.filePath("backup.sqlite")));
        const db::RowSet& held = d.snapshot();
        const db::ViewChanges probe = reader.readViewSince(view, columns, held.revision(),
                                                           held.rowCount() / 10 - held.overlaidRows(), held.identity());
        QCOMPARE(probe.whole ? 'w' : 'c', reads[i].toLatin1());
        d.setActive(false);
        d.setActive(true);
        const db::RowSet whole(reader.readView(view, columns));
        const QString difference = firstDifference(d.snapshot(), whole, columns);
        QVERIFY2(difference.isEmpty(), qPrintable(QString("step %1: %2").arg(i).arg(difference)));
    }
}

// On the server writers do not wait for each other to take a revision: one
// that began earlier may commit after a later one that a reload has seen
// already. Its change must come with a later reload all the same.
void tst_DeltaReload::changeCommittedAfterALaterOneIsRead()
{
    if (TestDb::currentBackend() != TestDb::Backend::Postgres)
        QSKIP("the embedded database has one writer at a time");
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t, Datasets::Closed);
    t.exec(registrySql());
    db::TableDataset& cars = m->ADOAvtomobil;
    const std::vector<db::ColumnSpec> columns = columnsOf(cars);
    cars.open();
    auto equalsWholeRead = [&](const char* when) {
        cars.close();
        cars.open();
        const QString difference =
            firstDifference(cars.snapshot(), db::RowSet(db::ViewReader(m->ADOAvto.driver()).readView("VAvtomobil", columns)), columns);
        QVERIFY2(difference.isEmpty(), qPrintable(QString("%1: %2").arg(when, difference)));
        QVERIFY2(cars.snapshot().parts().size() > 1, when);   // read as changes, not whole
    };

    OtherSession earlier(t.settings().conninfo);
    QVERIFY(earlier.connected());
    QVERIFY(!earlier.run("BEGIN"));
    QVERIFY(!earlier.run("UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'А001' WHERE \"ID_AM\" = 'car150'"));
    t.exec("UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'Я999' WHERE \"ID_AM\" = 'car120'");
    equalsWholeRead("the later change committed");
    QVERIFY(!earlier.run("COMMIT"));
    equalsWholeRead("the earlier change committed after it");
    QCOMPARE(cars.fieldByName("Gosnomer").asString(), QString("А001"));
}

void tst_DeltaReload::idleTransactionHoldsNoReloadBack_data()
{
    QTest::addColumn<QString>("role");      // of the idle session's login; empty: the owner
    QTest::addColumn<QString>("opening");   // what it does after BEGIN, then waits
    QTest::addColumn<QString>("ending");
    const QString xid = "SELECT pg_current_xact_id()";
    const QString change = "UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'А001' WHERE \"ID_AM\" = 'car150'";
    QTest::newRow("reader holding a transaction id") << "avto_reader" << xid << "COMMIT";
    QTest::newRow("clerk holding a transaction id") << "avto_clerk" << xid << "ROLLBACK";
    QTest::newRow("owner's change committed later") << "" << change << "COMMIT";
    QTest::newRow("owner's change rolled back") << "" << change << "ROLLBACK";
}

// A session left idle in a transaction that holds a transaction id (a
// forgotten BEGIN in psql): one that cannot write the registry holds no
// reader back; one that could is asked about by its revision, so that
// change after change each reload reads the row that changed and no more,
// and once it ends, what it did or nothing.
void tst_DeltaReload::idleTransactionHoldsNoReloadBack()
{
    QFETCH(QString, role);
    QFETCH(QString, opening);
    QFETCH(QString, ending);
    if (TestDb::currentBackend() != TestDb::Backend::Postgres)
        QSKIP("the embedded database has one writer at a time");
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t, Datasets::Closed);
    t.exec(registrySql());
    // Enough cars that fifteen changes laid over the list stay below a tenth of it.
    t.exec("INSERT INTO \"Avtomobil\" (\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", \"ID_C\", \"ID_AV\") "
           "SELECT 'more' || g, '2015', '2016-01-01', 'М' || g, min(\"ID_M\"), min(\"ID_C\"), 'av1' "
           "FROM generate_series(1000, 1199) AS g, \"Marka\", \"Cvet\" GROUP BY g");
    TestLogins logins;
    OtherSession idle(role.isEmpty() ? t.settings().conninfo : logins.conninfo(t, logins.make(role)));
    QVERIFY(idle.connected());
    QVERIFY(!idle.run("BEGIN"));
    QVERIFY(!idle.run(opening.toUtf8()));

    db::TableDataset& cars = m->ADOAvtomobil;
    const std::vector<db::ColumnSpec> columns = columnsOf(cars);
    db::ViewReader reader(m->ADOAvto.driver());
    cars.open();
    // What the next reload reads, then the reload, equal to a whole read.
    auto reload = [&](const QString& when, int changed) {
        const db::RowSet& held = cars.snapshot();
        const db::ViewChanges probe =
            reader.readViewSince("VAvtomobil", columns, held.revision(), held.rowCount() / 10 - held.overlaidRows(),
                                 held.identity(), true, held.unseen());
        QVERIFY2(!probe.whole, qPrintable(when));
        QCOMPARE(probe.rows.rowCount() + int(probe.deletedKeys.size()), changed);
        cars.close();
        cars.open();
        QVERIFY2(cars.snapshot().parts().size() > 1, qPrintable(when));
        const QString difference = firstDifference(cars.snapshot(), db::RowSet(reader.readView("VAvtomobil", columns)), columns);
        QVERIFY2(difference.isEmpty(), qPrintable(when + ": " + difference));
    };
    for (int i = 0; i < 15; ++i) {
        t.exec(QString("UPDATE \"Avtomobil\" SET \"God\" = '19%1' WHERE \"ID_AM\" = 'car1%1'").arg(10 + i));
        reload(QString("change %1").arg(i), 1);
        if (QTest::currentTestFailed())
            return;
    }
    // A transaction that cannot write the registry is none of a reader's
    // concern: it holds the revision no more back than the reader's own read.
    const db::RowSet& held = cars.snapshot();
    QCOMPARE(held.unseen().running.empty(), role == "avto_reader");
    if (role == "avto_reader")
        QCOMPARE(held.revision(), held.unseen().above);
    QVERIFY(!idle.run(ending.toUtf8()));
    const bool wrote = opening.startsWith("UPDATE") && ending == "COMMIT";
    reload("the idle transaction ended", wrote ? 1 : 0);
    const QString plate = t.scalar("SELECT \"Gosnomer\" FROM \"Avtomobil\" WHERE \"ID_AM\" = 'car150'");
    QCOMPARE(plate, QString(wrote ? "А001" : "Б150"));
}

QTEST_GUILESS_MAIN(tst_DeltaReload)
#include "tst_deltareload.moc"
