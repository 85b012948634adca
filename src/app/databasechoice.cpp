#include "databasechoice.h"

#include "connectionsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <libpq-fe.h>

namespace {
const QString databaseKey = QStringLiteral("database");
}

DatabaseChoice chooseDatabase(const std::optional<QString>& commandLine, const QString& environment,
                              const QString& file)
{
    using Source = DatabaseChoice::Source;
    const std::pair<QString, Source> candidates[] = {
        {commandLine.value_or(QString()), Source::CommandLine},
        {environment, Source::Environment},
        {file, Source::File},
    };
    for (const auto& [setting, source] : candidates)
        if (!setting.trimmed().isEmpty())
            return {setting, source};
    return {};
}

QString configurationFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("avto/avto.conf"));
}

namespace {
bool isFilePath(const QString& setting)
{
    return db::ConnectionSettings::fromSetting(setting).backend == db::ConnectionSettings::Backend::Sqlite;
}
} // namespace

QString readDatabaseSetting(const QString& file)
{
    const QSettings settings(file, QSettings::IniFormat);
    // A value written by hand with a comma in it reads as a list.
    const QString setting = settings.value(databaseKey).toStringList().join(u',').trimmed();
    if (setting.isEmpty() || !isFilePath(setting))
        return setting;
    // No shell expands the file's paths, and a program started from a menu
    // has no working folder of the user's choosing: both mean the home folder.
    if (setting == u'~' || setting.startsWith(QLatin1String("~/")))
        return QDir::home().filePath(setting.mid(2));
    return QDir::home().absoluteFilePath(setting);
}

std::optional<QString> refusalToRemember(const QString& setting)
{
    const db::ConnectionSettings parsed = db::ConnectionSettings::fromSetting(setting);
    if (parsed.backend != db::ConnectionSettings::Backend::Postgres)
        return std::nullopt;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(parsed.conninfo.constData(), &error);
    if (!options) {
        const QString why = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("нет памяти");
        PQfreemem(error);
        return QStringLiteral("строка подключения не разбирается (%1) и не запоминается").arg(why);
    }
    bool password = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            password = true;
    PQconninfoFree(options);
    if (password)
        return QStringLiteral("строка подключения содержит пароль, а пароль в файл настроек не записывается; "
                              "уберите его из строки и сохраните в файле ~/.pgpass, откуда его берёт libpq");
    return std::nullopt;
}

std::optional<QString> rememberDatabase(const QString& file, const QString& setting)
{
    if (auto refusal = refusalToRemember(setting))
        return refusal;
    QSettings settings(file, QSettings::IniFormat);
    // A path is kept as it was meant where it was given.
    settings.setValue(databaseKey, isFilePath(setting) ? QFileInfo(setting).absoluteFilePath() : setting);
    settings.sync();
    // A file that does not read as settings is left as it is, not overwritten.
    if (settings.status() == QSettings::FormatError)
        return QStringLiteral("файл настроек %1 не разбирается и оставлен как есть").arg(file);
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("не удалось записать файл настроек %1").arg(file);
    return std::nullopt;
}
