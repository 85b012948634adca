// The server backend against its server misbehaving: a connection the
// server ended, a server restarted, a backend that hangs, two first starts
// at once, a database with other objects, refusals and their reasons, and a
// server that echoes a password back; the watch of changes told to stop
// while its server does not answer.
#include "changewatch.h"
#include "dberror.h"
#include "pgdriver.h"
#include "registry.h"
#include "startsatonce.h"
#include "serverfaults.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <functional>
#include <optional>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QString colourCount(TestDb& t, const QString& name)
{
    return t.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = '" + name + "'");
}

void addColour(TDataModule2& m, const QString& name)
{
    callProc(m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", name}});
}

// A colour saved as the editor saves it, with something done to the server
// before the call or before the commit: the reason it failed for, rolled
// back, or nothing when it was saved.
std::optional<db::Reason> saveColour(TDataModule2& m, const QString& name, const std::function<void()>& beforeCall,
                                     const std::function<void()>& beforeCommit = [] {})
{
    m.ADOAvto.beginTrans();
    try {
        beforeCall();
        m.SPInsEdit_Cvet.paramByName("@ID_C").setValue(0);
        m.SPInsEdit_Cvet.paramByName("@NameC").setValue(name);
        m.SPInsEdit_Cvet.execProc();
        beforeCommit();
        m.ADOAvto.commitTrans();
        return std::nullopt;
    } catch (const db::DbError& e) {
        m.ADOAvto.rollbackTrans();
        return e.reason();
    }
}

// A wait hook that gives up after a number of calls.
struct GivingUp {
    int calls = 0, finished = 0;
    int patience;
    QElapsedTimer sinceGivenUp;
    explicit GivingUp(int p) : patience(p) {}
    db::WaitHook hook()
    {
        db::WaitHook h;
        h.poll = [this](std::int64_t) {
            if (++calls < patience)
                return true;
            if (!sinceGivenUp.isValid())
                sinceGivenUp.start();
            return false;
        };
        h.finished = [this] { ++finished; };
        return h;
    }
};

// The server's own control program, as the user who owns its data folder.
int pgCtl(const QStringList& args)
{
    const QString bin = qEnvironmentVariable("AVTO_TEST_PG_BIN") + "/pg_ctl";
    QStringList command = {bin};
    command << args;
    QString program = command.takeFirst();
    if (::geteuid() == 0) {
        command.prepend(program);
        command = QStringList{"-u", "postgres", "--"} + command;
        program = "runuser";
    }
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, command);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitCode();
}

// A port on the loopback that takes connections and never says a word:
// listening is enough, the system completes the handshake and nobody reads.
class SilentServer {
public:
    SilentServer() : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 4) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    QByteArray conninfo(int connectTimeoutSeconds) const
    {
        return "host=127.0.0.1 connect_timeout=" + QByteArray::number(connectTimeoutSeconds)
            + " port=" + QByteArray::number(port);
    }
    // A connection waits to be taken.
    bool connecting() const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // The connections waiting are refused.
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int port = 0;

private:
    int fd;
};

} // namespace

class tst_PgServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void connectionEndedWhileIdleIsMadeAgain();
    void brokenTransactionFailsAndTheNextWorks_data();
    void brokenTransactionFailsAndTheNextWorks();
    void commitOfAFailedTransactionFails();
    void serverRestartedBetweenSaves();
    void hungBackendIsCancelled();
    void hungReadIsCancelled();
    void twoFirstStartsAtOnce();
    void startBesideALockedTable_data();
    void startBesideALockedTable();
    void serverThatNeverAnswersTimesOut();
    void watchStopsAtOnceWhileTheServerDoesNotAnswer();
    void otherSchemasObjectsRefused_data();
    void otherSchemasObjectsRefused();
    void refusalsCarryTheirReason_data();
    void refusalsCarryTheirReason();
    void passwordEchoedByServerIsScrubbed_data();
    void passwordEchoedByServerIsScrubbed();
};

void tst_PgServer::init()
{
    if (!TestDb::postgresAvailable()) {
        if (qgetenv("CI") == "true")
            QFAIL("CI=true but AVTO_TEST_PG names no PostgreSQL server");
        QSKIP("no PostgreSQL server");
    }
}

void tst_PgServer::connectionEndedWhileIdleIsMadeAgain()
{
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t);
    const int starters = m->ADOCvet.recordCount();
    addColour(*m, "Первый");
    const QString before = programBackends(t);
    terminateProgram(t);
    QCOMPARE(programBackends(t), QString());
    // Nothing of the next transaction had been sent: it simply works, on a new connection.
    addColour(*m, "Второй");
    QCOMPARE(colourCount(t, "Второй"), QString("1"));
    QVERIFY(programBackends(t) != before);
    m->ADOCvet.close();
    m->ADOCvet.open();
    terminateProgram(t);
    std::vector<db::Dataset*> all = {&m->ADOCvet, &m->ADOAvtomobil, &m->VSPStrahS};
    db::reopenTogether(all);
    QCOMPARE(m->ADOCvet.recordCount(), starters + 2);
}

void tst_PgServer::brokenTransactionFailsAndTheNextWorks_data()
{
    QTest::addColumn<bool>("afterCall");
    QTest::newRow("ended before the call") << false;
    QTest::newRow("ended before the commit") << true;
}

// The command that meets the broken connection fails as having no
// connection; nothing is written, the write is not repeated by itself, and
// the next transaction works.
void tst_PgServer::brokenTransactionFailsAndTheNextWorks()
{
    QFETCH(bool, afterCall);
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t);
    const int starters = m->ADOCvet.recordCount();
    auto end = [&t] { terminateProgram(t); };
    const auto failed = afterCall ? saveColour(*m, "Бирюзовый", [] {}, end) : saveColour(*m, "Бирюзовый", end);
    QCOMPARE(failed, std::optional(db::Reason::NoConnection));
    QVERIFY(!m->ADOAvto.inTransaction());
    QCOMPARE(colourCount(t, "Бирюзовый"), QString("0"));
    addColour(*m, "Бирюзовый");
    QCOMPARE(colourCount(t, "Бирюзовый"), QString("1"));
    m->ADOCvet.close();
    m->ADOCvet.open();
    QCOMPARE(m->ADOCvet.recordCount(), starters + 1);
}

// A statement that failed inside a transaction ends it on the server, which
// answers the COMMIT after it with a rollback and no error: the commit fails,
// and the colour saved before the failure is not there.
void tst_PgServer::commitOfAFailedTransactionFails()
{
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t);
    const auto failed = saveColour(*m, "Сиреневый", [] {}, [&m] {
        m->SPInsEdit_Cvet.paramByName("@NameC").setValue(QString(51, QChar(0x0416)));
        QVERIFY_THROWS_EXCEPTION(db::DbError, m->SPInsEdit_Cvet.execProc());
    });
    QVERIFY(failed.has_value());
    QVERIFY(!m->ADOAvto.inTransaction());
    QCOMPARE(colourCount(t, "Сиреневый"), QString("0"));
    addColour(*m, "Сиреневый");
    QCOMPARE(colourCount(t, "Сиреневый"), QString("1"));
}

void tst_PgServer::serverRestartedBetweenSaves()
{
    if (qEnvironmentVariable("AVTO_TEST_PG_DATA").isEmpty() || qEnvironmentVariable("AVTO_TEST_PG_BIN").isEmpty())
        QSKIP("AVTO_TEST_PG_DATA and AVTO_TEST_PG_BIN name no server to restart");
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t);
    const int starters = m->ADOCvet.recordCount();
    addColour(*m, "До перезапуска");
    const QString data = qEnvironmentVariable("AVTO_TEST_PG_DATA");
    QCOMPARE(pgCtl({"-D", data, "-l", data + "/../server.log", "-m", "fast", "-w", "restart"}), 0);
    addColour(*m, "После перезапуска");
    QCOMPARE(colourCount(t, "После перезапуска"), QString("1"));

    // Restarted in the middle of a transaction: that one fails, the next works.
    const auto failed = saveColour(*m, "Потерянный", [&data] {
        QCOMPARE(pgCtl({"-D", data, "-l", data + "/../server.log", "-m", "fast", "-w", "restart"}), 0);
    });
    QCOMPARE(failed, std::optional(db::Reason::NoConnection));
    addColour(*m, "Третий");
    std::vector<db::Dataset*> all = {&m->ADOCvet, &m->ADOAvtomobil};
    db::reopenTogether(all);
    QCOMPARE(m->ADOCvet.recordCount(), starters + 3);
    QCOMPARE(colourCount(t, "Потерянный"), QString("0"));
}

// A save whose backend hangs calls the hook while it waits; cancelling ends
// it as cancelled with nothing written, and once the server runs again the
// next save works.
void tst_PgServer::hungBackendIsCancelled()
{
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t);
    GivingUp patience(5);
    m->ADOAvto.setWaitHook(patience.hook());
    const QString pid = programBackends(t);
    QVERIFY2(!pid.isEmpty() && !pid.contains(','), qPrintable(pid));
    std::optional<StoppedBackend> stopped;
    const auto failed = saveColour(*m, "Зависший", [&] { stopped.emplace(pid.toInt()); });
    QCOMPARE(failed, std::optional(db::Reason::Cancelled));
    QCOMPARE(patience.calls, 5);
    QCOMPARE(patience.finished, 1);
    stopped.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!programBackends(t).split(',').contains(pid), 20000);
    QCOMPARE(colourCount(t, "Зависший"), QString("0"));
    m->ADOAvto.setWaitHook({});
    addColour(*m, "Живой");
    QCOMPARE(colourCount(t, "Живой"), QString("1"));
}

// Reads side by side wait on their own connections; the hook of the
// program's connection still sees the wait and can end it.
void tst_PgServer::hungReadIsCancelled()
{
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t);
    const int starters = m->ADOCvet.recordCount();
    addColour(*m, "Красный");
    // The view's table locked by another session stands for a server that does not answer.
    PGconn* blocker = PQconnectdb(t.settings().conninfo.constData());
    QCOMPARE(PQstatus(blocker), CONNECTION_OK);
    PQclear(PQexec(blocker, "BEGIN; LOCK TABLE \"Cvet\" IN ACCESS EXCLUSIVE MODE"));
    GivingUp patience(5);
    m->ADOAvto.setWaitHook(patience.hook());
    std::vector<db::Dataset*> colours = {&m->ADOCvet};
    try {
        db::reopenTogether(colours);
        QFAIL("a read of a locked table was reported done");
    } catch (const db::DbError& e) {
        QCOMPARE(e.reason(), db::Reason::Cancelled);
    }
    // The server was told to cancel: its backend stopped waiting for the
    // lock at once, long before the client would give the connection up.
    QCOMPARE(t.scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                      "AND wait_event_type = 'Lock'"),
             QString("0"));
    QVERIFY2(patience.sinceGivenUp.elapsed() < 1000, qPrintable(QString::number(patience.sinceGivenUp.elapsed())));
    QCOMPARE(patience.calls, 5);
    QCOMPARE(patience.finished, 1);
    PQclear(PQexec(blocker, "ROLLBACK"));
    PQfinish(blocker);
    db::reopenTogether(colours);
    QCOMPARE(m->ADOCvet.recordCount(), starters + 1);
}

// Two programs starting at once on a new database: one installs the
// contract, the other waits and finds it installed.
void tst_PgServer::twoFirstStartsAtOnce()
{
    for (int round = 0; round < 3; ++round) {
        TestDb t(TestDb::Backend::Postgres);
        const QStringList results = startAtOnce(t.settings(), 2, false);
        QVERIFY2(results.count("created") == 1 && results.count("opened") == 1, qPrintable(results.join(" | ")));
        QCOMPARE(t.scalar("SELECT count(*) FROM avto_contract"), QString("1"));
    }
}

void tst_PgServer::startBesideALockedTable_data()
{
    QTest::addColumn<bool>("throughFirstSave");
    QTest::newRow("freed before the first save") << false;
    QTest::newRow("held through the first save") << true;
}

// Another session holds a table locked, as an administrator's ALTER TABLE
// does: opening the registry does not wait for it, nor does the first save,
// which reads how long texts may be; once the table is free a save still
// learns it.
void tst_PgServer::startBesideALockedTable()
{
    QFETCH(bool, throughFirstSave);
    TestDb t(TestDb::Backend::Postgres);
    { TestModule m(t, Datasets::Closed); }
    std::optional<LockedTable> locked(std::in_place, t, QStringLiteral("Avtomobil"), 20000);
    QElapsedTimer clock;
    clock.start();
    TDataModule2 m(t.settings());
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    if (throughFirstSave) {
        try {
            addColour(m, "Ранний");
        } catch (const db::DbError& e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(colourCount(t, "Ранний"), QString("1"));
    }
    locked.reset();
    try {
        addColour(m, QString(51, QChar(0x0416)));
        QFAIL("a text too long was saved");
    } catch (const db::DbError& e) {
        QCOMPARE(e.reason(), db::Reason::TooLong);
        QCOMPARE(e.limit(), 50);
    }
}

// A port that takes the connection and never says a word: connecting gives
// up after the connect timeout instead of waiting for ever.
void tst_PgServer::serverThatNeverAnswersTimesOut()
{
    SilentServer silent;
    QVERIFY(silent.port > 0);
    try {
        db::PgDriver driver(silent.conninfo(1));
        QFAIL("connected to a server that never answers");
    } catch (const db::DbError& e) {
        QCOMPARE(e.reason(), db::Reason::TimedOut);
    }
}

// The watch of changes, stopped while it waits for a server that does not
// answer, ends at once, not after its connect timeout (an hour here).
void tst_PgServer::watchStopsAtOnceWhileTheServerDoesNotAnswer()
{
    SilentServer silent;
    QVERIFY(silent.port > 0);
    auto watch = std::make_unique<db::ChangeWatch>(db::ConnectionSettings::fromSetting(silent.conninfo(3600)));
    QTRY_VERIFY(silent.connecting());
    std::atomic<bool> stopped = false;
    std::thread stopping([&] {
        watch.reset();
        stopped = true;
    });
    const bool atOnce = QTest::qWaitFor([&] { return stopped.load(); }, 20000);
    // Refused, the connection ends the watch's wait if stopping did not.
    silent.close();
    stopping.join();
    QVERIFY(atOnce);
}

void tst_PgServer::otherSchemasObjectsRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("stillThere");
    QTest::newRow("table") << "CREATE SCHEMA archive; CREATE TABLE archive.clients(id integer)"
                           << "SELECT count(*) FROM archive.clients";
    QTest::newRow("function") << "CREATE SCHEMA tools; CREATE FUNCTION tools.one() RETURNS integer LANGUAGE sql AS 'SELECT 1'"
                              << "SELECT tools.one()";
    QTest::newRow("type") << "CREATE SCHEMA kinds; CREATE TYPE kinds.mood AS ENUM ('sad', 'ok')"
                          << "SELECT count(*) FROM pg_type WHERE typname = 'mood'";
    QTest::newRow("empty schema") << "CREATE SCHEMA reserved"
                                  << "SELECT count(*) FROM pg_namespace WHERE nspname = 'reserved'";
}

void tst_PgServer::otherSchemasObjectsRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, stillThere);
    TestDb t(TestDb::Backend::Postgres);
    t.exec(setup);
    try {
        TDataModule2 m(t.settings());
        QFAIL("a database with objects of another schema was accepted");
    } catch (const db::DbError& e) {
        QVERIFY2(e.message().contains("чужие"), qPrintable(e.message()));
    }
    QCOMPARE(t.scalar("SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace"), QString("0"));
    QVERIFY(!t.scalar(stillThere).isEmpty());
}

void tst_PgServer::refusalsCarryTheirReason_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("key");   // a key of the registry, or empty for the value below
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("limit");
    QTest::newRow("colour in use") << "SPDel_Cvet" << "@ID_C" << "colour" << QVariant() << int(db::Reason::InUse) << 0;
    QTest::newRow("no such colour") << "SPDel_Cvet" << "@ID_C" << "" << QVariant(987654) << int(db::Reason::Missing) << 0;
    QTest::newRow("no such car") << "SPDel_Avtomobil" << "@ID_AM" << "" << QVariant("нет-такого") << int(db::Reason::Missing) << 0;
    QTest::newRow("colour name too long") << "SPInsEdit_Cvet" << "@NameC" << "" << QVariant(QString(51, QChar(0x0416)))
                                          << int(db::Reason::TooLong) << 50;
    QTest::newRow("NUL in a name") << "SPInsEdit_Cvet" << "@NameC" << "" << QVariant(QString("Крас") + QChar(0) + "ный")
                                   << int(db::Reason::BadText) << 0;
}

void tst_PgServer::refusalsCarryTheirReason()
{
    QFETCH(QString, component);
    QFETCH(QString, parameter);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(int, reason);
    QFETCH(int, limit);
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t, Datasets::Closed);
    const Registry r = makeRegistry(*m, t);
    const QString before = t.scalar("SELECT (SELECT count(*) FROM \"Cvet\") || '/' || (SELECT count(*) FROM \"Avtomobil\")");
    Args args = {{parameter, key.isEmpty() ? value : r.keys[key]}};
    if (component == "SPInsEdit_Cvet")
        args.prepend({"@ID_C", 0});
    try {
        callProc(*m, component.toLatin1().constData(), args);
        QFAIL("a refused call was reported done");
    } catch (const db::DbError& e) {
        QCOMPARE(int(e.reason()), reason);
        QCOMPARE(e.limit(), limit);
    }
    QCOMPARE(t.scalar("SELECT (SELECT count(*) FROM \"Cvet\") || '/' || (SELECT count(*) FROM \"Avtomobil\")"), before);
    addColour(*m, "Следующий");
}

void tst_PgServer::passwordEchoedByServerIsScrubbed_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("key words") << "{server} dbname={db} user=S3cretPW password=S3cretPW";
    QTest::newRow("quoted key words") << "{server} dbname={db} user='S3cretPW' password='S3cretPW'";
    // Percent-encoded: the server echoes the decoded name.
    QTest::newRow("URI, encoded") << "postgresql://S3cret%50W:S3cret%50W@/{db}?host={host}&port={port}";
}

// Peer authentication refuses a role that is not the system user and names
// it in its reply: with the password as the role's name, the server echoes
// the password.
void tst_PgServer::passwordEchoedByServerIsScrubbed()
{
    QFETCH(QString, form);
    TestDb t(TestDb::Backend::Postgres);
    try {
        t.exec("CREATE ROLE \"S3cretPW\" LOGIN");
    } catch (const db::DbError&) {
        // left by an earlier run
    }
    const QByteArray server = qgetenv("AVTO_TEST_PG");
    const QString dbname = t.scalar("SELECT current_database()");
    const QString host = QString::fromUtf8(server).section("host=", 1).section(' ', 0, 0);
    const QString port = QString::fromUtf8(server).section("port=", 1).section(' ', 0, 0);
    const QByteArray conninfo =
        QString(form).replace("{server}", server).replace("{db}", dbname).replace("{host}", host).replace("{port}", port).toUtf8();
    // The server does echo it: without the scrub the test would see it.
    PGconn* raw = PQconnectdb(conninfo.constData());
    const QString rawError = QString::fromUtf8(PQerrorMessage(raw));
    PQfinish(raw);
    QVERIFY2(rawError.contains("S3cretPW"), qPrintable(rawError));

    db::ConnectionSettings settings;
    settings.backend = db::ConnectionSettings::Backend::Postgres;
    settings.conninfo = conninfo;
    try {
        TDataModule2 m(settings);
        QFAIL("connected as a role that peer authentication refuses");
    } catch (const db::DbError& e) {
        for (const char* piece : {"S3cret", "retPW", "%50W"})
            QVERIFY2(!e.message().contains(piece), qPrintable(e.message()));
        QCOMPARE(e.reason(), db::Reason::NoConnection);
    }
    QVERIFY(!settings.describe().contains("S3cret"));
    t.exec("DROP ROLE IF EXISTS \"S3cretPW\"");
}

QTEST_GUILESS_MAIN(tst_PgServer)
#include "tst_pgserver.moc"
