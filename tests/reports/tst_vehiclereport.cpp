/*
 * Prints the vehicle report through its dialog and compares the resulting workbook cell by cell,
 * then checks that a database failure leaves no file. makeCars fills a fresh database, the form
 * runs the report, and ReportCapture holds what was written, opened or reported. Both the sheet
 * read back and the expected rows are turned into lines of the same shape, so one list comparison
 * covers position, text, type and style.
 */
#include "dberror.h"
#include "officereader.h"
#include "reportfixture.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "tform7.h"
#include "dblookupcombobox.h"

#include <QPushButton>
#include <QJsonArray>
#include <QtTest>

namespace {

// The first row of every expected sheet, and the whole sheet when there are no policies to list.
const QStringList header = {"ФИО", "Марка", "Цвет", "Год", "Страховая компания"};

// Three cars: one with three policies, one with none, and one whose policy
// must not show up in the others' reports.
QMap<QString, QString> makeCars(RegistryBuilder& r)
{
    const qint64 white = r.colour("Белый"), black = r.colour("Чёрный");
    const qint64 lada = r.make("Лада"), volga = r.make("Волга");
    const QString ivanov = r.owner("Иванов И. И.", "10.01.2013");
    const QString petrov = r.owner("Петров П. П.", "15.02.2013");
    QMap<QString, QString> cars;
    // The map leads from the plate to the key that the lookup is set by.
    cars["А123ВС"] = r.car("А123ВС", "2012", lada, white, ivanov);
    cars["В456ОР"] = r.car("В456ОР", "2008", volga, black, petrov);
    cars["Е789КХ"] = r.car("Е789КХ", "1999", volga, white, petrov);
    r.policy(cars["А123ВС"], r.company("Росгосстрах"), "01.02.2014");
    r.policy(cars["А123ВС"], r.company("Ингосстрах"), "01.02.2015");
    // One company insures two cars, so a report that picked policies by company instead of by car
    // would show a row too many.
    const qint64 sogaz = r.company("Согаз");
    r.policy(cars["А123ВС"], sogaz, "01.02.2016");
    r.policy(cars["Е789КХ"], sogaz, "01.03.2016");
    r.refresh();
    return cars;
}

// Each cell as "A1 text type styled", to compare whole sheets at a glance.
QStringList cellLines(const QJsonObject& book)
{
    QStringList lines;
    for (const QJsonValue& v : book["cells"].toArray()) {
        const QJsonObject c = v.toObject();
        // The four-argument arg() replaces all places in one pass, so a percent sign and digit
        // inside a cell's text is not taken for a place.
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(c["ref"].toString(), c["value"].toString(), c["type"].toString(),
                          c["styled"].toBool() ? "styled" : "plain");
    }
    return lines;
}

QStringList expectedLines(const QList<QStringList>& rows)
{
    QStringList lines;
    // Rows and columns count from 0 and references from A1: r = 1, c = 2 in the three-policy sheet
    // gives "C2 Белый s plain". The year is expected with the same type as the text. One letter
    // per column is enough up to 26 columns.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            lines << QStringLiteral("%1%2 %3 s plain").arg(QChar(u'A' + c)).arg(r + 1).arg(rows[r][c]);
    return lines;
}

} // namespace

class TstVehicleReport : public QObject {
    Q_OBJECT
private slots:
    // Repeats every test of the class for each database backend listed there.
    void initTestCase_data() { TestDb::backendData(); }

    void contents_data()
    {
        QTest::addColumn<QString>("gosnomer");
        QTest::addColumn<QList<QStringList>>("rows");
        // Unlike a missing owner in the owner report, a missing car is no error: the sheet is
        // written with its header alone.
        QTest::newRow("no car chosen") << QString() << QList<QStringList>{header};
        QTest::newRow("car without policies") << "В456ОР" << QList<QStringList>{header};
        // The owner, make, colour and year repeat on each line, and the policies stand in the
        // order makeCars adds them.
        QTest::newRow("three policies")
            << "А123ВС"
            << QList<QStringList>{header,
                                  {"Иванов И. И.", "Лада", "Белый", "2012", "Росгосстрах"},
                                  {"Иванов И. И.", "Лада", "Белый", "2012", "Ингосстрах"},
                                  {"Иванов И. И.", "Лада", "Белый", "2012", "Согаз"}};
    }

    void contents()
    {
        QFETCH(QString, gosnomer);
        QFETCH(QList<QStringList>, rows);
        TestDb db(TestDb::currentBackend());
        TestModule module(db);
        RegistryBuilder registry(*module, db);
        const auto cars = makeCars(registry);
        ReportCapture capture;

        TForm7 form;
        form.setUp(TForm7::Report::Vehicle);
        form.show();
        if (!gosnomer.isEmpty()) {
            form.DBLookupComboBox1->setKeyValue(cars[gosnomer]);
            // Shows that the key was resolved to its car before the report runs; otherwise a
            // header-only sheet could have a wrong choice as its cause.
            QCOMPARE(form.DBLookupComboBox1->text(), gosnomer);
        }
        form.Button1Click();

        QCOMPARE(capture.files().size(), 1);
        QCOMPARE(capture.opened, QStringList{capture.folder() + "/" + capture.files().first()});
        QVERIFY(capture.opened.first().endsWith(".xlsx"));
        QVERIFY(!module->SP_Otchet1.active());
        const QJsonObject book = officereader::readWorkbook(capture.opened.first());
        QCOMPARE(book["sheets"].toArray(), QJsonArray{"Sheet1"});
        // No column widths are stored in the sheet.
        QCOMPARE(book["widths"].toArray(), QJsonArray());
        QCOMPARE(cellLines(book), expectedLines(rows));
    }

    // The rows are read before any file is made: a failing procedure leaves
    // nothing behind and opens nothing.
    void failingProcedureWritesNothing()
    {
        TestDb db(TestDb::currentBackend());
        TestModule module(db);
        RegistryBuilder registry(*module, db);
        const auto cars = makeCars(registry);
        // Removed only after the cars are in place, so the report is what fails. SQLite keeps its
        // procedures as rows of a table; elsewhere it is a real function, whose name needs the
        // quotes to keep its capital letter.
        db.exec(db.backend() == TestDb::Backend::Sqlite
                    ? "DELETE FROM avto_procedure WHERE name = 'Otchet1'"
                    : "DROP FUNCTION \"Otchet1\"");
        ReportCapture capture;

        TForm7 form;
        form.setUp(TForm7::Report::Vehicle);
        form.DBLookupComboBox1->setKeyValue(cars["А123ВС"]);
        form.Button1->click();
        QCOMPARE(capture.errors.size(), 1);
        QCOMPARE(capture.files(), QStringList());
        QCOMPARE(capture.opened, QStringList());
    }
};

QTEST_MAIN(TstVehicleReport)
#include "tst_vehiclereport.moc"
