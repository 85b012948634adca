#include "reportfile.h"

#include "messages.h"
#include "reporterror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reports {

namespace {

void tellNotOpened(const QString& path)
{
    ShowMessage(notOpened(path));
}

// xdg-open, watched until it ends: QDesktopServices says only whether it
// started, while a missing program for the type, or one that fails, shows
// up only in its exit status. A program that is still showing the file when
// this one ends is left running.
bool openWithDesktop(const QString& path)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, path](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            tellNotOpened(path);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, path](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        tellNotOpened(path);
        process->deleteLater();
    });
    process->start();
    return true;
}

FileOpener& currentOpener()
{
    static FileOpener opener = openWithDesktop;
    return opener;
}

// Enough for years of reports in one folder; past it something else is wrong.
constexpr int maxCopies = 10000;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes the report folder, or takes the one there if it is a real folder of
// this user's; its mode is set to the user's alone. A link, or another
// user's folder, is refused: the reports hold every owner's name and address.
void makePrivateFolder(const QString& folder, const QString& file)
{
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw ReportError(cannotWrite(file, systemError(errno)));
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw ReportError(cannotWrite(file, errno == ELOOP || errno == ENOTDIR
                                                ? QStringLiteral("%1 — не папка").arg(QDir::toNativeSeparators(folder))
                                                : systemError(errno)));
    struct stat st {};
    QString refusal;
    if (::fstat(fd, &st) != 0)
        refusal = systemError(errno);
    else if (st.st_uid != ::geteuid())
        refusal = QStringLiteral("папка %1 принадлежит другому пользователю").arg(QDir::toNativeSeparators(folder));
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        refusal = systemError(errno);
    ::close(fd);
    if (!refusal.isEmpty())
        throw ReportError(cannotWrite(file, refusal));
}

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

QString notOpened(const QString& path)
{
    return QStringLiteral("Файл сохранён: %1. Открыть его не удалось.")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

QString reportFolder()
{
    // Empty when the folder does not exist; QDir would then mean the current one.
    const QString temporary = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (temporary.isEmpty())
        return QString();
    return QDir(temporary).filePath(QStringLiteral("avto-%1").arg(::geteuid()));
}

QString createReportFile(const QString& base, const QString& suffix)
{
    const QString folderPath = reportFolder();
    if (folderPath.isEmpty())
        throw ReportError(cannotWrite(QStringLiteral("%1.%2").arg(base, suffix),
                                      QStringLiteral("временная папка не найдена")));
    const QDir folder(folderPath);
    makePrivateFolder(folderPath, folder.filePath(QStringLiteral("%1.%2").arg(base, suffix)));
    QString path;
    for (int copy = 1; copy <= maxCopies; ++copy) {
        const QString name = copy == 1 ? QStringLiteral("%1.%2").arg(base, suffix)
                                       : QStringLiteral("%1 (%2).%3").arg(base).arg(copy).arg(suffix);
        path = folder.filePath(name);
        // NewOnly makes taking the name and creating the file one step; the
        // writers then write into it and keep its mode.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return path;
        if (file.exists())
            continue;
        throw ReportError(cannotWrite(path, file.errorString()));
    }
    throw ReportError(cannotWrite(path, QString()));
}

void writeOrRemove(const QString& path, const std::function<void()>& write)
{
    try {
        write();
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

void openReportFile(const QString& path)
{
    // A copy, so that an opener replacing itself cannot pull the rug.
    const FileOpener opener = currentOpener();
    if (!opener(path))
        tellNotOpened(path);
}

} // namespace reports
