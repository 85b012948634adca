#include "filedialogs.h"

#include <QApplication>
#include <QChildEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QPointer>

namespace {

class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return icon(info.isDir() ? Folder : File);
        const QMimeType mime = typeOf(info);
        QIcon themed = QIcon::fromTheme(mime.iconName());
        if (themed.isNull())
            themed = QIcon::fromTheme(mime.genericIconName());
        return themed.isNull() ? icon(File) : themed;
    }

    // Folders, drives and links as Qt names them, which reads no file.
    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType mime = typeOf(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeType typeOf(const QFileInfo& info) const
    {
        const QList<QMimeType> byName = mimes.mimeTypesForFileName(info.fileName());
        return byName.isEmpty() ? mimes.mimeTypeForName(QStringLiteral("application/octet-stream")) : byName.first();
    }

    QMimeDatabase mimes;
};

void giveModelsTheProvider(QObject& root)
{
    QAbstractFileIconProvider* provider = nameOnlyIconProvider();
    for (QFileSystemModel* model : root.findChildren<QFileSystemModel*>())
        if (model->iconProvider() != provider)
            model->setIconProvider(provider);
}

// A QFileDialog that Qt makes by itself gets the provider while it is being
// built, before its model has looked at a file: each child it adds is a
// moment to look. Any dialog is looked at when it shows, before its event
// loop delivers what its models found (a print dialog's completer).
class FileDialogWatch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::ChildAdded) {
            if (auto* files = qobject_cast<QFileDialog*>(watched))
                giveModelsTheProvider(*files);
        } else if (type == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched)) {
                giveModelsTheProvider(*dialog);
                if (auto* files = qobject_cast<QFileDialog*>(dialog))
                    files->setOption(QFileDialog::DontUseCustomDirectoryIcons);
            }
        }
        return false;
    }
};

} // namespace

void watchFileDialogs()
{
    static QPointer<FileDialogWatch> watch;
    if (watch || !qApp)
        return;
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    watch = new FileDialogWatch;
    watch->setParent(qApp);
    qApp->installEventFilter(watch);
}

QAbstractFileIconProvider* nameOnlyIconProvider()
{
    static NameOnlyIconProvider provider;
    return &provider;
}

void guardFileDialogs(QWidget& dialog)
{
    watchFileDialogs();
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
        files->setOptions(files->options() | QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons);
        files->setIconProvider(nameOnlyIconProvider());
    }
    giveModelsTheProvider(dialog);
}
