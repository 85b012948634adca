// A server the program cannot reach, or one that will not take writes (a
// standby not yet promoted, `target_session_attrs=read-write`): whatever the
// clerk was doing (starting, saving, reading the lists again), the box says
// it in Russian and the client library's own text is only behind its
// details button.
#include "application.h"
#include "connectionsettings.h"
#include "messages.h"
#include "program.h"
#include "serverfaults.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Shown {
    QString text, detail;
};

// Every box shown meanwhile, messages and error reports alike.
struct BoxCapture {
    QList<Shown> shown;
    MessageSink plainMessages = setMessageSink([](const QString&) {});
    MessageSink plainErrors = setErrorSink([](const QString&) {});
    DetailedSink messages = setDetailedMessageSink([this](const QString& t, const QString& d) { shown << Shown{t, d}; });
    DetailedSink errors = setDetailedErrorSink([this](const QString& t, const QString& d) { shown << Shown{t, d}; });
    ~BoxCapture()
    {
        setMessageSink(plainMessages);
        setErrorSink(plainErrors);
        setDetailedMessageSink(messages);
        setDetailedErrorSink(errors);
    }
};

// The client library's words: "connection to server at … failed: Connection refused".
bool libraryText(const QString& text)
{
    static const QRegularExpression words(QStringLiteral("connection to server|failed|refused|read-only|session"),
                                          QRegularExpression::CaseInsensitiveOption);
    return text.contains(words);
}

// The box's own text in Russian, the library's behind its details.
void checkShown(const QList<Shown>& shown)
{
    QCOMPARE(shown.size(), 1);
    QVERIFY2(!libraryText(shown[0].text), qPrintable(shown[0].text));
    QVERIFY2(shown[0].text.contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))), qPrintable(shown[0].text));
    QVERIFY2(libraryText(shown[0].detail), qPrintable(shown[0].detail));
}

QByteArray setting(const QByteArray& conninfo, const QString& name)
{
    return conninfo + ' ' + name.toUtf8();
}

} // namespace

class tst_ConnectionFailures : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        if (!TestDb::postgresAvailable())
            QSKIP("no PostgreSQL server");
    }
    void atStart_data();
    void atStart();
    void reconnectBeforeASave();
    void reloadAfterTheEditor();

private:
    // A database that only a reader may use once its sessions begin anew:
    // a standby as libpq sees it.
    static void makeReadOnly(TestDb& t)
    {
        t.exec(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(name(t)));
    }
    static QString name(TestDb& t) { return t.scalar(QStringLiteral("SELECT current_database()")); }
    // The primary's port closed, the other server read-only.
    static db::ConnectionSettings failover(TestDb& t)
    {
        const QList<QByteArray> server = qgetenv("AVTO_TEST_PG").split(' ');   // "host=… port=…"
        db::ConnectionSettings s = t.settings();
        s.conninfo = "host=127.0.0.1," + server.value(0).mid(5) + " port=1," + server.value(1).mid(5)
            + " dbname=" + name(t).toUtf8() + " target_session_attrs=read-write";
        return s;
    }
};

void tst_ConnectionFailures::atStart_data()
{
    QTest::addColumn<bool>("closedPort");
    QTest::newRow("closed port") << true;
    QTest::newRow("read-only server") << false;
}

void tst_ConnectionFailures::atStart()
{
    QFETCH(bool, closedPort);
    TestDb t(TestDb::Backend::Postgres);
    { TestModule installed(t, Datasets::Closed); }
    makeReadOnly(t);
    db::ConnectionSettings s = t.settings();
    s.conninfo = closedPort ? "host=127.0.0.1 port=1 dbname=" + name(t).toUtf8()
                            : setting(s.conninfo, QStringLiteral("target_session_attrs=read-write"));
    BoxCapture boxes;
    Program program;
    QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program, s), std::optional<int>(1));
    checkShown(boxes.shown);
}

// The connection lost while the editor was open, and the server that
// answers now takes no writes: the save says it failed, the library why.
void tst_ConnectionFailures::reconnectBeforeASave()
{
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(failover(t));
    EditTag = 3;
    TAddTable editor;
    editor.setMode(EditMode::Add);
    editor.show();
    editor.Edit1->setText(QStringLiteral("Серебристый"));
    makeReadOnly(t);
    terminateProgram(t);
    BoxCapture boxes;
    editor.Button1Click();
    checkShown(boxes.shown);
}

// The same when the lists are read again as the editor closes.
void tst_ConnectionFailures::reloadAfterTheEditor()
{
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(failover(t));
    OpenFlags[2] = true;   // the colours' browser is open
    EditTag = 3;
    TAddTable editor;
    editor.setMode(EditMode::Add);
    editor.show();
    makeReadOnly(t);
    terminateProgram(t);
    BoxCapture boxes;
    editor.Button2Click();
    checkShown(boxes.shown);
    OpenFlags[2] = false;
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    tst_ConnectionFailures test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_connectionfailures.moc"
