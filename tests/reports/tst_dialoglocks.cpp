// The program's dialogs that show a folder (the print dialog with its file
// name completer over the home folder and its "…" file dialog, and any file
// dialog through the helper) shown with the registry, its -wal and -shm in
// that folder: the process still holds its locks on the registry and its
// -shm afterwards, told by the fdinfo of its descriptors (the files
// themselves are only stat()ed here).
#include "filedialogs.h"
#include "listpreview.h"
#include "listprint.h"
#include "sqlitefileuse.h"
#include "testdb.h"
#include "testmodule.h"

#include <QAction>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Whether this process holds a lock on the registry and one on its -shm,
// as its descriptors' fdinfo tells (stat() only, no descriptor opened).
bool holdsLocks(const QString& registry)
{
    const std::optional<db::FileId> file = db::fileAt(registry), shm = db::fileAt(registry + "-shm");
    return file && shm && db::lockedThroughOwnDescriptor(*file) && db::lockedThroughOwnDescriptor(*shm);
}

// Whether a file model shows the registry's three files with their types,
// that is, has looked at each of them.
bool typed(const QFileSystemModel& model, const QString& registry)
{
    const QModelIndex folder = model.index(QFileInfo(registry).absolutePath());
    int seen = 0;
    for (int row = 0; row < model.rowCount(folder); ++row) {
        const QModelIndex file = model.index(row, 0, folder);
        if (model.fileName(file).startsWith(QFileInfo(registry).fileName()) && !model.type(file).isEmpty())
            ++seen;
    }
    return seen == 3;
}

bool eachTyped(QObject& dialog, const QString& registry)
{
    const QList<QFileSystemModel*> models = dialog.findChildren<QFileSystemModel*>();
    return !models.isEmpty()
        && std::all_of(models.begin(), models.end(), [&](QFileSystemModel* m) { return typed(*m, registry); });
}

} // namespace

class tst_DialogLocks : public QObject {
    Q_OBJECT
private slots:
    void printDialogKeepsTheLocks();
    void fileDialogKeepsTheLocks_data();
    void fileDialogKeepsTheLocks();
};

// The preview's "Печать…" with the registry in the home folder, then the
// dialog's "…" over the registry's folder.
void tst_DialogLocks::printDialogKeepsTheLocks()
{
    TestDb t(TestDb::Backend::Sqlite);
    const QString registry = t.settings().sqlitePath;
    const QString folder = QFileInfo(registry).absolutePath();
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(folder));
    TestModule m(t);
    QVERIFY(QFile::exists(registry + "-wal") && QFile::exists(registry + "-shm"));
    QVERIFY(holdsLocks(registry));

    QStandardItemModel rows(3, 2);
    QTableView view;
    view.setModel(&rows);
    reports::ListPages pages = reports::ListPages::ofGrid(view, "Список");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder + "/list.pdf");
    reports::ListPreview preview(pages, printer);
    preview.show();

    QStringList shown;
    bool printTyped = false, browseTyped = false, printLocks = false, browseLocks = false;
    QTimer poll;
    poll.setInterval(20);
    QElapsedTimer waited;
    connect(&poll, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (!shown.contains("QFileDialog")) {
                shown << "QFileDialog";
                waited.start();
            }
            if (!eachTyped(*files, registry) && waited.elapsed() < 10000)
                return;
            browseTyped = eachTyped(*files, registry);
            browseLocks = holdsLocks(registry);
            files->reject();
        } else if (auto* print = qobject_cast<QPrintDialog*>(modal)) {
            if (!shown.contains("QPrintDialog")) {
                shown << "QPrintDialog";
                waited.start();
            }
            if (!printTyped) {
                if (!eachTyped(*print, registry) && waited.elapsed() < 10000)
                    return;
                printTyped = eachTyped(*print, registry);
                printLocks = holdsLocks(registry);
                // The "…" beside the file name opens Qt's own file dialog.
                if (auto* browse = print->findChild<QToolButton*>("fileBrowser"))
                    QTimer::singleShot(0, browse, &QToolButton::click);
                return;
            }
            if (shown.contains("QFileDialog"))
                print->reject();
        }
    });
    poll.start();
    preview.findChild<QAction*>("PrintAction")->trigger();
    poll.stop();
    qputenv("HOME", home);

    QCOMPARE(shown, (QStringList{"QPrintDialog", "QFileDialog"}));
    QVERIFY2(printTyped, "the print dialog's completer did not list the home folder");
    QVERIFY2(printLocks, "the print dialog dropped the registry's locks");
    QVERIFY2(browseTyped, "the file dialog did not list the folder");
    QVERIFY2(browseLocks, "the print dialog's file dialog dropped the registry's locks");
    QVERIFY(holdsLocks(registry));
}

void tst_DialogLocks::fileDialogKeepsTheLocks_data()
{
    QTest::addColumn<bool>("helper");
    QTest::newRow("through the helper") << true;
    // A later feature's dialog that forgot it, under the program's start's watch.
    QTest::newRow("only watched") << false;
}

// A file dialog of the program's own over the registry's folder.
void tst_DialogLocks::fileDialogKeepsTheLocks()
{
    QFETCH(bool, helper);
    TestDb t(TestDb::Backend::Sqlite);
    const QString registry = t.settings().sqlitePath;
    TestModule m(t);
    QVERIFY(holdsLocks(registry));
    watchFileDialogs();
    QFileDialog dialog(nullptr, "Файл", QFileInfo(registry).absolutePath());
    if (helper)
        guardFileDialogs(dialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(eachTyped(dialog, registry), 10000);
    QVERIFY(holdsLocks(registry));
    dialog.reject();
}

QTEST_MAIN(tst_DialogLocks)
#include "tst_dialoglocks.moc"
