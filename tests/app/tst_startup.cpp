// The program's start on the embedded database, and its failures.
#include "application.h"
#include "databasechoice.h"
#include "dberror.h"
#include "messages.h"
#include "ordinaryuser.h"
#include "program.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "tform1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {
// Points the program's setting at a file for one test.
struct DatabaseSetting {
    explicit DatabaseSetting(const QString& value) { qputenv("AVTO_DATABASE", value.toUtf8()); }
    ~DatabaseSetting() { qunsetenv("AVTO_DATABASE"); }
};

// A variable of the environment set for one test, and put back after it.
struct Variable {
    Variable(const char* name, const QString& value) : name(name), had(qEnvironmentVariableIsSet(name)), old(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~Variable()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    const char* name;
    bool had;
    QByteArray old;
};

// What the program writes to standard error meanwhile.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved = ::dup(2);
        file.open();
        ::dup2(file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        file.seek(0);
        return QString::fromLocal8Bit(file.readAll());
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        saved = -1;
    }
    QTemporaryFile file;
    int saved = -1;
};

struct ErrorCapture {
    QStringList texts;
    QStringList details;
    MessageSink previous = setErrorSink([this](const QString& t) { texts << t; });
    DetailedSink previousDetailed = setDetailedErrorSink([this](const QString&, const QString& d) { details << d; });
    ~ErrorCapture()
    {
        setErrorSink(previous);
        setDetailedErrorSink(previousDetailed);
    }
};

struct MessageCapture {
    QStringList texts;
    MessageSink previous = setMessageSink([this](const QString& t) { texts << t; });
    ~MessageCapture() { setMessageSink(previous); }
};
} // namespace

class tst_Startup : public QObject {
    Q_OBJECT
private slots:
    void startsOnNewDatabase();
    void missingRegistryEndsStart();
    void unreadableConfigurationEndsStart();
    void refusesForeignFile();
    void readOnlyRegistrySaidAtStart();
    void superuserInstallSaidAtStart();
    void datasetThatCannotOpenEndsStart();
    void uncaughtErrorIsShownAndProgramGoesOn();
    void executableCreatesDefaultDatabase();
    void malformedServerSettingNeverShowsPassword_data();
    void malformedServerSettingNeverShowsPassword();
};

void tst_Startup::startsOnNewDatabase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/Avto.sqlite");
    DatabaseSetting setting(path);
    ErrorCapture errors;
    MessageCapture messages;
    Program program;
    QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program, chooseRegistry(std::nullopt, true)),
             std::nullopt);
    QVERIFY(errors.texts.isEmpty());
    QVERIFY(messages.texts.isEmpty());
    QVERIFY(QFile::exists(path));
    QVERIFY(program.mainWindow->isVisible());
    QCOMPARE(program.mainWindow->windowTitle(), QString("Form1"));
    for (db::TableDataset* d : DataModule2->tableDatasets())
        QVERIFY2(d->active(), qPrintable(d->objectName()));
    QVERIFY(DataModule2->VSPStrahS.active());
    QVERIFY(DataModule2->ADOCvet.recordCount() > 0);
}

// A setting naming no file fails the start with status 1 and makes nothing.
void tst_Startup::missingRegistryEndsStart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/Avto.sqlite");
    DatabaseSetting setting(path);
    ErrorCapture errors;
    Program program;
    QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program), std::optional<int>(1));
    QCOMPARE(errors.texts, QStringList{"Файл реестра не найден: " + path});
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(!program.mainWindow);
}

void tst_Startup::unreadableConfigurationEndsStart()
{
    QTemporaryDir home;
    const Variable config("XDG_CONFIG_HOME", home.filePath("config"));
    const Variable data("XDG_DATA_HOME", home.filePath("data"));
    const QString file = home.filePath("config/avto/avto.conf");
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("database=/srv/Avto.sqlite\n");
    f.close();
    QVERIFY(f.setPermissions(QFile::WriteOwner));
    ErrorCapture errors;
    std::optional<int> status;
    {
        OrdinaryUser clerk;
        Program program;
        status = startProgram(*qobject_cast<Application*>(qApp), program);
    }
    QCOMPARE(status, std::optional<int>(1));
    QCOMPARE(errors.texts.size(), 1);
    QVERIFY2(errors.texts[0].startsWith("Не удалось прочитать файл настроек " + file + ": "),
             qPrintable(errors.texts[0]));
    QVERIFY(!QFile::exists(home.filePath("data")));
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
    // What failed in words; why, in the layer's own text, behind it.
    QCOMPARE(errors.texts[0], QStringLiteral("Не удалось открыть базу данных %1.").arg(path));
    QCOMPARE(errors.details.size(), 1);
    QVERIFY2(errors.details[0].contains("не является базой данных SQLite"), qPrintable(errors.details[0]));
    QVERIFY(!program.mainWindow->isVisible());
}

// A registry the clerk may not change starts for reading, and says so once.
void tst_Startup::readOnlyRegistrySaidAtStart()
{
    TestDb t(TestDb::Backend::Sqlite);
    const QString path = t.settings().sqlitePath;
    { TestModule m(t, Datasets::Closed); }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    DatabaseSetting setting(path);
    ErrorCapture errors;
    MessageCapture messages;
    {
        OrdinaryUser clerk;
        Program program;
        QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program), std::nullopt);
        QVERIFY(program.mainWindow->isVisible());
        for (db::TableDataset* d : DataModule2->tableDatasets())
            QVERIFY2(d->active(), qPrintable(d->objectName()));
        QVERIFY(DataModule2->ADOCvet.recordCount() > 0);
    }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(errors.texts.isEmpty());
    QCOMPARE(messages.texts, QStringList{"Реестр открыт только для чтения: изменения не будут сохранены."});
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"Avto.sqlite"});
}

// A registry a superuser installs runs its procedures as one: the start that
// installed it says so on its error output and in the status line, and the
// next start does not.
void tst_Startup::superuserInstallSaidAtStart()
{
    if (!TestDb::postgresAvailable())
        QSKIP("a server's superuser");
    TestDb t(TestDb::Backend::Postgres);
    DatabaseSetting setting(QString::fromUtf8(t.settings().conninfo));
    ErrorCapture errors;
    MessageCapture messages;
    for (const bool installs : {true, false}) {
        StderrCapture output;
        Program program;
        QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!program.mainWindow->readingDatasets(), 30000);
        const QLabel* notice = program.mainWindow->findChild<QLabel*>("StatusNote");
        const QString printed = output.text();
        QCOMPARE(notice != nullptr, installs);
        QCOMPARE(printed.contains("суперпользовател"), installs);
        if (installs) {
            QVERIFY2(notice->text().contains("суперпользовател"), qPrintable(notice->text()));
            QVERIFY(notice->isVisible());
        }
    }
    QVERIFY(errors.texts.isEmpty());
    QVERIFY(messages.texts.isEmpty());
}

void tst_Startup::datasetThatCannotOpenEndsStart()
{
    TestDb t(TestDb::Backend::Sqlite);
    { TestModule m(t, Datasets::Closed); }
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
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    avto.setProcessEnvironment(env);
    avto.start(AVTO_EXECUTABLE, {});
    QVERIFY(avto.waitForStarted());
    const QString file = home.filePath("data/avto/Avto.sqlite");
    QTRY_VERIFY_WITH_TIMEOUT(registryCommitted(file), 20000);
    QCOMPARE(avto.state(), QProcess::Running);
    QVERIFY(!avto.readAllStandardError().contains("avto:"));
    avto.terminate();
    avto.waitForFinished(10000);
    TestModule m(db::ConnectionSettings::sqlite(file));
    QVERIFY(!m->ADOAvto.created());
    QVERIFY(m->ADOTipK.recordCount() > 0);
}

void tst_Startup::malformedServerSettingNeverShowsPassword_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("secret");   // the password and the pieces that must not show
    const QStringList plain = {"S3cretPW", "S3cret"};
    const QStringList split = {"S3c", "retPW"};
    QTest::newRow("unclosed IPv6 host") << "postgresql://clerk:S3cretPW@[::1/Avto" << plain;
    QTest::newRow("@ in the password") << "postgresql://clerk:S3c@retPW@127.0.0.1:1/Avto" << split;
    QTest::newRow("@ in the password, bad host") << "postgresql://clerk:S3c@retPW@[::1/Avto" << split;
    QTest::newRow("/ in the password") << "postgresql://clerk:S3c/retPW@127.0.0.1:1/Avto" << split;
    QTest::newRow("blank in the password") << "postgresql://clerk:S3c retPW@127.0.0.1:1/Avto" << split;
    QTest::newRow("escaped @ and /") << "postgresql://clerk:S3c%40ret%2FPW@127.0.0.1:1/Avto"
                                     << QStringList{"S3c", "ret", "S3c%40ret"};
    QTest::newRow("bad escape") << "postgresql://clerk:S3c%zzretPW@127.0.0.1:1/Avto" << split;
    QTest::newRow("bad query word") << "postgresql://clerk:S3cretPW@127.0.0.1:1/Avto?x=1" << plain;
    QTest::newRow("password in the query") << "postgresql://127.0.0.1:1/Avto?password=S3cretPW&port=S3cretPW" << plain;
    QTest::newRow("unclosed quote") << "host=127.0.0.1 port=1 password='S3c retPW" << split;
    QTest::newRow("blank, unquoted") << "host=127.0.0.1 port=1 password=S3c retPW" << split;
    QTest::newRow("password as the port") << "host=127.0.0.1 port=S3cretPW password=S3cretPW" << plain;
}

// Whatever is wrong with the setting, the start fails without a piece of
// the password on standard error or in the message box.
void tst_Startup::malformedServerSettingNeverShowsPassword()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, secret);
    DatabaseSetting env(setting);
    ErrorCapture errors;
    QString printed;
    {
        StderrCapture stderrText;
        Program program;
        QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program), std::optional<int>(1));
        printed = stderrText.text();
    }
    QCOMPARE(errors.texts.size(), 1);
    QVERIFY2(printed.contains("avto:"), qPrintable(printed));
    for (const QString& piece : secret) {
        QVERIFY2(!printed.contains(piece), qPrintable(printed));
        QVERIFY2(!errors.texts[0].contains(piece), qPrintable(errors.texts[0]));
        QVERIFY(!db::ConnectionSettings::fromSetting(setting).describe().contains(piece));
    }
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    tst_Startup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
