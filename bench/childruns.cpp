#include "childruns.h"

#include "application.h"
#include "connectionsettings.h"
#include "program.h"
#include "tform1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimer>
#include <cstdio>

namespace child {

namespace {

long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}

// Once idle a while, the figures and the end.
void reportWhenIdle(double answered, double opened)
{
    static bool reported = false;
    if (std::exchange(reported, true))
        return;
    QTimer::singleShot(500, [answered, opened] {
        std::printf("result %.4f %.4f %ld %ld\n", answered, opened, statusKb("VmRSS:"), statusKb("VmHWM:"));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

const char* const views[] = {"VAvtomobil", "VAvtovladelec", "VCvet", "VMarka", "VModel",
                             "VStrahovayaK", "VStrahovka", "VTipK", "VTipSS"};

} // namespace

int runProgram(int& argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    Application app(argc, argv);
    Program program;
    double answered = -1, opened = -1;
    if (auto failed = startProgram(app, program))
        return *failed;
    // The first turn of the message loop after the showing: the window answers.
    QTimer::singleShot(0, [&] {
        answered = double(clock.nsecsElapsed()) / 1e9;
        if (!program.mainWindow->readingDatasets()) {
            opened = answered;
            reportWhenIdle(answered, opened);
        }
    });
    QObject::connect(program.mainWindow.get(), &TForm1::datasetsOpened, [&] {
        opened = double(clock.nsecsElapsed()) / 1e9;
        if (answered < 0)
            answered = opened;
        reportWhenIdle(answered, opened);
    });
    return app.exec();
}

int runTypicalQt(int& argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    const db::ConnectionSettings settings = db::ConnectionSettings::fromEnvironment();
    QSqlDatabase base;
    if (settings.backend == db::ConnectionSettings::Backend::Sqlite) {
        base = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        base.setDatabaseName(settings.sqlitePath);
    } else {
        base = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
        for (const QByteArray& word : settings.conninfo.split(' ')) {
            const QList<QByteArray> kv = word.split('=');
            if (kv.size() != 2)
                continue;
            const QString value = QString::fromUtf8(kv[1]);
            if (kv[0] == "host")
                base.setHostName(value);
            else if (kv[0] == "port")
                base.setPort(value.toInt());
            else if (kv[0] == "dbname")
                base.setDatabaseName(value);
            else if (kv[0] == "user")
                base.setUserName(value);
        }
    }
    if (!base.open()) {
        std::fprintf(stderr, "%s\n", base.lastError().text().toLocal8Bit().constData());
        return 1;
    }
    std::vector<std::unique_ptr<QSqlQueryModel>> models;
    for (const char* view : views) {
        auto m = std::make_unique<QSqlQueryModel>();
        m->setQuery(QStringLiteral("SELECT * FROM \"%1\"").arg(QLatin1String(view)), base);
        while (m->canFetchMore())
            m->fetchMore();
        models.push_back(std::move(m));
    }
    QMainWindow window;
    auto* grid = new QTableView(&window);
    grid->setModel(models.front().get());
    window.setCentralWidget(grid);
    window.resize(1280, 681);
    window.show();
    QTimer::singleShot(0, [&] {
        const double answered = double(clock.nsecsElapsed()) / 1e9;
        reportWhenIdle(answered, answered);
    });
    return app.exec();
}

Result spawn(const char* flag, const QString& database)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("AVTO_DATABASE"), database);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(flag)});
    Result r;
    if (!p.waitForFinished(900000) || p.exitCode() != 0)
        return r;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("result "))
            continue;
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 5)
            continue;
        r = {true, f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble()};
    }
    return r;
}

} // namespace child
