#include "application.h"

#include "filedialogs.h"
#include "messages.h"

#include <QLibraryInfo>
#include <QTranslator>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("avto"));
    // Russian texts and formats whatever the system's locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // No dialog may open the registry's files to guess their types.
    watchFileDialogs();
}

void Application::installTranslations()
{
    auto* qt = new QTranslator(this);
    if (qt->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qt);
}

void Application::report(const ErrorReport& error)
{
    if (startingUp) {
        // The first error is the one start-up ends on; later ones are dropped.
        if (!startupError)
            startupError = error;
        return;
    }
    ShowErrorReport(error.text, error.detail);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report(caughtErrorReport());
    }
    // An event whose handler threw counts as handled.
    return true;
}
