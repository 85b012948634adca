// The program's start on a server that does not answer: a table another
// session holds locked, a server stopped while the datasets are read, a
// server stopped before the start. The clerk always has a window that
// answers, and Отмена or Файл → Закрыть ends the program within 3 s.
#include "application.h"
#include "messages.h"
#include "program.h"
#include "serverfaults.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>

namespace {

struct DatabaseSetting {
    explicit DatabaseSetting(const QByteArray& value) { qputenv("AVTO_DATABASE", value); }
    ~DatabaseSetting() { qunsetenv("AVTO_DATABASE"); }
};

struct ErrorCapture {
    QStringList texts;
    MessageSink previous = setErrorSink([this](const QString& t) { texts << t; });
    ~ErrorCapture() { setErrorSink(previous); }
};

// A registry with its contract installed, then left alone.
void install(TestDb& t)
{
    TestModule m(t, Datasets::Closed);
}

} // namespace

class tst_HungStart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void closingDuringAHungStart_data();
    void closingDuringAHungStart();
    void stoppedServerAtStartIsCancelled();
};

void tst_HungStart::init()
{
    if (!TestDb::postgresAvailable())
        QSKIP("no PostgreSQL server");
}

void tst_HungStart::closingDuringAHungStart_data()
{
    QTest::addColumn<bool>("serverStopped");
    QTest::newRow("table locked") << false;
    QTest::newRow("server stopped while reading") << true;
}

// The window comes at once although the cars' table is locked; its reads
// wait in the background, and Файл → Закрыть ends them and the program.
void tst_HungStart::closingDuringAHungStart()
{
    QFETCH(bool, serverStopped);
    if (serverStopped && !serverProcess())
        QSKIP("AVTO_TEST_PG_DATA names no server to stop");
    TestDb t(TestDb::Backend::Postgres);
    install(t);
    DatabaseSetting setting(t.settings().conninfo);
    ErrorCapture errors;
    // Held longer than any limit below, so that a start that waits for it fails.
    LockedTable locked(t, QStringLiteral("Avtomobil"), 10000);
    std::optional<Program> program(std::in_place);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), *program), std::nullopt);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(program->mainWindow->isVisible());
    QVERIFY(program->mainWindow->readingDatasets());

    std::vector<std::unique_ptr<StoppedBackend>> stopped;
    if (serverStopped) {
        QTRY_VERIFY_WITH_TIMEOUT(t.scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                          "AND application_name = 'avto' AND wait_event_type = 'Lock'")
                                     != "0",
                                 10000);
        const QStringList backends = programBackends(t).split(',');
        for (const QString& pid : backends)
            stopped.push_back(std::make_unique<StoppedBackend>(pid.toInt(), 8000));
        stopped.push_back(std::make_unique<StoppedBackend>(serverProcess(), 8000));
    }
    QAction* close = program->mainWindow->findChild<QAction*>(QStringLiteral("N2"));
    QVERIFY(close);
    close->trigger();
    QVERIFY(!program->mainWindow->isVisible());
    clock.restart();
    program.reset();
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    stopped.clear();
    QVERIFY(errors.texts.isEmpty());
}

// With the whole server stopped the start cannot even connect: a progress
// window, titled as every box of the program, whose Отмена ends the start
// at once and quietly, since the clerk asked for it.
void tst_HungStart::stoppedServerAtStartIsCancelled()
{
    if (!serverProcess())
        QSKIP("AVTO_TEST_PG_DATA names no server to stop");
    TestDb t(TestDb::Backend::Postgres);
    install(t);
    DatabaseSetting setting(t.settings().conninfo);
    ErrorCapture errors;
    QString title;
    qint64 shownAt = -1, cancelledAt = -1;
    QElapsedTimer clock;
    QTimer clerk;
    QObject::connect(&clerk, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible() && cancelledAt < 0) {
                shownAt = clock.elapsed();
                title = dialog->windowTitle();
                if (auto* cancel = dialog->findChild<QPushButton*>()) {
                    cancel->click();
                    cancelledAt = clock.elapsed();
                }
            }
    });
    clerk.start(50);
    std::optional<int> status;
    qint64 ended = 0;
    {
        StoppedBackend server(serverProcess(), 15000);
        Program program;
        clock.start();
        status = startProgram(*qobject_cast<Application*>(qApp), program);
        ended = clock.elapsed();
        QVERIFY(!program.mainWindow->isVisible());
    }
    clerk.stop();
    QCOMPARE(status, std::optional<int>(1));
    QVERIFY2(shownAt >= 0 && shownAt < 1000, qPrintable(QString::number(shownAt)));
    QCOMPARE(title, QString("Avto"));
    QVERIFY(cancelledAt >= 0);
    QVERIFY2(ended - cancelledAt < 3000, qPrintable(QString::number(ended - cancelledAt)));
    QVERIFY(errors.texts.isEmpty());
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    tst_HungStart test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_hungstart.moc"
