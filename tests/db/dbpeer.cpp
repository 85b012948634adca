// A second program on the same registry, for the tests that need one: the
// program's own data layer in a process of its own. It reads commands from
// standard input, one a line, and answers each on standard output:
//   save NAME    adds a colour as the editor does   -> "done NAME" | "failed NAME <reason> <text>"
//   reload       reads every window's dataset anew  -> "rows <colours>" | "failed reload <reason> <text>"
//   loop PREFIX  saves PREFIX1, PREFIX2, ... until killed, with a reload now and then,
//                answering "done PREFIXn" once each commit has returned
//   readonly     -> "readonly 0|1"
//   quit
// The registry is named by the first argument (an SQLite file or a server's
// connection string); "started" (or "failed start <reason> <text>") comes first.
#include "dberror.h"
#include "registry.h"
#include "tdatamodule2.h"
#include "testdb.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void answer(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString failure(const QString& what, const db::DbError& e)
{
    return QStringLiteral("failed %1 %2 %3").arg(what).arg(int(e.reason())).arg(e.message().simplified());
}

bool save(TDataModule2& m, const QString& name)
{
    try {
        callProc(m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", name}});
        answer(QStringLiteral("done ") + name);
        return true;
    } catch (const db::DbError& e) {
        answer(failure(name, e));
        return false;
    }
}

void reload(TDataModule2& m)
{
    try {
        answer(QStringLiteral("rows %1").arg(reloadAll(m)));
    } catch (const db::DbError& e) {
        answer(failure(QStringLiteral("reload"), e));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: avto_dbpeer REGISTRY\n", stderr);
        return 2;
    }
    std::unique_ptr<TDataModule2> m;
    try {
        m = openModule(db::ConnectionSettings::fromSetting(QString::fromLocal8Bit(argv[1])));
    } catch (const db::DbError& e) {
        answer(failure(QStringLiteral("start"), e));
        return 1;
    }
    answer(QStringLiteral("started"));

    std::string raw;
    while (std::getline(std::cin, raw)) {
        const QString line = QString::fromUtf8(raw.c_str()).trimmed();
        const QString command = line.section(' ', 0, 0);
        const QString argument = line.section(' ', 1);
        if (command == QLatin1String("save")) {
            save(*m, argument);
        } else if (command == QLatin1String("reload")) {
            reload(*m);
        } else if (command == QLatin1String("loop")) {
            for (int n = 1;; ++n) {
                save(*m, argument + QString::number(n));
                if (n % 5 == 0)
                    reload(*m);
            }
        } else if (command == QLatin1String("readonly")) {
            answer(QStringLiteral("readonly %1").arg(m->ADOAvto.readOnly() ? 1 : 0));
        } else if (command == QLatin1String("quit")) {
            break;
        } else if (!command.isEmpty()) {
            answer(QStringLiteral("unknown ") + command);
        }
    }
    return 0;
}
