// The command line and the configuration file: which registry the program
// opens, what it remembers, what it refuses. The real program runs as a child
// process with its home, data and configuration folders in a temporary
// folder, so the user's own files are never touched.
#include "commandline.h"
#include "databasechoice.h"
#include "sampledata.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <optional>

namespace {

// A home of its own for one run of the program.
struct Home {
    // The folder and everything in it is deleted with the Home, so a Home must be declared before
    // any Started that runs in it: the child process is then ended first.
    QTemporaryDir dir;
    // Must agree with XDG_CONFIG_HOME as set in environment(); the tests write and look for the
    // file here, while the program works out the path by itself.
    QString config() const { return dir.filePath("config/avto/avto.conf"); }
    QString embedded() const { return dir.filePath("data/avto/Avto.sqlite"); }
    QString file(const QString& name) const { return dir.filePath(name); }

    // Starts from the test's own environment and replaces only what decides where the program
    // reads and writes. An empty `avtoDatabase` means that the variable is not set at all.
    QProcessEnvironment environment(const QString& avtoDatabase = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value inherited from the shell that runs the tests would win over the configuration
        // file and break every test that expects the file or the default to be used.
        env.remove("AVTO_DATABASE");
        if (!avtoDatabase.isEmpty())
            env.insert("AVTO_DATABASE", avtoDatabase);
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }
    // The folder is made first, since opening a QFile does not create missing folders. The file is
    // closed when `f` goes out of scope, so the whole text is on disk before a program is started.
    // A failed QVERIFY leaves only this function, not the test that called it.
    void writeConfig(const QByteArray& text) const
    {
        QDir().mkpath(QFileInfo(config()).path());
        QFile f(config());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

struct Run {
    // Stays -1 when the program crashed or did not end in time. The tests expect 0, 1 or 2, so
    // such a run cannot pass for a normal one.
    int exitCode = -1;
    QString out, err;
};

// A run that ends by itself: help, refusals, the sample.
Run runToEnd(const Home& home, const QStringList& arguments, const QString& avtoDatabase = QString())
{
    QProcess avto;
    avto.setProcessEnvironment(home.environment(avtoDatabase));
    // Relative paths given to the program are resolved inside the temporary home.
    avto.setWorkingDirectory(home.dir.path());
    avto.start(AVTO_EXECUTABLE, arguments);
    Run r;
    // On a crash or after 60 seconds the default Run is returned, with empty output. A process
    // still running then is killed by the destructor of `avto`.
    if (!avto.waitForFinished(60000) || avto.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = avto.exitCode();
    r.out = QString::fromUtf8(avto.readAllStandardOutput());
    r.err = QString::fromUtf8(avto.readAllStandardError());
    return r;
}

// The program started and stays up with its main window, until it is ended.
class Started {
public:
    // Only starts the process and does not wait: a test calls waitForStarted() or printed() next.
    // `program` is there for pathNotUtf8(), which has to go through a shell.
    Started(const Home& home, const QStringList& arguments, const QString& avtoDatabase = QString(),
            const QString& program = AVTO_EXECUTABLE)
    {
        avto.setProcessEnvironment(home.environment(avtoDatabase));
        avto.setWorkingDirectory(home.dir.path());
        avto.start(program, arguments);
    }
    // Waits until the program has printed `text` to standard error.
    bool printed(const QString& text)
    {
        // Each read empties the process's buffer, so the pieces are collected in `err` and the
        // whole is searched again on each try. A text that arrives in two pieces is found, and a
        // Cyrillic letter cut between two reads is decoded whole. qWaitFor keeps the event loop
        // turning while it waits.
        const bool seen = QTest::qWaitFor(
            [&] { return QString::fromUtf8(err += avto.readAllStandardError()).contains(text); }, 20000);
        // Shows what did arrive, since the failed QVERIFY in the test would say only that
        // printed() returned false.
        if (!seen)
            qWarning("%s", err.constData());
        return seen;
    }
    // Filled by printed() alone. A test that reads standard error from `avto` itself takes those
    // bytes away from later calls of printed().
    QByteArray err;
    ~Started()
    {
        // Asks the program to end and kills it after 10 seconds. Tests put a Started in a block of
        // its own when they compare the folder afterwards, so that the program is gone before the
        // comparison.
        avto.terminate();
        if (!avto.waitForFinished(10000))
            avto.kill();
    }
    QProcess avto;
};

// Tells only that the file is there and not empty; the contents are not looked at. An SQLite file
// has no size until something is written to it.
bool isDatabase(const QString& path)
{
    return QFile::exists(path) && QFile(path).size() > 0;
}

// Every file and folder under `root`, for telling that nothing was made.
QStringList treeOf(const QString& root)
{
    QStringList entries;
    // Hidden brings in dot files, and System brings in links that point nowhere, so neither can be
    // made unnoticed. Only the paths are listed, not sizes or contents.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    // QDirIterator promises no order, and two lists of the same folder must compare equal.
    entries.sort();
    return entries;
}

// A missing or unreadable file gives the same empty result as an empty one, so a test that must
// tell them apart checks for existence as well.
QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The class has no fields, and tests that need files make a Home of their own, so tests and rows
// can run alone or in any order. Qt Test runs a slot once for each row of the `_data` function
// that bears its name.
class tst_CommandLine : public QObject {
    Q_OBJECT
private slots:
    void precedence_data();
    void precedence();
    void parsing_data();
    void parsing();
    void configurationFileKeepsSetting_data();
    void configurationFileKeepsSetting();
    void refreshSetting_data();
    void refreshSetting();
    void configurationFileWrittenByHand_data();
    void configurationFileWrittenByHand();
    void relativePathRememberedWhereGiven();
    void passwordNeverRemembered_data();
    void passwordNeverRemembered();
    void rememberWritesFileOnceOpened();
    void rememberRefusesPassword();
    void unreadableConfigurationRefused_data();
    void unreadableConfigurationRefused();
    void missingRegistryRefused_data();
    void missingRegistryRefused();
    void createMakesNewRegistry();
    void homeFolderOnCommandLine();
    void pathNotUtf8_data();
    void pathNotUtf8();
    void helpListsOptions();
    void unknownOptionRefused_data();
    void unknownOptionRefused();
    void sampleBuildsRegistry();
    void sampleRefusesExistingPath();
    void samplePrintsNoPassword_data();
    void samplePrintsNoPassword();
};

// Each of the three places names a registry of its own; the one expected is
// the one the program creates, and no other is touched.
void tst_CommandLine::precedence_data()
{
    QTest::addColumn<bool>("commandLine");
    QTest::addColumn<bool>("environment");
    QTest::addColumn<bool>("file");
    // A key of the `paths` map in precedence(). The rows cover all eight combinations of the three
    // switches.
    QTest::addColumn<QString>("opened");

    QTest::newRow("nothing: the embedded database") << false << false << false << "default";
    QTest::newRow("file only") << false << false << true << "file";
    QTest::newRow("environment only") << false << true << false << "environment";
    QTest::newRow("environment over file") << false << true << true << "environment";
    QTest::newRow("command line only") << true << false << false << "command line";
    QTest::newRow("command line over file") << true << false << true << "command line";
    QTest::newRow("command line over environment") << true << true << false << "command line";
    QTest::newRow("command line over both") << true << true << true << "command line";
}

void tst_CommandLine::precedence()
{
    QFETCH(bool, commandLine);
    QFETCH(bool, environment);
    QFETCH(bool, file);
    QFETCH(QString, opened);

    Home home;
    // Four different paths, so that the file which appears tells which setting won. The one for
    // the configuration file has a Cyrillic name, which must survive being written and read back.
    const QMap<QString, QString> paths = {{"command line", home.file("command line.sqlite")},
                                          {"environment", home.file("environment.sqlite")},
                                          {"file", home.file("файл.sqlite")},
                                          {"default", home.embedded()}};
    if (file)
        QCOMPARE(rememberDatabase(home.config(), paths["file"]), std::nullopt);
    // New files are made only when asked for.
    const QStringList arguments = QStringList{"--create"}
        + (commandLine ? QStringList{"--database", paths["command line"]} : QStringList{});
    Started avto(home, arguments, environment ? paths["environment"] : QString());
    QVERIFY(avto.avto.waitForStarted());
    // The file exists before the registry in it is complete, so the test waits for the committed
    // registry and not just for the file.
    QTRY_VERIFY_WITH_TIMEOUT(registryCommitted(paths[opened]), 20000);
    // A program that made the registry and then quit would fail here; the next line catches one
    // that stays up but has reported an error.
    QCOMPARE(avto.avto.state(), QProcess::Running);
    QVERIFY(!avto.avto.readAllStandardError().contains("avto:"));
    // For "environment over file", environment.sqlite has been made by now, and the command line,
    // configuration file and embedded paths must all be absent.
    for (auto it = paths.begin(); it != paths.end(); ++it)
        if (it.key() != opened)
            QVERIFY2(!QFile::exists(it.value()), qPrintable(it.key()));

    // The function that decides, on the same table.
    const DatabaseChoice choice = chooseDatabase(commandLine ? std::optional(paths["command line"]) : std::nullopt,
                                                 environment ? paths["environment"] : QString(),
                                                 readDatabaseSetting(home.config()));
    // The embedded database is expressed as an empty setting, not as its path.
    QCOMPARE(choice.setting, opened == "default" ? QString() : paths[opened]);
}

void tst_CommandLine::parsing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    // An empty string stands for "not given": parsing() turns a missing value into an empty one
    // before comparing.
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("sample");

    using A = CommandLine::Action;
    QTest::newRow("none") << QStringList{} << int(A::Run) << "" << false << "";
    // The value has equals signs of its own and must arrive uncut.
    QTest::newRow("database") << QStringList{"--database", "host=db port=5433"} << int(A::Run) << "host=db port=5433" << false << "";
    QTest::newRow("database with =") << QStringList{"--database=/srv/Avto.sqlite"} << int(A::Run) << "/srv/Avto.sqlite" << false << "";
    QTest::newRow("remember") << QStringList{"--database", "a.sqlite", "--remember"} << int(A::Run) << "a.sqlite" << true << "";
    // The table has no column for `--create`; this row shows only that the option is accepted and
    // leaves the other results alone.
    QTest::newRow("create") << QStringList{"--database", "a.sqlite", "--create"} << int(A::Run) << "a.sqlite" << false << "";
    QTest::newRow("sample with create") << QStringList{"--sample", "s", "--create"} << int(A::Refuse) << "" << false << "";
    QTest::newRow("sample") << QStringList{"--sample", "s.sqlite"} << int(A::Sample) << "" << false << "s.sqlite";
    QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << "" << false << "";
    QTest::newRow("short help") << QStringList{"-h"} << int(A::Help) << "" << false << "";
    QTest::newRow("Qt's own options let through") << QStringList{"-platform", "offscreen", "-style", "fusion", "-reverse"}
                                                   << int(A::Run) << "" << false << "";
    QTest::newRow("unknown option") << QStringList{"--colour"} << int(A::Refuse) << "" << false << "";
    QTest::newRow("argument") << QStringList{"registry.sqlite"} << int(A::Refuse) << "" << false << "";
    QTest::newRow("database without value") << QStringList{"--database"} << int(A::Refuse) << "" << false << "";
    // A value of blanks alone counts as empty and is refused.
    QTest::newRow("empty database") << QStringList{"--database", " "} << int(A::Refuse) << "" << false << "";
    QTest::newRow("remember without database") << QStringList{"--remember"} << int(A::Refuse) << "" << false << "";
    QTest::newRow("remember with a value") << QStringList{"--database", "a", "--remember=yes"} << int(A::Refuse) << "" << false << "";
    QTest::newRow("sample with database") << QStringList{"--sample", "s", "--database", "a"} << int(A::Refuse) << "" << false << "";
    QTest::newRow("empty sample") << QStringList{"--sample", ""} << int(A::Refuse) << "" << false << "";
}

void tst_CommandLine::parsing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, database);
    QFETCH(bool, remember);
    QFETCH(QString, sample);

    // The first entry takes the place of the program's name. If the parser did not skip it, "avto"
    // would be refused as a stray argument, as "registry.sqlite" is.
    const CommandLine c = parseCommandLine(QStringList{"avto"} + arguments);
    QCOMPARE(int(c.action), action);
    // A refusal has an error text, and any other result has none.
    QCOMPARE(c.error.isEmpty(), action != int(CommandLine::Action::Refuse));
    // After a refusal the remaining fields are not compared; their values in those rows are only
    // fillers.
    if (action == int(CommandLine::Action::Refuse))
        return;
    QCOMPARE(c.database.value_or(QString()), database);
    QCOMPARE(c.remember, remember);
    QCOMPARE(c.sample, sample);
}

void tst_CommandLine::configurationFileKeepsSetting_data()
{
    // The values hold characters that mean something in INI files, such as comma, semicolon,
    // backslash, hash, brackets, quotes and equals sign. Each must come back exactly as given.
    QTest::addColumn<QString>("setting");
    QTest::newRow("file with spaces and Cyrillic") << "/home/клерк/Мои документы/Avto.sqlite";
    QTest::newRow("key=value words") << "host=/run/postgresql port=5433 dbname=Avto";
    QTest::newRow("URI") << "postgresql://clerk@office.example/Avto?sslmode=require";
    QTest::newRow("a comma") << "host=one,two dbname=Avto";
    QTest::newRow("quotes and semicolon") << "host=db application_name='a;b'";
    QTest::newRow("comma and blank in a path") << "/x/a, b.sqlite";
    QTest::newRow("semicolon in a path") << "/x/semi;colon.sqlite";
    QTest::newRow("backslash in a path") << "/x/back\\slash.sqlite";
    QTest::newRow("hash and brackets") << "/x/#1 [old].sqlite";
    QTest::newRow("in double quotes") << "/x/\"quoted\"";
    QTest::newRow("equals signs") << "/x/a=b.sqlite";
}

void tst_CommandLine::configurationFileKeepsSetting()
{
    QFETCH(QString, setting);
    Home home;
    // The file already has a key of another name, so the test also shows that remembering a
    // setting changes the file rather than replacing it.
    home.writeConfig("; written by hand\n[General]\nwindow=kept\n");
    QCOMPARE(rememberDatabase(home.config(), setting), std::nullopt);
    QCOMPARE(readDatabaseSetting(home.config()), setting);
    QVERIFY(contentsOf(home.config()).contains("window=kept"));
    // Written again over itself, it still reads the same.
    QCOMPARE(rememberDatabase(home.config(), setting), std::nullopt);
    QCOMPARE(readDatabaseSetting(home.config()), setting);
}

void tst_CommandLine::configurationFileWrittenByHand_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("setting");   // "HOME/" stands for the home folder
    QTest::newRow("no section") << QByteArray("database=/srv/Avto.sqlite\n") << "/srv/Avto.sqlite";
    QTest::newRow("UTF-8 and spaces") << QByteArray("[General]\ndatabase = /home/клерк/Мои документы/Avto.sqlite\n")
                                      << "/home/клерк/Мои документы/Avto.sqlite";
    // Only the first equals sign separates key from value: the key is "database" and the value is
    // "host=/run/postgresql dbname=Avto".
    QTest::newRow("key=value words") << QByteArray("database=host=/run/postgresql dbname=Avto\n")
                                     << "host=/run/postgresql dbname=Avto";
    QTest::newRow("a comma") << QByteArray("database=host=one,two dbname=Avto\n") << "host=one,two dbname=Avto";
    // Double quotes around the whole value are taken off.
    QTest::newRow("a comma quoted") << QByteArray("database=\"host=one, two dbname=Avto\"\n") << "host=one, two dbname=Avto";
    QTest::newRow("home folder") << QByteArray("database=~/registry/Avto.sqlite\n") << "HOME/registry/Avto.sqlite";
    // A relative path written by hand counts from the home folder, not from the folder the program
    // is started in.
    QTest::newRow("relative path") << QByteArray("database=Avto.sqlite\n") << "HOME/Avto.sqlite";
    // A key without a value and a file without the key both read as an empty setting, the same
    // that chooseDatabase() gives for the embedded database.
    QTest::newRow("empty") << QByteArray("database=\n") << "";
    QTest::newRow("other keys only") << QByteArray("[General]\nwindow=1\n") << "";
    QTest::newRow("comma and blank") << QByteArray("database=/x/a, b.sqlite\n") << "/x/a, b.sqlite";
    QTest::newRow("semicolon") << QByteArray("database=/x/semi;colon\n") << "/x/semi;colon";
    QTest::newRow("backslash") << QByteArray("database=/x/back\\slash\n") << "/x/back\\slash";
    QTest::newRow("comments and line ends") << QByteArray("# mine\r\n; also\r\ndatabase=/x/a.sqlite\r\n") << "/x/a.sqlite";
}

void tst_CommandLine::configurationFileWrittenByHand()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, setting);
    Home home;
    home.writeConfig(text);
    // readDatabaseSetting() runs here in the test process, so "~" and relative paths resolve to
    // the real home folder, not to the temporary one. With a home of /home/u, "HOME/Avto.sqlite"
    // becomes "/home/u/Avto.sqlite".
    setting.replace("HOME/", QDir::homePath() + "/");
    QCOMPARE(readDatabaseSetting(home.config()), setting);
}

void tst_CommandLine::refreshSetting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("follows");
    // With an empty text no file is written at all. Following others' changes is the default, and
    // in these rows only "off" turns it off.
    QTest::newRow("no file") << QByteArray() << true;
    QTest::newRow("no key") << QByteArray("database=/srv/Avto.sqlite\n") << true;
    QTest::newRow("off") << QByteArray("database=/srv/Avto.sqlite\nrefresh=off\n") << false;
    QTest::newRow("off, spaced and quoted") << QByteArray("[General]\n refresh = \"off\"\r\n") << false;
    QTest::newRow("on") << QByteArray("refresh=on\n") << true;
}

// refresh=off in the file: the open windows no longer follow others' changes.
void tst_CommandLine::refreshSetting()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, follows);
    Home home;
    if (!text.isEmpty())
        home.writeConfig(text);
    QCOMPARE(readRefreshSetting(home.config()), follows);
    // The database key beside it is read as before.
    if (text.startsWith("database="))
        QCOMPARE(readDatabaseSetting(home.config()), QString("/srv/Avto.sqlite"));
}

void tst_CommandLine::relativePathRememberedWhereGiven()
{
    Home home;
    const QString before = QDir::currentPath();
    // The current folder belongs to the whole test process, so it is set back before anything is
    // compared: a failed QCOMPARE returns at once and would leave later tests in a deleted folder.
    QVERIFY(QDir::setCurrent(home.dir.path()));
    const std::optional<QString> error = rememberDatabase(home.config(), "registry/Avto.sqlite");
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(error, std::nullopt);
    // The path is made absolute against the folder current at the time of remembering. Neither the
    // file nor its "registry" folder has to exist.
    QCOMPARE(readDatabaseSetting(home.config()), home.file("registry/Avto.sqlite"));
}

void tst_CommandLine::passwordNeverRemembered_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("key=value") << "host=db password=secret dbname=Avto";
    QTest::newRow("quoted") << "host=db password='se cret'";
    QTest::newRow("URI user and password") << "postgresql://clerk:secret@db/Avto";
    QTest::newRow("URI query") << "postgresql://clerk@db/Avto?password=secret";
    // The closing quote is missing, so this does not parse as a connection string; it must be
    // refused all the same and not stored as if it were a path.
    QTest::newRow("not a connection string") << "host=db password='secret";
}

void tst_CommandLine::passwordNeverRemembered()
{
    QFETCH(QString, setting);
    Home home;
    // An earlier setting is stored first, so that the refusal is checked against a file with
    // contents which must stay as they are.
    QCOMPARE(rememberDatabase(home.config(), "/srv/before.sqlite"), std::nullopt);
    const QByteArray before = contentsOf(home.config());
    const std::optional<QString> refusal = rememberDatabase(home.config(), setting);
    QVERIFY(refusal);
    QCOMPARE(contentsOf(home.config()), before);
    QVERIFY(!refusal->contains("secret"));
}

void tst_CommandLine::rememberWritesFileOnceOpened()
{
    Home home;
    const QString path = home.file("Реестр.sqlite");
    {
        Started avto(home, {"--database", path, "--remember", "--create"});
        QVERIFY(avto.avto.waitForStarted());
        // The setting is written only after the registry has opened, so once it can be read the
        // database file must already be there.
        QTRY_COMPARE_WITH_TIMEOUT(readDatabaseSetting(home.config()), path, 20000);
        QVERIFY(isDatabase(path));
        QCOMPARE(avto.avto.state(), QProcess::Running);
    }
    // The next start without a setting opens it from the file.
    QFile::remove(path);
    // The first program has ended with its block and its file is deleted. This start names no
    // database, so the file can reappear at `path` only if the setting came from the configuration
    // file.
    Started again(home, {"--create"});
    QVERIFY(again.avto.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isDatabase(path), 20000);
    QVERIFY(!QFile::exists(home.embedded()));

    // A setting that cannot be opened is not remembered.
    Home other;
    // The file exists but is no database, so the failure comes from opening it and not from a
    // missing path.
    QFile letter(other.file("letter.txt"));
    QVERIFY(letter.open(QIODevice::WriteOnly));
    letter.write(QByteArray(512, 'z'));
    letter.close();
    Started failed(other, {"--database", letter.fileName(), "--remember"});
    QVERIFY(failed.avto.waitForStarted());
    // The start failed once its text is printed; its message then waits for the user.
    QByteArray err;
    // Reading takes the bytes out of the process's buffer, so they are gathered across tries, as
    // in printed().
    QTRY_VERIFY_WITH_TIMEOUT((err += failed.avto.readAllStandardError()).contains("avto:"), 20000);
    QVERIFY(!QFile::exists(other.config()));
}

void tst_CommandLine::rememberRefusesPassword()
{
    Home home;
    const Run r = runToEnd(home, {"--database", "host=/nonexistent password=secret", "--remember"});
    // Exit code 2 means that the command line was refused; a sample that could not be built ends
    // with 1.
    QCOMPARE(r.exitCode, 2);
    // The refusal points to .pgpass, the file from which PostgreSQL's client library takes
    // passwords.
    QVERIFY2(r.err.contains(".pgpass"), qPrintable(r.err));
    QVERIFY(!r.err.contains("secret"));
    QVERIFY(!QFile::exists(home.config()));
    QVERIFY(!QFile::exists(home.embedded()));
}

// A configuration that cannot be read opens no registry in its place.
void tst_CommandLine::unreadableConfigurationRefused_data()
{
    QTest::addColumn<QByteArray>("text");   // empty: the file is a folder
    QTest::addColumn<QString>("why");
    QTest::newRow("a folder") << QByteArray() << "это папка";
    // The key is accepted under [General] or under no section; another section is an error and is
    // not skipped.
    QTest::newRow("a section of its own") << QByteArray("[avto]\ndatabase=/srv/Avto.sqlite\n") << "[avto]";
    QTest::newRow("an unclosed section") << QByteArray("[General\ndatabase=/srv/Avto.sqlite\n") << "[General";
    // The length is given because the bytes include a zero, at which the constructor would
    // otherwise stop.
    QTest::newRow("random bytes") << QByteArray("\x8f\xff\x01Z\xc3(\x9a\n\x00\x17", 10) << "UTF-8";
    // The message gives the number of the faulty line, counted from 1.
    QTest::newRow("a line of no key") << QByteArray("database /srv/Avto.sqlite\n") << "строка 1";
    QTest::newRow("the key twice") << QByteArray("database=/a\ndatabase=/b\n") << "дважды";
}

void tst_CommandLine::unreadableConfigurationRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, why);
    Home home;
    if (text.isEmpty())
        QVERIFY(QDir().mkpath(home.config()));
    else
        home.writeConfig(text);
    // readDatabaseSetting() must throw: if it returns, QFAIL ends the test. The message has to
    // name both the file and the reason.
    try {
        readDatabaseSetting(home.config());
        QFAIL("read");
    } catch (const ConfigurationError& e) {
        QVERIFY2(e.text().contains(home.config()) && e.text().contains(why), qPrintable(e.text()));
    }
    // Taken after the faulty configuration is in place, so any difference later was made by the
    // program or by rememberDatabase().
    const QStringList before = treeOf(home.dir.path());
    {
        Started avto(home, {});
        QVERIFY(avto.printed("Не удалось прочитать файл настроек " + home.config()));
    }
    QCOMPARE(treeOf(home.dir.path()), before);
    // Nor is it overwritten by a setting to remember.
    QVERIFY(rememberDatabase(home.config(), "/srv/Avto.sqlite"));
    QCOMPARE(treeOf(home.dir.path()), before);
}

// A path that names no file is refused, whichever of the three settings
// gives it, and nothing is made, not even its folders.
void tst_CommandLine::missingRegistryRefused_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("command line") << "command line";
    QTest::newRow("environment") << "environment";
    QTest::newRow("configuration file") << "file";
}

void tst_CommandLine::missingRegistryRefused()
{
    QFETCH(QString, where);
    Home home;
    // None of the folders in this path exist, so making even the first would show in the tree.
    const QString path = home.file("Documets/registry/Avto.sqlite");
    if (where == "file")
        home.writeConfig(("database=" + path + "\n").toUtf8());
    const QStringList before = treeOf(home.dir.path());
    {
        // Just one of the three places gives the path; for "file" both the arguments and the
        // variable stay empty.
        Started avto(home, where == "command line" ? QStringList{"--database", path} : QStringList{},
                     where == "environment" ? path : QString());
        // The line end is part of the text looked for, so the message must stop right after the
        // full path.
        QVERIFY(avto.printed("avto: Файл реестра не найден: " + path + "\n"));
    }
    QCOMPARE(treeOf(home.dir.path()), before);
}

void tst_CommandLine::createMakesNewRegistry()
{
    Home home;
    // The folder "new" is missing too: with `--create` the program makes the folders as well as
    // the file.
    const QString path = home.file("new/Avto.sqlite");
    Started avto(home, {"--database", path, "--create"});
    QVERIFY(avto.avto.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isDatabase(path), 20000);
    QVERIFY(!QFile::exists(home.embedded()));
}

// "~/" where no shell expanded it means the home folder, as in the file.
void tst_CommandLine::homeFolderOnCommandLine()
{
    Home home;
    // QProcess passes arguments without a shell, so the program receives the "~" itself and
    // resolves it with the HOME that environment() has set.
    Started avto(home, {"--database", "~/reg.sqlite", "--create"});
    QVERIFY(avto.avto.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isDatabase(home.file("reg.sqlite")), 20000);
    // Taken literally, "~" would have become a folder in the working directory, which is the
    // temporary home.
    QVERIFY(!QFile::exists(home.file("~")));
}

// A name in bytes that are not UTF-8 cannot be named through Qt: the
// program refuses it rather than open a file of another name.
void tst_CommandLine::pathNotUtf8_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("command line") << "command line";
    QTest::newRow("environment") << "environment";
}

void tst_CommandLine::pathNotUtf8()
{
    QFETCH(QString, where);
    Home home;
    // Put together as bytes, since a QString cannot hold this name unchanged.
    const QByteArray name = QFile::encodeName(home.dir.path()) + "/caf\xe9.sqlite";
    { TestModule m(db::ConnectionSettings::sqlite(home.file("registry.sqlite")), Datasets::Closed); }
    // The registry is made under a plain name and closed by the end of the block above, then
    // renamed with the C function, which takes the raw bytes. A real registry is thus there, and
    // the refusal cannot be due to a missing file.
    QCOMPARE(::rename(QFile::encodeName(home.file("registry.sqlite")).constData(), name.constData()), 0);
    const QStringList before = treeOf(home.dir.path());
    // Only a shell passes the bytes as they are.
    const QString script = where == "command line"
        ? "exec \"$0\" --database \"$(printf 'caf\\351.sqlite')\""
        : "AVTO_DATABASE=\"$(printf 'caf\\351.sqlite')\" exec \"$0\"";
    {
        // After `-c` and the script, the next argument becomes `$0`, here the program. In the
        // script, printf's octal 351 is 3*64 + 5*8 + 1 = 233, which is the 0xe9 of the name above.
        // `exec` puts the program in the shell's place, so ending the process ends the program
        // itself.
        Started avto(home, {"-c", script, AVTO_EXECUTABLE}, QString(), "/bin/sh");
        // The text looked for stops at "caf", just before the byte that is not UTF-8.
        QVERIFY(avto.printed("avto: Путь к файлу реестра не в кодировке UTF-8, и программа не может его открыть: caf"));
    }
    QCOMPARE(treeOf(home.dir.path()), before);
}

void tst_CommandLine::helpListsOptions()
{
    Home home;
    const Run r = runToEnd(home, {"--help"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, helpText());
    // The comparison above would also pass if an option were missing from helpText() itself, so
    // the options are spelled out here.
    for (const char* option : {"--database НАСТРОЙКА", "--remember", "--create", "--sample ПУТЬ", "--help", "Использование: avto"})
        QVERIFY2(r.out.contains(QString::fromUtf8(option)), option);
    QVERIFY(!QFile::exists(home.embedded()));
}

void tst_CommandLine::unknownOptionRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "--colour";
    QTest::newRow("argument") << QStringList{"Avto.sqlite"} << "Avto.sqlite";
}

void tst_CommandLine::unknownOptionRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    Home home;
    const Run r = runToEnd(home, arguments);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(named), qPrintable(r.err));
    // The help goes to standard error after a refusal, and standard output stays empty; with
    // `--help` it is printed to standard output.
    QVERIFY(r.err.contains(helpText()));
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(home.embedded()));
}

void tst_CommandLine::sampleBuildsRegistry()
{
    Home home;
    const QString path = home.file("пример реестра.sqlite");
    const Run r = runToEnd(home, {"--sample", path});
    QCOMPARE(r.exitCode, 0);
    // The path has a blank in it, so the suggested command must quote it to work when pasted into
    // a shell.
    QVERIFY2(r.out.contains("avto --database '" + path + "'"), qPrintable(r.out));
    QVERIFY(!QFile::exists(home.embedded()));

    TestModule m(db::ConnectionSettings::sqlite(path));
    // makeRegistry() is called again here for the expected numbers, so the test needs no change
    // when the sample grows.
    QCOMPARE(m->ADOAvtovladelec.recordCount(), int(sample::makeRegistry().owners.size()));
    QCOMPARE(m->ADOAvtomobil.recordCount(), int(sample::makeRegistry().cars.size()));
}

void tst_CommandLine::sampleRefusesExistingPath()
{
    Home home;
    // The user's own registry, and a file that is not one.
    const QString registry = home.embedded();
    { TestModule m(db::ConnectionSettings::sqlite(registry), Datasets::Closed); }
    const QString letter = home.file("letter.txt");
    QFile f(letter);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Dear clerk");
    f.close();
    // A link to a file not there yet: the sample would land where it points.
    const QString link = home.file("link.sqlite");
    // The target does not exist, so a check that follows the link would find nothing in the way.
    QVERIFY(QFile::link(home.file("nowhere.sqlite"), link));

    for (const QString& path : {registry, letter, link}) {
        // For the link this is empty before and after, as its target is missing; the check after
        // the loop shows that the target was not made.
        const QByteArray before = contentsOf(path);
        const Run r = runToEnd(home, {"--sample", path});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(path), qPrintable(r.err));
        QCOMPARE(contentsOf(path), before);
    }
    QVERIFY(!QFile::exists(home.file("nowhere.sqlite")));
    TestModule m(db::ConnectionSettings::sqlite(registry));
    // The registry still opens and has no owners, so no sample records were added to it.
    QCOMPARE(m->ADOAvtovladelec.recordCount(), 0);
}

void tst_CommandLine::samplePrintsNoPassword_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("built on the server") << true << 0;
    QTest::newRow("server not reached") << false << 1;
}

// A server string holding a password: neither the summary and the commands
// it suggests nor a refusal repeat it.
void tst_CommandLine::samplePrintsNoPassword()
{
    QFETCH(bool, reachable);
    QFETCH(int, exitCode);
    // Filled only for the reachable server and kept until the test returns, so the test database
    // is there while the program builds the sample in it.
    std::optional<TestDb> server;
    // A host that begins with a slash is a socket folder to PostgreSQL's client library, so the
    // connection fails without any network.
    QString setting = "host=/nonexistent dbname=avto";
    if (reachable) {
        if (!TestDb::postgresAvailable())
            QSKIP("AVTO_TEST_PG names no PostgreSQL server");
        server.emplace(TestDb::Backend::Postgres);
        setting = QString::fromUtf8(server->settings().conninfo);
    }
    Home home;
    const Run r = runToEnd(home, {"--sample", setting + " password=Sekret42"});
    QCOMPARE(r.exitCode, exitCode);
    // Looking for the password in empty output would prove nothing, so there must be some.
    QVERIFY(!(r.out + r.err).isEmpty());
    QVERIFY2(!(r.out + r.err).contains("Sekret42"), qPrintable(r.out + r.err));
}

int main(int argc, char** argv)
{
    // The test shows no windows of its own, so the core application is enough; it supplies the
    // event loop that QProcess and the timed waits need.
    QCoreApplication app(argc, argv);
    tst_CommandLine test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_commandline.moc"
