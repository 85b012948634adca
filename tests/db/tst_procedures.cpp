// The write procedures and the row-returning ones, through the data module's
// procedure objects, on each backend.
#include "dberror.h"
#include "tdatamodule2.h"
#include "registry.h"
#include "testdb.h"
#include "testmodule.h"

#include <QTest>

namespace {

// Plain text replacement, so a key name that begins another key name would also be replaced inside
// the longer one. The value goes in without quotes: with a colour key of 3, `= $colour` becomes `=
// 3`, while a text key would need quotes written in the SQL.
QString expand(QString text, const Registry& r)
{
    for (auto it = r.keys.begin(); it != r.keys.end(); ++it)
        text.replace("$" + it.key(), it.value().toString());
    return text;
}

} // namespace

class tst_Procedures : public QObject {
    Q_OBJECT
private slots:
    // These rows are global data: Qt Test runs every test function once per backend, and writes()
    // once per pair of backend and own row.
    void initTestCase_data() { TestDb::backendData(); }
    void writes_data();
    void writes();
    void databaseMakesKeys();
    void reports();
};

// Each row is one call on a fresh registry. Refused rows carry a check as well, which shows that
// the refused call changed nothing.
void tst_Procedures::writes_data()
{
    QTest::addColumn<QString>("proc");
    QTest::addColumn<Args>("args");   // a text value "$name" stands for a key of the registry
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("check");   // SQL giving one value after the call
    QTest::addColumn<QString>("expected");

    // One letter more than the 50 accepted below. The letter takes two bytes in UTF-8, so the two
    // rows together show that the size counts characters, not bytes.
    const QString longName(51, QChar(u'я'));
    QTest::newRow("insert with the empty integer key")
        << "SPInsEdit_Cvet" << Args{{"@ID_C", 0}, {"@NameC", "Охра"}} << false
        << "SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'Охра'" << "1";
    QTest::newRow("text of exactly its size")
        << "SPInsEdit_Cvet" << Args{{"@ID_C", 0}, {"@NameC", QString(50, QChar(u'я'))}} << false
        << "SELECT count(*) FROM \"Cvet\" WHERE length(\"NameC\") = 50" << "1";
    QTest::newRow("change")
        << "SPInsEdit_Cvet" << Args{{"@ID_C", "$colour"}, {"@NameC", "Лазурь"}} << false
        << "SELECT \"NameC\" FROM \"Cvet\" WHERE \"ID_C\" = $colour" << "Лазурь";
    // The date goes in as day.month.year and must be stored as 1 February, not 2 January. The
    // check needs no WHERE because the registry holds a single car.
    QTest::newRow("change of a car with every parameter")
        << "SPInsEdit_Avtomobil"
        << Args{{"@ID_AM", "$car"}, {"@God", "2011"}, {"@DataAM", "01.02.2011"}, {"@Gosnomer", "Х777ХХ"},
                {"@FK_M", "$make"}, {"@FK_C", "$colour"}, {"@FK_AV", "$owner"}}
        << false << "SELECT \"God\" || \"Gosnomer\" || CAST(\"DataAM\" AS TEXT) FROM \"Avtomobil\"" << "2011Х777ХХ2011-02-01";
    QTest::newRow("delete")
        << "SPDel_StrahovoyS" << Args{{"@ID_SS", "$case"}} << false
        << "SELECT count(*) FROM \"StrahovoyS\"" << "0";
    QTest::newRow("delete of a referenced row refused")
        << "SPDel_Cvet" << Args{{"@ID_C", "$colour"}} << true
        << "SELECT count(*) FROM \"Cvet\" WHERE \"ID_C\" = $colour" << "1";
    QTest::newRow("delete of a policy with cases refused")
        << "SPDel_Strahovka" << Args{{"@ID_S", "$policy"}} << true
        << "SELECT count(*) FROM \"Strahovka\"" << "1";
    // The check matches the beginning of the name, so a value cut to 50 letters and stored would
    // be found too.
    QTest::newRow("overlong text refused")
        << "SPInsEdit_Cvet" << Args{{"@ID_C", 0}, {"@NameC", longName}} << true
        << "SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" LIKE 'яяя%'" << "0";
    // The plate has 18 characters, 16 of them up to the X. SQL assignment to a varchar may drop
    // excess blanks without an error, so this case needs a test apart from the overlong text.
    QTest::newRow("trailing blanks beyond the size refused, not cut")
        << "SPInsEdit_Avtomobil"
        << Args{{"@ID_AM", "$car"}, {"@God", "2012"}, {"@DataAM", "15.05.2013"}, {"@Gosnomer", "А123ВС         X  "},
                {"@FK_M", "$make"}, {"@FK_C", "$colour"}, {"@FK_AV", "$owner"}}
        << true << "SELECT \"Gosnomer\" FROM \"Avtomobil\"" << "А123ВС";
    // A nonzero key asks for a change. One that matches no row must raise an error, neither
    // passing as a change of nothing nor inserting a row.
    QTest::newRow("change of an unknown key refused")
        << "SPInsEdit_StrahovayaK" << Args{{"@ID_SK", 999999}, {"@NameSK", "Нет"}} << true
        << "SELECT count(*) FROM \"StrahovayaK\"" << "1";
    QTest::newRow("change of an unknown text key refused")
        << "SPInsEdit_Avtovladelec"
        << Args{{"@ID_AV", "нет-такого"}, {"@FIO", "Сидоров"}, {"@Adres", "-"}, {"@Telefon", "-"},
                {"@DataR", "10.01.2013"}, {"@DataVU", "10.01.2013"}, {"@KatVU", "B"}}
        << true << "SELECT count(*) FROM \"Avtovladelec\"" << "1";
    QTest::newRow("delete of an unknown key refused")
        << "SPDel_Avtomobil" << Args{{"@ID_AM", "нет-такого"}} << true
        << "SELECT count(*) FROM \"Avtomobil\"" << "1";
    // No argument is given, so the call runs with the value the procedure object already holds for
    // its key.
    QTest::newRow("delete with the stored Null key refused")
        << "SPDel_TipK" << Args{} << true << "SELECT count(*) FROM \"TipK\" WHERE \"NameTK\" = 'Купе'" << "1";
    QTest::newRow("a missing referenced row leaves nothing behind")
        << "SPInsEdit_Marka" << Args{{"@ID_M", 0}, {"@NameM", "Призрак"}, {"@FK_MOD", 999999}} << true
        << "SELECT count(*) FROM \"Marka\"" << "1";
}

void tst_Procedures::writes()
{
    QFETCH(QString, proc);
    QFETCH(Args, args);
    QFETCH(bool, refused);
    QFETCH(QString, check);
    QFETCH(QString, expected);

    // A new database and module for each row keep one call's changes out of the next. The module
    // is declared second and so is destroyed first, while its database still exists.
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    const Registry r = makeRegistry(*m, t);
    Args bound;
    for (const auto& a : args) {
        const QString text = a.second.toString();
        // "$colour" is looked up as "colour" and keeps the key's own type; other values, such as
        // the integer 0, pass unchanged. A misspelled name gives an empty value here, not an
        // error.
        bound.append({a.first, text.startsWith('$') ? r.keys.value(text.mid(1)) : a.second});
    }
    bool failed = false;
    try {
        callProc(*m, proc.toLatin1().constData(), bound);
    } catch (const db::DbError& e) {
        failed = true;
        // Fails here with the database's own message, which the comparison below could not show.
        if (!refused)
            QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(failed, refused);
    // Holds after a refusal too: a transaction left open would take in whatever the connection
    // runs next.
    QVERIFY(!m->ADOAvto.inTransaction());
    QCOMPARE(t.scalar(expand(check, r)), expected);
}

// Identical data is sent twice with an empty key. Two distinct keys prove that the second call
// inserted a row of its own and did not change the first.
void tst_Procedures::databaseMakesKeys()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    makeRegistry(*m, t);
    const Args owner{{"@ID_AV", ""}, {"@FIO", "Петров"}, {"@Adres", "-"}, {"@Telefon", "-"},
                     {"@DataR", "10.01.2013"}, {"@DataVU", "10.01.2013"}, {"@KatVU", "B"}};
    callProc(*m, "SPInsEdit_Avtovladelec", owner);
    callProc(*m, "SPInsEdit_Avtovladelec", owner);
    QCOMPARE(t.scalar("SELECT count(DISTINCT \"ID_AV\") FROM \"Avtovladelec\" WHERE \"FIO\" = 'Петров'"), QString("2"));
    const QString key = t.scalar("SELECT min(\"ID_AV\") FROM \"Avtovladelec\" WHERE \"FIO\" = 'Петров'");
    // The form of a random (version 4) UUID in lower case: the third group starts with 4, the
    // fourth with 8, 9, a or b. Both backends must produce it.
    QVERIFY2(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                 .match(key).hasMatch(), qPrintable(key));
    callProc(*m, "SPInsEdit_TipSS", {{"@ID_TSS", 0}, {"@NameTSS", "Град"}});
    callProc(*m, "SPInsEdit_TipSS", {{"@ID_TSS", 0}, {"@NameTSS", "Град"}});
    QCOMPARE(t.scalar("SELECT count(DISTINCT \"ID_TSS\") FROM \"TipSS\" WHERE \"NameTSS\" = 'Град'"), QString("2"));
}

void tst_Procedures::reports()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    const Registry r = makeRegistry(*m, t);

    // Gives one string per row, the fields joined by "|" in their order. Closing before opening
    // makes the procedure run again with the parameters just set.
    auto rows = [](db::StoredProc& p) {
        QStringList out;
        p.setActive(false);
        p.setActive(true);
        for (p.first(); !p.eof(); p.next()) {
            QStringList cells;
            for (const auto& f : p.fields())
                cells << f->asString();
            out << cells.join('|');
        }
        p.setActive(false);
        return out;
    };

    m->SP_Otchet1.paramByName("@Param1").setValue(r.keys["car"]);
    QCOMPARE(rows(m->SP_Otchet1), QStringList{"Иванов И. И.|Лада|Оранжевый|2012|Надёжная"});
    // A null key must give an empty report, neither an error nor the rows of every car.
    m->SP_Otchet1.paramByName("@Param1").setValue(QVariant());
    QCOMPARE(rows(m->SP_Otchet1), QStringList{});

    // Both bounds belong to the period.
    m->SP_Otchet2.paramByName("@DataB").setValue("10.01.2013");
    m->SP_Otchet2.paramByName("@DataE").setValue("10.01.2013");
    QCOMPARE(rows(m->SP_Otchet2), QStringList{"Иванов И. И.|Лада|Оранжевый|2012|10.01.2013"});
    // The period now starts one day after the policy's date, so the row found above drops out.
    m->SP_Otchet2.paramByName("@DataB").setValue("11.01.2013");
    m->SP_Otchet2.paramByName("@DataE").setValue("31.12.2013");
    QCOMPARE(rows(m->SP_Otchet2), QStringList{});

    // The type's name is read from the database, so the expected row below follows whatever the
    // registry chose.
    const QString type = t.scalar(QString("SELECT \"NameTSS\" FROM \"TipSS\" WHERE \"ID_TSS\" = %1").arg(r.keys["tipss"].toString()));
    m->VSPStrahS.paramByName("@FK_S").setValue(r.keys["policy"]);
    QCOMPARE(rows(m->VSPStrahS), QStringList{r.keys["case"].toString() + "|21.05.2013|" + r.keys["tipss"].toString() + "|" + type});
    // An empty text as the key also gives no rows rather than an error.
    m->VSPStrahS.paramByName("@FK_S").setValue("");
    QCOMPARE(rows(m->VSPStrahS), QStringList{});
}

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// defined in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_Procedures)
#include "tst_procedures.moc"
