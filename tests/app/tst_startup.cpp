// The program's start on the embedded database, and its failures.
#include "application.h"
#include "dberror.h"
#include "messages.h"
#include "program.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "tform1.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Points the program's setting at a file for one test.
struct DatabaseSetting {
    explicit DatabaseSetting(const QString& value) { qputenv("AVTO_DATABASE", value.toUtf8()); }
    ~DatabaseSetting() { qunsetenv("AVTO_DATABASE"); }
};

struct ErrorCapture {
    QStringList texts;
    MessageSink previous = setErrorSink([this](const QString& t) { texts << t; });
    ~ErrorCapture() { setErrorSink(previous); }
};
} // namespace

class tst_Startup : public QObject {
    Q_OBJECT
private slots:
    void startsOnNewDatabase();
    void refusesForeignFile();
    void datasetThatCannotOpenEndsStart();
    void uncaughtErrorIsShownAndProgramGoesOn();
    void executableCreatesDefaultDatabase();
};

void tst_Startup::startsOnNewDatabase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/Avto.sqlite");
    DatabaseSetting setting(path);
    ErrorCapture errors;
    Program program;
    QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program), std::nullopt);
    QVERIFY(errors.texts.isEmpty());
    QVERIFY(QFile::exists(path));
    QVERIFY(program.mainWindow->isVisible());
    QCOMPARE(program.mainWindow->windowTitle(), QString("Form1"));
    for (db::TableDataset* d : DataModule2->tableDatasets())
        QVERIFY2(d->active(), qPrintable(d->objectName()));
    QVERIFY(DataModule2->VSPStrahS.active());
    QVERIFY(DataModule2->ADOCvet.recordCount() > 0);
}

void tst_Startup::refusesForeignFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("letter.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(512, 'z'));
    f.close();
    DatabaseSetting setting(path);
    ErrorCapture errors;
    Program program;
    QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program), std::optional<int>(1));
    QCOMPARE(errors.texts.size(), 1);
    QVERIFY2(errors.texts[0].contains(path), qPrintable(errors.texts[0]));
    QVERIFY(!program.mainWindow->isVisible());
}

void tst_Startup::datasetThatCannotOpenEndsStart()
{
    TestDb t(TestDb::Backend::Sqlite);
    { auto m = openModule(t.settings(), false); }
    t.exec("DROP VIEW \"VTipSS\"");
    DatabaseSetting setting(t.settings().sqlitePath);
    ErrorCapture errors;
    Program program;
    // The datasets are read while the message loop runs, which then ends.
    std::optional<int> status = startProgram(*qobject_cast<Application*>(qApp), program);
    if (!status)
        status = QCoreApplication::exec();
    QCOMPARE(status, std::optional<int>(1));
    QCOMPARE(errors.texts.size(), 1);
    QVERIFY2(errors.texts[0].contains("VTipSS"), qPrintable(errors.texts[0]));
    // The ones before it in the order are open, it and the ones after it are not.
    QVERIFY(DataModule2->ADOTipK.active());
    QVERIFY(!DataModule2->ADOTipSS.active());
    QVERIFY(!DataModule2->VSPStrahS.active());
}

namespace {
class Throwing : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw db::DbError("Сбой обработчика");
        return QObject::event(e);
    }
};
} // namespace

void tst_Startup::uncaughtErrorIsShownAndProgramGoesOn()
{
    ErrorCapture errors;
    Throwing target;
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&target, &e);
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(errors.texts, QStringList({"Сбой обработчика", "Сбой обработчика"}));
}

// The real program on the offscreen platform creates its embedded database in
// the user's data folder and stays up with its main window.
void tst_Startup::executableCreatesDefaultDatabase()
{
    QTemporaryDir home;
    QProcess avto;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("AVTO_DATABASE");
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    avto.setProcessEnvironment(env);
    avto.start(AVTO_EXECUTABLE, {});
    QVERIFY(avto.waitForStarted());
    const QString file = home.filePath("data/avto/Avto.sqlite");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file) && QFile(file).size() > 0, 20000);
    QTest::qWait(500);
    QCOMPARE(avto.state(), QProcess::Running);
    QVERIFY(!avto.readAllStandardError().contains("avto:"));
    avto.terminate();
    avto.waitForFinished(10000);
    auto m = openModule(db::ConnectionSettings::sqlite(file));
    QVERIFY(!m->ADOAvto.created());
    QVERIFY(m->ADOTipK.recordCount() > 0);
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    tst_Startup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
