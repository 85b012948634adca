// The typical Qt program the start is measured against: nine QSqlQueryModels
// fetched in full, then the window. It links Qt Widgets and Qt SQL only; the
// SQL driver's plugin comes in when the database is opened.
#include "childreport.h"

#include <QApplication>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const char* const views[] = {"VAvtomobil", "VAvtovladelec", "VCvet", "VMarka", "VModel",
                             "VStrahovayaK", "VStrahovka", "VTipK", "VTipSS"};

// AVTO_DATABASE as the program reads it: key=value words name a server,
// anything else a file.
QSqlDatabase databaseOf(const QString& setting)
{
    static const QRegularExpression keyValue(QStringLiteral("^[A-Za-z_]+\\s*="));
    if (!keyValue.match(setting).hasMatch()) {
        QSqlDatabase base = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        base.setDatabaseName(setting);
        return base;
    }
    QSqlDatabase base = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
    for (const QString& word : setting.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList kv = word.split(QLatin1Char('='));
        if (kv.size() != 2)
            continue;
        if (kv[0] == QLatin1String("host"))
            base.setHostName(kv[1]);
        else if (kv[0] == QLatin1String("port"))
            base.setPort(kv[1].toInt());
        else if (kv[0] == QLatin1String("dbname"))
            base.setDatabaseName(kv[1]);
        else if (kv[0] == QLatin1String("user"))
            base.setUserName(kv[1]);
    }
    return base;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QSqlDatabase base = databaseOf(qEnvironmentVariable("AVTO_DATABASE").trimmed());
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
        const double answered = child::sinceSpawn();
        child::reportWhenIdle(answered, answered);
    });
    return app.exec();
}
