/*
 * Turns the argument list into a CommandLine and builds the help text. Both work from
 * programOptions, so a new row is accepted and described at once, but parseCommandLine must still
 * be taught to act on it. Parsing stops at the first thing wrong and returns Refuse with a Russian
 * sentence. Checks of single options come before checks of how they combine.
 */
#include "commandline.h"

#include <QCommandLineParser>

namespace {

struct OptionDef {
    const char* name;
    const char* valueName;   // nullptr: a switch
    const char* description;
};

const OptionDef programOptions[] = {
    {"database", "НАСТРОЙКА",
     "открыть реестр по настройке: путь к файлу SQLite или строка подключения PostgreSQL "
     "(URI postgresql://… или слова libpq «ключ=значение»)"},
    {"remember", nullptr,
     "запомнить настройку --database в файле ~/.config/avto/avto.conf для следующих запусков; "
     "строка с паролем не запоминается: пароль хранит файл ~/.pgpass"},
    {"create", nullptr,
     "создать новый пустой реестр, если файла, выбранного настройкой, ещё нет; "
     "без этого параметра несуществующий файл не открывается"},
    {"sample", "ПУТЬ",
     "создать по пути ПУТЬ новую базу данных с примером реестра и выйти; "
     "существующий путь не принимается"},
    {"help", nullptr, "показать эту справку и выйти"},
};

// The options QGuiApplication and QApplication take for themselves, and
// whether each takes a value.
const std::pair<const char*, bool> qtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"session", true},
    {"style", true}, {"stylesheet", true}, {"display", true}, {"geometry", true},
    {"reverse", false}, {"widgetcount", false}, {"nograb", false}, {"dograb", false},
};

QString option(const QString& name)
{
    return QStringLiteral("--") + name;
}

// Words in lines of at most 78 characters, each opened by `indent`.
QString wrapped(const QString& text, const QString& indent)
{
    QString result, line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the space that joins the word. With an indent of 6 and 60 characters in the
        // line, a word of 11 still fits (6 + 60 + 1 + 11 = 78) and one of 12 starts a new line. A
        // word too long for a line of its own is not cut.
        if (!line.isEmpty() && indent.size() + line.size() + 1 + word.size() > 78) {
            result += indent + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return result + indent + line + u'\n';
}

} // namespace

QString helpText()
{
    // The order of sources told here is the one chooseDatabase follows, so the two must change
    // together.
    QString text = QStringLiteral(
        "Использование: avto [параметры]\n"
        "\n"
        "Ведение реестра автострахования. Реестр выбирается так: параметр --database,\n"
        "иначе переменная окружения AVTO_DATABASE, иначе настройка database в файле\n"
        "~/.config/avto/avto.conf, иначе встроенная база ~/.local/share/avto/Avto.sqlite.\n"
        "\n"
        "Параметры:\n");
    for (const OptionDef& o : programOptions) {
        QString head = QStringLiteral("  ") + option(QString::fromLatin1(o.name));
        if (o.valueName)
            head += u' ' + QString::fromUtf8(o.valueName);
        text += head + u'\n';
        text += wrapped(QString::fromUtf8(o.description), QStringLiteral("      "));
    }
    return text;
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Makes "-platform" mean the same as "--platform"; by default the parser would take it as a
    // row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionDef& o : programOptions) {
        QStringList names{QString::fromLatin1(o.name)};
        if (qstrcmp(o.name, "help") == 0)
            names << QStringLiteral("h");
        // The value name is what makes the parser expect a value; without one the option is a
        // switch. The empty description goes unused, since helpText() prints the table itself.
        parser.addOption(o.valueName ? QCommandLineOption(names, QString(), QString::fromUtf8(o.valueName))
                                     : QCommandLineOption(names));
    }
    // Registered only so that parse() lets them through; their values are not read here. The flag
    // matters too: if "platform" were a switch, the word after it would be refused as an extra
    // argument.
    for (const auto& [name, takesValue] : qtOptions)
        parser.addOption(takesValue ? QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"))
                                    : QCommandLineOption(QString::fromLatin1(name)));

    CommandLine c;
    // Fields filled before the refusal stay filled, so a caller must look at action first.
    auto refuse = [&c](const QString& error) {
        c.action = CommandLine::Action::Refuse;
        c.error = error;
        return c;
    };
    if (!parser.parse(arguments)) {
        // Telling the two remaining errors apart relies on Qt's English sentences. That holds
        // because runProgram parses before installTranslations() is called. The option's name is
        // what stands between the first two apostrophes.
        if (!parser.unknownOptionNames().isEmpty())
            return refuse(QStringLiteral("неизвестный параметр %1").arg(option(parser.unknownOptionNames().constFirst())));
        // The parser's own sentence names the option.
        if (parser.errorText().startsWith(QLatin1String("Missing value")))
            return refuse(QStringLiteral("параметру не задано значение: %1").arg(parser.errorText().section(u'\'', 1, 1)));
        return refuse(QStringLiteral("параметр не принимает значения: %1").arg(parser.errorText().section(u'\'', 1, 1)));
    }
    // Help wins over extra arguments and clashing options, but not over a parse error above.
    if (parser.isSet(QStringLiteral("help"))) {
        c.action = CommandLine::Action::Help;
        return c;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("лишний аргумент %1").arg(parser.positionalArguments().constFirst()));

    if (parser.isSet(QStringLiteral("database"))) {
        // When the option is repeated, value() gives the last one. The setting is kept untrimmed;
        // trimming serves only the test for blank.
        c.database = parser.value(QStringLiteral("database"));
        if (c.database->trimmed().isEmpty())
            return refuse(QStringLiteral("параметру --database задана пустая настройка"));
    }
    c.remember = parser.isSet(QStringLiteral("remember"));
    c.create = parser.isSet(QStringLiteral("create"));
    if (c.remember && !c.database)
        return refuse(QStringLiteral("параметр --remember запоминает настройку --database и без неё не задаётся"));
    if (parser.isSet(QStringLiteral("sample"))) {
        if (c.database || c.remember || c.create)
            return refuse(QStringLiteral("параметр --sample не сочетается с --database, --remember и --create"));
        c.sample = parser.value(QStringLiteral("sample"));
        if (c.sample.trimmed().isEmpty())
            return refuse(QStringLiteral("параметру --sample задан пустой путь"));
        c.action = CommandLine::Action::Sample;
    }
    return c;
}
