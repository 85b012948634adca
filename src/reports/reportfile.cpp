#include "reportfile.h"

#include "reporterror.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

namespace reports {

namespace {

bool openWithDesktop(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

FileOpener& currentOpener()
{
    static FileOpener opener = openWithDesktop;
    return opener;
}

// Enough for years of reports in one folder; past it something else is wrong.
constexpr int maxCopies = 10000;

} // namespace

FileOpener setFileOpener(FileOpener opener)
{
    FileOpener previous = std::move(currentOpener());
    currentOpener() = opener ? std::move(opener) : FileOpener(openWithDesktop);
    return previous;
}

QString cannotWrite(const QString& path, const QString& reason)
{
    QString text = QStringLiteral("Не удалось записать файл \"%1\"").arg(QDir::toNativeSeparators(path));
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    return text;
}

QString cannotOpen(const QString& path)
{
    return QStringLiteral("Не удалось открыть файл \"%1\"").arg(QDir::toNativeSeparators(path));
}

QString createReportFile(const QString& base, const QString& suffix)
{
    // Empty when the folder does not exist; QDir would then mean the current one.
    const QString folderPath = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (folderPath.isEmpty())
        throw ReportError(cannotWrite(QStringLiteral("%1.%2").arg(base, suffix),
                                      QStringLiteral("временная папка не найдена")));
    const QDir folder(folderPath);
    QString path;
    for (int copy = 1; copy <= maxCopies; ++copy) {
        const QString name = copy == 1 ? QStringLiteral("%1.%2").arg(base, suffix)
                                       : QStringLiteral("%1 (%2).%3").arg(base).arg(copy).arg(suffix);
        path = folder.filePath(name);
        // NewOnly makes taking the name and creating the file one step.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (file.exists())
            continue;
        throw ReportError(cannotWrite(path, file.errorString()));
    }
    throw ReportError(cannotWrite(path, QString()));
}

void openReportFile(const QString& path)
{
    // A copy, so that an opener replacing itself cannot pull the rug.
    const FileOpener opener = currentOpener();
    if (!opener(path))
        throw ReportError(cannotOpen(path));
}

} // namespace reports
