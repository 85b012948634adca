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

} // namespace

class tst_History : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup() { setDetailedMessageSink({}); }
    void everyWriterIsRecorded();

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

QTEST_MAIN(tst_History)
#include "tst_history.moc"
