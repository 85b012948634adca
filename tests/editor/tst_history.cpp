// Every change of a record is kept by the database itself, whoever makes
// it: this program's clerks by their logins (on the server) or user name
// (the embedded file), another tool as itself or, on the file, as no one.
#include "history.h"
#include "loadedrecord.h"
#include "recordwrite.h"
#include "shownmessages.h"
#include "storedproc.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testlogins.h"
#include "testmodule.h"

#include <QProcess>
#include <QTest>
#include <pwd.h>
#include <unistd.h>

namespace {

const QStringList ownerColumns{"ID_AV", "FIO", "Adres", "Telefon", "DataR", "DataVU", "KatVU"};

// An entry as one line: who, what, and each column "name: old → new", null as "-".
QString line(const db::HistoryEntry& e)
{
    const char* const actions[] = {"added", "changed", "deleted"};
    QStringList values;
    const auto shown = [](const QString& v) { return v.isNull() ? QStringLiteral("-") : v; };
    for (const db::HistoryValue& v : e.values)
        values << v.column + ": " + shown(v.oldValue) + " → " + shown(v.newValue);
    return (e.who.isEmpty() ? QStringLiteral("?") : e.who) + ' ' + actions[int(e.action)] + ' ' + values.join(", ");
}

// The owner's columns from `from` to `to` as a line's values.
QString whole(const QStringList& from, const QStringList& to)
{
    QStringList values;
    for (int i = 0; i < ownerColumns.size(); ++i)
        values << ownerColumns[i] + ": " + from.value(i, "-") + " → " + to.value(i, "-");
    return values.join(", ");
}

// The windows write through the program's one data module: `m` for now.
WriteResult saveOwner(TDataModule2& m, const QStringList& values, db::LoadedRecord* record)
{
    DataModule2 = &m;
    db::StoredProc& p = m.SPInsEdit_Avtovladelec;
    return writeRecord({.procedure = p,
                        .written = "written",
                        .refused = "refused",
                        .prepare = [&]() -> db::LoadedRecord* {
                            for (int i = 0; i < ownerColumns.size(); ++i) {
                                const QString& v = values[i];
                                p.paramByName("@" + ownerColumns[i])
                                    .setValue(ownerColumns[i].startsWith("Data")
                                                  ? QVariant(QDateTime(QDate::fromString(v, Qt::ISODate), QTime()))
                                                  : QVariant(v));
                            }
                            return record;
                        }});
}

bool moveToKey(db::Dataset& rows, const QString& keyColumn, const QString& key)
{
    rows.close();
    rows.open();
    for (rows.first(); !rows.eof(); rows.next())
        if (rows.fieldByName(keyColumn).asString() == key)
            return true;
    return false;
}

QString osUser()
{
    const passwd* pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// Another tool's change, through the backend's own command-line client.
void changeByTool(TestDb& db, const QString& sql)
{
    QProcess tool;
    if (db.backend() == TestDb::Backend::Sqlite)
        tool.start("sqlite3", {db.settings().sqlitePath, sql});
    else
        tool.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", QString::fromUtf8(db.settings().conninfo), "-c", sql});
    QVERIFY(tool.waitForFinished(30000));
    QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0, tool.readAllStandardError().constData());
}

// A record's history as lines, newest first.
QStringList historyLines(TDataModule2& m, const QString& table, const QString& key)
{
    QStringList lines;
    for (const db::HistoryEntry& e : db::readHistory(m.ADOAvto, table, key))
        lines << line(e);
    return lines;
}

} // namespace

class tst_History : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup() { setDetailedMessageSink({}); }
    void everyWriterIsRecorded();
    void truncatedRowsAreRecorded();
    void replacedRowIsRecordedAsChanged();
    void twoChangesInOneTransactionAreTwoEntries();

private:
    QList<Shown> shown;
};

void tst_History::init()
{
    shown.clear();
    setDetailedMessageSink(collectShown(shown));
}

// Added by one clerk, changed by another, saved again unchanged, changed by
// another tool, deleted: newest first, each by its writer, a change with
// only what changed; the deleted record's history stays.
void tst_History::everyWriterIsRecorded()
{
    TestDb db(TestDb::currentBackend());
    const bool server = db.backend() == TestDb::Backend::Postgres;
    { TestModule owner(db); }
    TestLogins logins;
    QString nameA = osUser(), nameB = osUser();
    db::ConnectionSettings asA = db.settings(), asB = db.settings();
    if (server) {
        nameA = logins.make("avto_clerk");
        nameB = logins.make("avto_supervisor");
        asA = logins.as(db, nameA);
        asB = logins.as(db, nameB);
    }
    TestModule a(asA), b(asB);
    const QDateTime started = QDateTime::currentDateTime().addSecs(-2);

    QStringList values{"", "Петров Пётр", "Тверская, 1", "123-45-67", "1980-01-02", "2000-03-04", "B"};
    QVERIFY2(saveOwner(*a, values, nullptr).written, qPrintable(shown.value(0).detail));
    const QString key = db.scalar("SELECT \"ID_AV\" FROM \"Avtovladelec\" WHERE \"FIO\" = 'Петров Пётр'");
    QVERIFY(!key.isEmpty());
    values[0] = key;
    const QStringList added = values;

    QVERIFY(moveToKey(b->ADOAvtovladelec, "ID_AV", key));
    db::LoadedRecord record(b->ADOAvtovladelec, "Avtovladelec", "ID_AV",
                            {"ID_AV", "FIO", "Adres", "Telefon", "DataR", "DataVU", "KatVU"});
    values[2] = "Арбат, 2";
    QVERIFY(saveOwner(*b, values, &record).written);
    // The same values again: nothing happened to the record.
    QVERIFY(saveOwner(*b, values, &record).written);

    changeByTool(db, "UPDATE \"Avtovladelec\" SET \"Telefon\" = '765-43-21' WHERE \"ID_AV\" = '" + key + "'");
    values[3] = "765-43-21";

    QVERIFY(moveToKey(b->ADOAvtovladelec, "ID_AV", key));
    DataModule2 = b.get();
    const AnsweredQuestions yes;
    deleteCurrentRecord(*deleteDef(2));
    QCOMPARE(db.scalar("SELECT count(*) FROM \"Avtovladelec\" WHERE \"ID_AV\" = '" + key + "'"), QString("0"));
    QCOMPARE(shown.size(), 4);

    const QString tool = server ? db.scalar("SELECT session_user") : QString("?");
    const std::vector<db::HistoryEntry> history = db::readHistory(a->ADOAvto, "Avtovladelec", key);
    QStringList lines;
    for (const db::HistoryEntry& e : history)
        lines << line(e);
    QCOMPARE(lines, (QStringList{nameB + " deleted " + whole(values, {}),
                                 tool + " changed Telefon: 123-45-67 → 765-43-21",
                                 nameB + " changed Adres: Тверская, 1 → Арбат, 2",
                                 nameA + " added " + whole({}, added)}));
    // The server's times, in order, as local time.
    const QDateTime now = QDateTime::currentDateTime().addSecs(2);
    for (std::size_t i = 0; i < history.size(); ++i) {
        QVERIFY2(history[i].at >= started && history[i].at <= now, qPrintable(history[i].at.toString(Qt::ISODateWithMs)));
        QCOMPARE(history[i].at.timeSpec(), Qt::LocalTime);
        if (i > 0)
            QVERIFY(history[i].at <= history[i - 1].at);
    }
    QVERIFY(db::readHistory(a->ADOAvto, "Avtovladelec", "no such key").empty());
}

// TRUNCATE passes every row trigger by: each row emptied out of the table,
// and out of the tables it cascades to, still has its entry as deleted,
// with its last values.
void tst_History::truncatedRowsAreRecorded()
{
    TestDb db(TestDb::currentBackend());
    if (db.backend() != TestDb::Backend::Postgres)
        QSKIP("the embedded registry has no TRUNCATE");
    TestModule m(db);
    db.exec("INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Алый'), ('Бурый'), ('Вишнёвый')");
    db.exec("INSERT INTO \"Avtovladelec\" (\"ID_AV\", \"FIO\", \"Adres\", \"Telefon\", \"DataR\", \"DataVU\", "
            "\"KatVU\") VALUES ('av1', 'Иванов Иван', 'Тверская, 1', '123-45-67', '2001-02-03', '2005-06-07', 'B')");
    const QStringList keys = db.scalar("SELECT string_agg(\"ID_C\"::text, ',' ORDER BY \"NameC\") FROM \"Cvet\" "
                                   "WHERE \"NameC\" IN ('Алый', 'Бурый', 'Вишнёвый')").split(',');
    QCOMPARE(keys.size(), 3);
    changeByTool(db, "TRUNCATE \"Cvet\", \"Avtovladelec\" CASCADE");
    QCOMPARE(db.scalar("SELECT count(*) FROM \"Cvet\""), QString("0"));
    const QString tool = db.scalar("SELECT session_user");
    const QStringList names{"Алый", "Бурый", "Вишнёвый"};
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(historyLines(*m, "Cvet", keys[i]),
                 (QStringList{tool + " deleted ID_C: " + keys[i] + " → -, NameC: " + names[i] + " → -",
                              tool + " added ID_C: - → " + keys[i] + ", NameC: - → " + names[i]}));
    QCOMPARE(historyLines(*m, "Avtovladelec", "av1").value(0),
             tool + " deleted " + whole({"av1", "Иванов Иван", "Тверская, 1", "123-45-67", "2001-02-03", "2005-06-07", "B"}, {}));
}

// INSERT OR REPLACE of another tool replaces a row without a delete
// trigger: the entry is a change from the row it replaced. An insert that
// is ignored, or replaces a row by the same values, leaves none.
void tst_History::replacedRowIsRecordedAsChanged()
{
    TestDb db(TestDb::currentBackend());
    if (db.backend() != TestDb::Backend::Sqlite)
        QSKIP("the server's INSERT replaces no row");
    TestModule m(db);
    changeByTool(db, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Старый')");
    const QString key = db.scalar("SELECT \"ID_C\" FROM \"Cvet\" WHERE \"NameC\" = 'Старый'");
    changeByTool(db, "INSERT OR IGNORE INTO \"Cvet\" (\"ID_C\", \"NameC\") VALUES (" + key + ", 'Другой')");
    changeByTool(db, "INSERT OR REPLACE INTO \"Cvet\" (\"ID_C\", \"NameC\") VALUES (" + key + ", 'Новый')");
    changeByTool(db, "REPLACE INTO \"Cvet\" (\"ID_C\", \"NameC\") VALUES (" + key + ", 'Новый')");
    changeByTool(db, "INSERT OR REPLACE INTO \"Cvet\" (\"NameC\") VALUES ('Свежий')");
    QCOMPARE(historyLines(*m, "Cvet", key),
             (QStringList{"? changed NameC: Старый → Новый", "? added ID_C: - → " + key + ", NameC: - → Старый"}));
    const QString fresh = db.scalar("SELECT \"ID_C\" FROM \"Cvet\" WHERE \"NameC\" = 'Свежий'");
    QCOMPARE(historyLines(*m, "Cvet", fresh), QStringList{"? added ID_C: - → " + fresh + ", NameC: - → Свежий"});
    QCOMPARE(db.scalar("SELECT count(*) FROM avto_replaced"), QString("0"));
}

// One transaction of another tool that changes a record twice: two entries,
// each with only the column it changed.
void tst_History::twoChangesInOneTransactionAreTwoEntries()
{
    TestDb db(TestDb::currentBackend());
    TestModule m(db);
    db.exec("INSERT INTO \"Avtovladelec\" (\"ID_AV\", \"FIO\", \"Adres\", \"Telefon\", \"DataR\", \"DataVU\", "
            "\"KatVU\") VALUES ('av1', 'Иванов Иван', 'Тверская, 1', '123-45-67', '2001-02-03', '2005-06-07', 'B')");
    changeByTool(db, "BEGIN; UPDATE \"Avtovladelec\" SET \"Adres\" = 'Арбат, 2' WHERE \"ID_AV\" = 'av1'; "
                     "UPDATE \"Avtovladelec\" SET \"Telefon\" = '765-43-21' WHERE \"ID_AV\" = 'av1'; COMMIT;");
    const QStringList lines = historyLines(*m, "Avtovladelec", "av1");
    QCOMPARE(lines.size(), 3);
    const QString tool = db.backend() == TestDb::Backend::Postgres ? db.scalar("SELECT session_user") : QString("?");
    QCOMPARE(lines.mid(0, 2), (QStringList{tool + " changed Telefon: 123-45-67 → 765-43-21",
                                           tool + " changed Adres: Тверская, 1 → Арбат, 2"}));
}

QTEST_MAIN(tst_History)
#include "tst_history.moc"
