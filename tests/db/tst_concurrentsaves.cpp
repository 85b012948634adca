// Clerks saving at the same time on one registry: mixed edits of cars and
// their owners by many connections never fail, a save that the server gives
// up in a deadlock is made again from its start, once, and an add learns its
// own record's key while others add too.
#include "clerks.h"
#include "dataset.h"
#include "dateformat.h"
#include "dberror.h"
#include "loadedrecord.h"
#include "othersession.h"
#include "reasontext.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "viewreader.h"

#include <QTest>
#include <libpq-fe.h>
#include <optional>
#include <thread>

namespace {

QString quotedText(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

} // namespace

class tst_ConcurrentSaves : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }

    void mixedEditsNeverFail_data();
    void mixedEditsNeverFail();
    void deadlockedSaveIsRetried_data();
    void deadlockedSaveIsRetried();
    void addLearnsItsOwnKey();
};

void tst_ConcurrentSaves::mixedEditsNeverFail_data()
{
    QTest::addColumn<int>("clerks");
    QTest::newRow("8 clerks") << 8;
    QTest::newRow("20 clerks") << 20;
}

// Cars whose owner changes and those owners changed at the same time: on
// the server the foreign key's check of an owner meets that owner's own
// change; in the file every writer waits for the one before.
void tst_ConcurrentSaves::mixedEditsNeverFail()
{
    QFETCH(int, clerks);
    TestDb t(TestDb::currentBackend());
    clerks::addRecords(t.settings(), 40, 20 * clerks);

    const clerks::Outcome done = clerks::mixedEdits(t.settings(), clerks, 3.0);

    qInfo("%d saves in %.1f s, %d failed", done.saves, done.seconds, done.failures);
    QVERIFY2(done.failures == 0, qPrintable(done.failureTexts.join(QLatin1String(" | "))));
    QVERIFY(done.saves > clerks);
    // Nor did a deadlock happen and a save's second try hide it.
    if (t.backend() == TestDb::Backend::Postgres)
        QCOMPARE(t.scalar("SELECT deadlocks FROM pg_stat_database WHERE datname = current_database()"),
                 QStringLiteral("0"));
}

void tst_ConcurrentSaves::deadlockedSaveIsRetried_data()
{
    // What the other session holds before the save, and what it then waits
    // for that the save holds; %1 the owner the save gives the car, %2 the car.
    QTest::addColumn<QByteArray>("holding");
    QTest::addColumn<QByteArray>("closingTheCycle");
    QTest::addColumn<bool>("otherCommits");
    QTest::addColumn<QString>("failure");   // the clerk's reason, empty when saved

    const QByteArray owner = "SELECT 1 FROM \"Avtovladelec\" WHERE \"ID_AV\" = %1 FOR UPDATE";
    const QString changed = QStringLiteral("запись изменена другим пользователем");
    // On the retry the other session is gone and the save goes through.
    QTest::newRow("retried and saved")
        << owner << QByteArray("SELECT 1 FROM \"Avtomobil\" WHERE \"ID_AM\" = %2 FOR UPDATE") << false << QString();
    // The retry checks the car again and finds it changed, or deleted.
    QTest::newRow("retried, changed meanwhile")
        << owner << QByteArray("UPDATE \"Avtomobil\" SET \"God\" = '1999' WHERE \"ID_AM\" = %2") << true << changed;
    QTest::newRow("retried, deleted meanwhile")
        << owner << QByteArray("DELETE FROM \"Avtomobil\" WHERE \"ID_AM\" = %2") << true << changed;
}

// Another session holds what a clerk's save of a car will need, and once the
// save waits for it, waits in turn for what the save holds. The server ends
// the save's transaction as the one that waited longer; the save starts
// again from its beginning.
void tst_ConcurrentSaves::deadlockedSaveIsRetried()
{
    if (TestDb::currentBackend() == TestDb::Backend::Sqlite)
        QSKIP("the embedded database has one writer at a time and no deadlocks");
    QFETCH(QByteArray, holding);
    QFETCH(QByteArray, closingTheCycle);
    QFETCH(bool, otherCommits);
    QFETCH(QString, failure);
    TestDb t(TestDb::currentBackend());
    clerks::addRecords(t.settings(), 2, 1);

    TDataModule2 m(t.settings());
    m.ADOAvtomobil.open();
    m.ADOAvtovladelec.open();
    db::Field& ownerKey = m.ADOAvtovladelec.fieldByName(QStringLiteral("ID_AV"));
    const QString car = m.ADOAvtomobil.fieldByName(QStringLiteral("ID_AM")).asString();
    const QString before = m.ADOAvtomobil.fieldByName(QStringLiteral("ID_AV")).asString();
    const QString owner = ownerKey.stringAt(0) == before ? ownerKey.stringAt(1) : ownerKey.stringAt(0);
    db::LoadedRecord record(m.ADOAvtomobil, "Avtomobil", "ID_AM",
                            {"God", "DataAM", "Gosnomer", "ID_M", "ID_C", "ID_AV"});
    db::StoredProc& proc = m.SPInsEdit_Avtomobil;
    for (const char* field : {"God", "Gosnomer"})
        proc.paramByName(QLatin1Char('@') + QLatin1String(field))
            .setValue(m.ADOAvtomobil.fieldByName(QLatin1String(field)).asString());
    proc.paramByName(QStringLiteral("@ID_AM")).setValue(car);
    proc.paramByName(QStringLiteral("@DataAM"))
        .setValue(db::dateToStr(m.ADOAvtomobil.fieldByName(QStringLiteral("DataAM")).asDateTime().date()));
    proc.paramByName(QStringLiteral("@FK_M")).setValue(m.ADOAvtomobil.fieldByName(QStringLiteral("ID_M")).asInteger());
    proc.paramByName(QStringLiteral("@FK_C")).setValue(m.ADOAvtomobil.fieldByName(QStringLiteral("ID_C")).asInteger());
    proc.paramByName(QStringLiteral("@FK_AV")).setValue(owner);

    // The other session gives way: the clerk's save is the deadlock's victim.
    OtherSession other(t.settings().conninfo);
    QVERIFY(other.connected());
    QVERIFY(!other.run("SET deadlock_timeout = '30s'"));
    QVERIFY(!other.run("BEGIN"));
    auto withKeys = [&](QByteArray sql) {
        return sql.replace("%1", quotedText(owner).toUtf8()).replace("%2", quotedText(car).toUtf8());
    };
    QVERIFY(!other.run(withKeys(holding)));

    QString shown = QStringLiteral("not run");
    std::thread clerk([&] {
        try {
            m.ADOAvto.beginTrans();
            db::execAndCommit(m.ADOAvto, proc, &record);
            shown.clear();
        } catch (const std::exception& e) {
            m.ADOAvto.rollbackTrans();
            shown = reasonText(e);
        }
    });
    const QString waiting = QStringLiteral(
        "SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
        "WHERE NOT l.granted AND a.application_name = 'avto' AND a.datname = current_database()");
    QTRY_VERIFY_WITH_TIMEOUT(t.scalar(waiting) != QLatin1String("0"), 10000);
    const std::optional<QString> refused = other.run(withKeys(closingTheCycle));
    QVERIFY(!other.run(otherCommits ? "COMMIT" : "ROLLBACK"));
    clerk.join();

    QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
    QCOMPARE(shown, failure);
    const QString now = t.scalar(QStringLiteral("SELECT count(*) FROM \"Avtomobil\" WHERE \"ID_AM\" = %1 AND \"ID_AV\" = %2")
                                     .arg(quotedText(car), quotedText(failure.isEmpty() ? owner : before)));
    QCOMPARE(now, closingTheCycle.startsWith("DELETE") ? QStringLiteral("0") : QStringLiteral("1"));
}

// Another clerk's colour, added and committed after this one's add and
// before its key is read back, is newer in the history; the key read is this
// add's own. (The file has one writer at a time: no other add comes between.)
void tst_ConcurrentSaves::addLearnsItsOwnKey()
{
    TestDb t(TestDb::currentBackend());
    TDataModule2 m(t.settings());
    db::StoredProc& proc = m.SPInsEdit_Cvet;
    proc.paramByName(QStringLiteral("@ID_C")).setValue(qint64(0));
    proc.paramByName(QStringLiteral("@NameC")).setValue(QStringLiteral("Свой"));
    std::optional<OtherSession> other;
    if (t.backend() == TestDb::Backend::Postgres) {
        other.emplace(t.settings().conninfo);
        QVERIFY(other->connected());
    }

    m.ADOAvto.beginTrans();
    proc.execProc();
    if (other)
        QVERIFY(!other->run("INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Чужой')"));
    const QString key = db::ViewReader(m.ADOAvto.driver()).readAddedKey("Cvet");
    m.ADOAvto.commitTrans();

    QCOMPARE(key, t.scalar("SELECT \"ID_C\" FROM \"Cvet\" WHERE \"NameC\" = 'Свой'"));
    if (other)
        QVERIFY(t.scalar("SELECT max(\"ID_C\") FROM \"Cvet\"") != key);
}

QTEST_MAIN(tst_ConcurrentSaves)
#include "tst_concurrentsaves.moc"
