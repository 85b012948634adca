/*
 * Works out which registry to open and can write that choice to the configuration file.
 * chooseRegistry gathers the sources, lets chooseDatabase pick one, then expands and checks the
 * result, putting a failure in refusal instead of throwing. readConfiguration is the single parser
 * behind both setting readers and rememberDatabase. It throws ConfigurationError on a line it does
 * not understand, and rememberDatabase relies on that to leave such a file alone.
 */
#include "databasechoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <libpq-fe.h>

namespace {
const QString databaseKey = QStringLiteral("database");
const QString generalSection = QStringLiteral("[General]");
const QString refreshKey = QStringLiteral("refresh");
}

DatabaseChoice chooseDatabase(const std::optional<QString>& commandLine, const QString& environment,
                              const QString& file)
{
    using Source = DatabaseChoice::Source;
    // The order of the rows is the order of precedence. A blank setting, even one of spaces, falls
    // through to the next; a chosen one is returned untrimmed.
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
    // The generic location does not depend on the application's name, so the folder "avto" is
    // spelled out here.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("avto/avto.conf"));
}

namespace {
bool isFilePath(const QString& setting)
{
    return db::ConnectionSettings::fromSetting(setting).backend == db::ConnectionSettings::Backend::Sqlite;
}

// A configuration file line by line, as the program reads and writes it: no
// QSettings rules, so that a value means what its line says.
struct ConfigurationText {
    // Comments and unknown keys are kept here too, since rememberDatabase writes the whole list
    // back.
    QStringList lines;
    // Counted from 0; messages to the user add 1.
    int databaseLine = -1;   // the line of the key `database`, if any
    QString database;        // its value
    QString refresh;         // the value of the key `refresh`, if any
};

[[noreturn]] void unreadable(const QString& file, const QString& cause)
{
    throw ConfigurationError(QStringLiteral("Не удалось прочитать файл настроек %1: %2")
                                 .arg(QDir::toNativeSeparators(file), cause));
}

// A value in double quotes loses them; nothing else in it is special.
QString unquoted(const QString& value)
{
    // The length test leaves a lone quote alone, as that one character both starts and ends the
    // value.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2);
    return value;
}

QString quotedIfNeeded(const QString& value)
{
    // unquoted() takes one pair off on reading, so a value that has quotes of its own is given a
    // second pair to come back unchanged.
    return value.startsWith(u'"') && value.endsWith(u'"') ? u'"' + value + u'"' : value;
}

ConfigurationText readConfiguration(const QString& file)
{
    ConfigurationText text;
    const QFileInfo info(file);
    // exists() follows links and is false for a dangling one. Such a link is not taken for a
    // missing file; it goes on to open() and is reported.
    if (!info.exists() && !info.isSymLink())
        return text;
    if (info.isDir())
        unreadable(file, QStringLiteral("это папка"));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        unreadable(file, f.errorString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        unreadable(file, f.errorString());
    // Stateless makes a sequence cut off at the end of the file an error instead of something to
    // be continued by a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString all = utf8(bytes);
    if (utf8.hasError() || all.contains(QChar(0)))
        unreadable(file, QStringLiteral("текст не в кодировке UTF-8"));
    text.lines = all.split(u'\n');
    // Text that ends in a line feed splits into one empty piece too many: "a=1\n" gives "a=1" and
    // "". Kept, it would add a blank line at each rewrite.
    if (text.lines.constLast().isEmpty())
        text.lines.removeLast();
    for (int i = 0; i < text.lines.size(); ++i) {
        QString& line = text.lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#') || trimmed == generalSection)
            continue;
        // Only the first equals sign separates, so "database=host=h dbname=d" has the value
        // "host=h dbname=d". The test below for 0 or less also catches a line with an empty key.
        const qsizetype equals = trimmed.indexOf(u'=');
        if (trimmed.startsWith(u'[') || equals <= 0)
            unreadable(file, QStringLiteral("строка %1 «%2» — не ключ=значение и не раздел [General]")
                                 .arg(i + 1).arg(trimmed.left(60)));
        const QString key = trimmed.left(equals).trimmed();
        // A repeated refresh is accepted and the last one counts, unlike database, where a second
        // line is an error.
        if (key == refreshKey)
            text.refresh = unquoted(trimmed.mid(equals + 1).trimmed());
        if (key != databaseKey)
            continue;
        if (text.databaseLine >= 0)
            unreadable(file, QStringLiteral("ключ database задан дважды, в строках %1 и %2")
                                 .arg(text.databaseLine + 1).arg(i + 1));
        text.databaseLine = i;
        text.database = unquoted(trimmed.mid(equals + 1).trimmed());
    }
    return text;
}
} // namespace

QString readDatabaseSetting(const QString& file)
{
    const QString setting = readConfiguration(file).database;
    // An empty setting must stay empty: resolved against the home folder it would name that folder
    // and no longer count as none.
    if (setting.isEmpty() || !isFilePath(setting))
        return setting;
    // No shell expands the file's paths, and a program started from a menu
    // has no working folder of the user's choosing: both mean the home folder.
    const QString expanded = expandHome(setting);
    return expanded != setting ? expanded : QDir::home().absoluteFilePath(setting);
}

bool readRefreshSetting(const QString& file)
{
    // Only "off", in either case, turns it off; a missing key or another word leaves it on.
    return readConfiguration(file).refresh.compare(QLatin1String("off"), Qt::CaseInsensitive) != 0;
}

QString expandHome(const QString& setting)
{
    if (!isFilePath(setting))
        return setting;
    const QString path = setting.trimmed();
    if (path == u'~')
        return QDir::homePath();
    // "~name/…" is not expanded and comes back as given, as does a connection string above.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::home().filePath(path.mid(2));
    return setting;
}

bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on the conversion to QString, so without this variable hasError() would be
    // asked before a byte was read.
    [[maybe_unused]] const QString text = utf8(bytes);
    return !utf8.hasError();
}

RegistryChoice chooseRegistry(const std::optional<QString>& commandLine, bool create, bool commandLineIsText)
{
    RegistryChoice r;
    // The raw bytes are kept for isUtf8() below, because fromUtf8() replaces bad ones and hides
    // them.
    const QByteArray environmentBytes = qgetenv("AVTO_DATABASE");
    const QString environment = QString::fromUtf8(environmentBytes);
    QString file;
    // A file that cannot be read matters only when nothing before it chose.
    if (commandLine.value_or(QString()).trimmed().isEmpty() && environment.trimmed().isEmpty()) {
        try {
            file = readDatabaseSetting(configurationFile());
        } catch (const ConfigurationError& e) {
            r.refusal = e.text();
            return r;
        }
    }
    // Read whichever source chose the registry, since refresh applies to them all.
    try {
        r.refresh = readRefreshSetting(configurationFile());
    } catch (const ConfigurationError&) {
        // A file that cannot be read leaves the program as it would be without one.
    }
    const DatabaseChoice choice = chooseDatabase(commandLine, environment, file);
    r.setting = expandHome(choice.setting);
    r.settings = db::ConnectionSettings::fromSetting(r.setting);
    // A setting from the file needs no check here, as readConfiguration has already refused text
    // that is not UTF-8.
    const bool text = choice.source == DatabaseChoice::Source::CommandLine ? commandLineIsText
        : choice.source == DatabaseChoice::Source::Environment           ? isUtf8(environmentBytes)
                                                                          : true;
    if (!text) {
        r.refusal = QStringLiteral("Путь к файлу реестра не в кодировке UTF-8, и программа не может его открыть: %1")
                        .arg(QDir::toNativeSeparators(r.setting.trimmed()));
        return r;
    }
    // A mistyped path would otherwise open a new empty registry that looks
    // as if every record were gone.
    if (choice.source != DatabaseChoice::Source::Default && !create
        && r.settings.backend == db::ConnectionSettings::Backend::Sqlite && !QFileInfo::exists(r.settings.sqlitePath))
        r.refusal = QStringLiteral("Файл реестра не найден: %1")
                        .arg(QDir::toNativeSeparators(QFileInfo(r.settings.sqlitePath).absoluteFilePath()));
    return r;
}

std::optional<QString> refusalToRemember(const QString& setting)
{
    // The file holds one setting a line, so a line break would cut the value short.
    if (setting.contains(u'\n') || setting.contains(u'\r'))
        return QStringLiteral("настройка с переводом строки не запоминается");
    const db::ConnectionSettings parsed = db::ConnectionSettings::fromSetting(setting);
    if (parsed.backend != db::ConnectionSettings::Backend::Postgres)
        return std::nullopt;
    char* error = nullptr;
    // libpq reads both the URI and the keyword form, so a password is found in either. A null
    // result without a message means it ran out of memory.
    PQconninfoOption* options = PQconninfoParse(parsed.conninfo.constData(), &error);
    if (!options) {
        const QString cause = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("нет памяти");
        PQfreemem(error);
        return QStringLiteral("строка подключения не разбирается (%1) и не запоминается").arg(cause);
    }
    bool password = false;
    // The array ends at a null keyword and lists options the string does not set, with a null val.
    // An empty password counts as none.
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
    // runProgram asks this before opening the registry; asking again makes the rule hold for
    // whatever setting arrives here.
    if (auto refusal = refusalToRemember(setting))
        return refusal;
    ConfigurationText text;
    try {
        text = readConfiguration(file);
    } catch (const ConfigurationError&) {
        // A file that does not read as settings is left as it is, not overwritten.
        return QStringLiteral("файл настроек %1 не разбирается и оставлен как есть").arg(file);
    }
    // A path is kept as it was meant where it was given.
    const QString value = isFilePath(setting) ? QFileInfo(expandHome(setting)).absoluteFilePath() : setting.trimmed();
    const QString line = databaseKey + u'=' + quotedIfNeeded(value);
    // Replacing the line in place keeps the order of the file. Appending is enough otherwise,
    // because readConfiguration accepts no section but [General]. A missing file starts as an
    // empty list.
    if (text.databaseLine >= 0)
        text.lines[text.databaseLine] = line;
    else
        text.lines << line;
    const QString cannot = QStringLiteral("не удалось записать файл настроек %1").arg(file);
    // QSaveFile does not create folders, so a first save needs this.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return cannot;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return cannot;
    // The result of write() need not be tested: QSaveFile remembers a failed write and commit()
    // then returns false, leaving the old file in place.
    out.write((text.lines.join(u'\n') + u'\n').toUtf8());
    if (!out.commit())
        return cannot;
    return std::nullopt;
}
