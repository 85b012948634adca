/*
 * Prints the owner report through its dialog and checks the written .docx paragraph by paragraph,
 * and checks that a missing choice ends in an error with no file. Each test builds its own
 * database, module and owners, then a ReportCapture that records errors, files and opened paths,
 * and only then the form. The captured file is read back through officereader, so the expectations
 * are about its contents, not about how it was produced.
 */
#include "dateformat.h"
#include "dberror.h"
#include "dblookupcombobox.h"
#include "officereader.h"
#include "reportfixture.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "tform7.h"

#include <QPushButton>
#include <QJsonArray>
#include <QtTest>

namespace {

// Owners by their names: three with cars registered on different days, one
// with an empty make, one without a car, and one whose name needs escaping.
QMap<QString, QString> makeOwners(RegistryBuilder& r)
{
    const qint64 white = r.colour("Белый"), black = r.colour("Чёрный"), blue = r.colour("Синий");
    const qint64 lada = r.make("Лада"), volga = r.make("Волга"), nameless = r.make("");
    QMap<QString, QString> owners;
    owners["ivanov"] = r.owner("Иванов И. И.", "10.01.2013");
    owners["petrov"] = r.owner("Петров П. П.", "15.02.2013");
    owners["sidorov"] = r.owner("Сидоров С. С.", "01.06.2014");
    // The owner without a car: a period covering only 01.03.2015 holds no row for the report.
    owners["kuznetsov"] = r.owner("Кузнецов К. К.", "01.03.2015");
    // The second hex escape ends at the space after it, so that space belongs to the name. With
    // the two control characters dropped, the quote is followed by one space and then the car, as
    // the expected paragraph has it.
    owners["odd"] = r.owner(QString::fromUtf8("A&B <Ц> \"к\"\x01\x1f 🚗"), "05.05.2016");
    r.car("А123ВС", "2012", lada, white, owners["ivanov"]);
    r.car("В456ОР", "2008", volga, black, owners["petrov"]);
    r.car("К321МН", "2010", nameless, blue, owners["sidorov"]);
    r.car("Е789КХ", "1999", lada, blue, owners["odd"]);
    r.refresh();
    return owners;
}

} // namespace

class TstOwnerReport : public QObject {
    Q_OBJECT
private slots:
    // Global data: Qt Test runs every test function once per row given here, multiplied by the
    // function's own rows. The tests pick the row up through TestDb::currentBackend().
    void initTestCase_data() { TestDb::backendData(); }

    void paragraphs_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("expected");
        // The frame of every report is the start line, a blank, the end line, a blank, then the
        // rows and a closing blank. With no rows, 4 + 0 + 1 gives these five paragraphs.
        QTest::newRow("no rows") << "kuznetsov" << "kuznetsov"
                                 << QStringList{"От 01.03.2015", "", "До 01.03.2015", "", ""};
        // Both end days belong to the period: the first row is dated 10.01.2013 and the last
        // 15.02.2013. The owners of 2014 and later stay out.
        QTest::newRow("two rows") << "ivanov" << "petrov"
                                  << QStringList{"От 10.01.2013", "", "До 15.02.2013", "",
                                                 "Иванов И. И.   Лада   Белый   2012   10.01.2013",
                                                 "Петров П. П.   Волга   Чёрный   2008   15.02.2013", ""};
        // Fields are joined by three spaces, and an empty one is not left out, so the missing make
        // shows as six spaces in a row.
        QTest::newRow("empty make") << "sidorov" << "sidorov"
                                    << QStringList{"От 01.06.2014", "", "До 01.06.2014", "",
                                                   "Сидоров С. С.      Синий   2010   01.06.2014", ""};
        // Markup characters stay text; control characters cannot be carried and go.
        QTest::newRow("text that needs escaping")
            << "odd" << "odd"
            << QStringList{"От 05.05.2016", "", "До 05.05.2016", "",
                           "A&B <Ц> \"к\" 🚗   Лада   Синий   1999   05.05.2016", ""};
    }

    void paragraphs()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, expected);
        TestDb db(TestDb::currentBackend());
        TestModule module(db);
        RegistryBuilder registry(*module, db);
        const auto owners = makeOwners(registry);
        ReportCapture capture;

        TForm7 form;
        form.setUp(TForm7::Report::Owner);
        form.show();
        // The lists are set by the owners' keys, while the report prints the dates those owners
        // were registered on.
        form.DBLookupComboBox1->setKeyValue(owners[from]);
        form.DBLookupComboBox2->setKeyValue(owners[to]);
        form.Button1Click();

        QCOMPARE(capture.files().size(), 1);
        QCOMPARE(capture.opened, QStringList{capture.folder() + "/" + capture.files().first()});
        QVERIFY(capture.opened.first().endsWith(".docx"));
        // The report has to close the procedure's dataset once it has the rows.
        QVERIFY(!module->SP_Otchet2.active());
        const QJsonObject doc = officereader::readDocument(capture.opened.first());
        // JSON arrays compare in order, so this fixes both the set of parts and their sequence.
        QCOMPARE(doc["parts"].toArray(),
                 (QJsonArray{"[Content_Types].xml", "_rels/.rels", "word/document.xml"}));
        QVERIFY(doc["intact"].toBool());
        QCOMPARE(doc["tables"].toInt(), 0);
        QCOMPARE(doc["paragraphs"].toVariant().toStringList(), expected);
        for (const QJsonValue& formatted : doc["formatted"].toArray())
            QVERIFY(!formatted.toBool());
    }

    // A list with nothing chosen has the empty text, which is no date; the
    // report stops before any file is made.
    void nothingChosen_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("neither list") << QString() << QString();
        QTest::newRow("only the start") << "ivanov" << QString();
        QTest::newRow("only the end") << QString() << "petrov";
    }

    void nothingChosen()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        TestDb db(TestDb::currentBackend());
        TestModule module(db);
        RegistryBuilder registry(*module, db);
        const auto owners = makeOwners(registry);
        ReportCapture capture;

        TForm7 form;
        form.setUp(TForm7::Report::Owner);
        // A null name in the row means that the list is left untouched, which differs from setting
        // an empty key.
        if (!from.isEmpty())
            form.DBLookupComboBox1->setKeyValue(owners[from]);
        if (!to.isEmpty())
            form.DBLookupComboBox2->setKeyValue(owners[to]);
        form.Button1->click();
        // One message even when both lists are empty: the first failing date ends the report.
        QCOMPARE(capture.errors, QStringList{"'' is not a valid date"});
        QCOMPARE(capture.files(), QStringList());
        QCOMPARE(capture.opened, QStringList());
    }
};

QTEST_MAIN(TstOwnerReport)
#include "tst_ownerreport.moc"
