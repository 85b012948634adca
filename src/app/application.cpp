#include "application.h"

#include "dberror.h"
#include "messages.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("avto"));
    // Russian texts and formats whatever the system's locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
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
    } catch (const db::DbError& e) {
        report(errorReport(e));
    } catch (const std::exception& e) {
        report({QString::fromLocal8Bit(e.what()), QString()});
    } catch (...) {
        report({QStringLiteral("Неизвестная ошибка"), QString()});
    }
    return true;
}
