#include "program.h"

#include "application.h"
#include "commandline.h"
#include "databasechoice.h"
#include "dberror.h"
#include "messages.h"
#include "samplecommand.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "waitprogress.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QIconEngine>

#include <cstdio>

Program::Program() = default;

Program::~Program()
{
    // Child windows still read the datasets while they close.
    mainWindow.reset();
    if (DataModule2 == dataModule.get())
        DataModule2 = nullptr;
}

namespace {
void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// An icon of pictures whose sizes are known beforehand, read the first time
// a picture is asked for: QIcon::addFile reads every picture at once, and a
// start on a screen that shows no window icon never asks for one.
class DeferredIcon : public QIconEngine {
public:
    void add(const QString& file, const QSize& size) { files.append({file, size}); }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    // The pictures are the normal ones, as QIcon::addFile makes them.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off)
            for (const auto& file : files)
                sizes.append(file.second);
        return sizes;
    }
    bool isNull() override { return files.isEmpty(); }
    QIconEngine* clone() const override { return new DeferredIcon(*this); }

private:
    const QIcon& icon()
    {
        if (read.isNull())
            for (const auto& [file, size] : files)
                read.addFile(file, size);
        return read;
    }

    QList<std::pair<QString, QSize>> files;
    QIcon read;
};

// The application icon, every size of it that the program carries; each
// picture's size is in its name ("avto-48.png").
QIcon programIcon()
{
    auto* engine = new DeferredIcon;
    const QDir pictures(QStringLiteral(":/icons"));
    for (const QString& name : pictures.entryList(QDir::Files)) {
        const int side = name.section(QLatin1Char('-'), -1).section(QLatin1Char('.'), 0, 0).toInt();
        engine->add(pictures.filePath(name), QSize(side, side));
    }
    return QIcon(engine);
}

int failStartup(const ErrorReport& error)
{
    print(stderr, QStringLiteral("avto: %1\n").arg(error.text));
    if (!error.detail.isEmpty())
        print(stderr, QStringLiteral("avto: %1\n").arg(error.detail));
    ShowErrorReport(error.text, error.detail);
    return 1;
}
} // namespace

std::optional<int> startProgram(Application& app, Program& program, const db::ConnectionSettings& settings)
{
    app.setWindowIcon(programIcon());
    program.mainWindow = std::make_unique<TForm1>();
    try {
        program.dataModule = std::make_unique<TDataModule2>(settings, waitProgress());
    } catch (const db::DbError& e) {
        // The clerk who cancelled the wait for the server knows why the
        // program ends: no box to click away.
        if (e.reason() == db::Reason::Cancelled) {
            print(stderr, QStringLiteral("avto: %1\n").arg(errorReport(e).text));
            return 1;
        }
        return failStartup(errorReport(e));
    }
    DataModule2 = program.dataModule.get();
    // Said once, at the start that installed or upgraded the registry.
    if (const QString notice = program.dataModule->ADOAvto.installNotice(); !notice.isEmpty()) {
        print(stderr, QStringLiteral("avto: %1\n").arg(notice));
        program.mainWindow->showNotice(notice);
    }

    // The datasets are read while the message loop runs; a failure there
    // ends the program as one here would.
    QObject::connect(program.mainWindow.get(), &TForm1::datasetsFailed, &app,
                     [](const QString& text, const QString& detail) {
                         QCoreApplication::exit(failStartup({text, detail}));
                     });
    app.setStartingUp(true);
    program.mainWindow->readDatasets();
    program.mainWindow->show();
    app.setStartingUp(false);
    if (auto error = app.takeStartupError())
        return failStartup(*error);
    // The clerk may go on reading; each save would fail with its own message.
    if (program.dataModule->ADOAvto.readOnly())
        ShowMessage(QStringLiteral("Реестр открыт только для чтения: изменения не будут сохранены."));
    return std::nullopt;
}

namespace {
QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Whether every argument is UTF-8 text, as Qt reads it.
bool argumentsAreText(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i)
        if (!isUtf8(QByteArray(argv[i])))
            return false;
    return true;
}
} // namespace

std::optional<int> startProgram(Application& app, Program& program, const RegistryChoice& choice)
{
    if (!choice.refusal.isEmpty())
        return failStartup({choice.refusal, choice.detail});
    std::optional<int> status = startProgram(app, program, choice.settings);
    // A registry open for reading only is mostly read as it stood at start,
    // and a watch beside it could leave files in its folder: not followed.
    if (!status && choice.refresh && !program.dataModule->ADOAvto.readOnly())
        program.mainWindow->follow(program.dataModule->followChanges());
    return status;
}

std::optional<int> startProgram(Application& app, Program& program)
{
    return startProgram(app, program, chooseRegistry(std::nullopt, false));
}

int runProgram(int& argc, char** argv)
{
    // Read before any window system is needed, so that help, refusals and
    // the sample work from a text console too.
    const CommandLine command = parseCommandLine(argumentsOf(argc, argv));
    switch (command.action) {
    case CommandLine::Action::Help:
        print(stdout, helpText());
        return 0;
    case CommandLine::Action::Refuse:
        print(stderr, QStringLiteral("avto: %1\n\n%2").arg(command.error, helpText()));
        return 2;
    case CommandLine::Action::Sample: {
        QCoreApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("avto"));
        return runSampleCommand(command.sample);
    }
    case CommandLine::Action::Run:
        break;
    }
    if (command.remember) {
        if (auto refusal = refusalToRemember(*command.database)) {
            print(stderr, QStringLiteral("avto: %1\n").arg(*refusal));
            return 2;
        }
    }

    Application app(argc, argv);
    app.installTranslations();
    // Desktops find the launcher, and with it the icon, by this name.
    app.setDesktopFileName(QStringLiteral("ru.avto.Avto"));
    Program program;
    const bool databaseIsText = !command.database || !command.database->contains(QChar::ReplacementCharacter)
        || argumentsAreText(argc, argv);
    const RegistryChoice choice = chooseRegistry(command.database, command.create, databaseIsText);
    if (auto status = startProgram(app, program, choice))
        return *status;
    // Remembered once it opened, so that a mistyped setting is not kept.
    if (command.remember) {
        const QString file = configurationFile();
        if (auto error = rememberDatabase(file, choice.setting))
            print(stderr, QStringLiteral("avto: %1\n").arg(*error));
        else
            print(stdout, QStringLiteral("Настройка реестра запомнена в файле %1\n").arg(file));
    }
    return app.exec();
}
