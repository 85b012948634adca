/*
 * Builds the registry in a place that is still free and prints the command that opens it. For a
 * file the existence test has to come before the build, because a failed build deletes the files
 * at that path; for a server nothing is deleted.
 */
#include "samplecommand.h"

#include "connectionsettings.h"
#include "databasechoice.h"
#include "dberror.h"
#include "sampleregistry.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace {

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int refuse(const QString& text)
{
    print(stderr, QStringLiteral("avto: %1\n").arg(text));
    return 1;
}

// A database file left half filled is worse than none.
void removeDatabaseFiles(const QString& path)
{
    // SQLite may leave these side files next to the database; the empty suffix is the database
    // itself. Removing one that is absent just fails, unnoticed.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

QString shellWord(const QString& text)
{
    // Unicode properties let \w match Cyrillic letters, so a path made of them stays unquoted. An
    // empty text does not match and becomes ''.
    static const QRegularExpression plain(QStringLiteral("^[\\w@%+=:,./-]+$"), QRegularExpression::UseUnicodePropertiesOption);
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
    // one and reopens: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

int runSampleCommand(const QString& setting)
{
    db::ConnectionSettings settings = db::ConnectionSettings::fromSetting(setting);
    QString shown = setting;
    const bool file = settings.backend == db::ConnectionSettings::Backend::Sqlite;
    if (file) {
        const QFileInfo target(setting);
        // exists() follows links and is false for a dangling one, so links are tested separately.
        if (target.exists() || target.isSymLink())
            return refuse(QStringLiteral("%1 уже существует; пример реестра создаётся только в новом файле").arg(setting));
        // Absolute, so the printed command works from another directory too.
        shown = target.absoluteFilePath();
        settings = db::ConnectionSettings::sqlite(shown);
    }

    // The string of a server is the user's own; one holding a password is not repeated.
    const QString command = file || !refusalToRemember(setting) ? shellWord(shown) : QStringLiteral("СТРОКА_ПОДКЛЮЧЕНИЯ");
    SampleSummary summary;
    try {
        summary = buildSampleRegistry(settings);
    } catch (const db::DbError& e) {
        if (file)
            removeDatabaseFiles(shown);
        return refuse(QStringLiteral("пример реестра не создан: %1").arg(e.message()));
    }
    print(stdout, QStringLiteral("Создан пример реестра в %1: владельцев %2, автомобилей %3, полисов %4, "
                                 "страховых случаев %5.\n"
                                 "Чтобы открыть его, запустите программу так:\n"
                                 "    avto --database %6\n"
                                 "Чтобы программа открывала его и при запуске из меню:\n"
                                 "    avto --database %6 --remember\n")
                      .arg(settings.describe())
                      .arg(summary.owners)
                      .arg(summary.cars)
                      .arg(summary.policies)
                      .arg(summary.cases)
                      .arg(command));
    return 0;
}
