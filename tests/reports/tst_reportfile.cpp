// Where the reports' files go and what the clerk learns of them: a folder and
// files readable by the user alone, nothing half-written left on a full disk,
// and a message naming the file when nothing could open it.
#include "dblookupcombobox.h"
#include "reporterror.h"
#include "reportfixture.h"
#include "smalldisk.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "tform7.h"

#include <QPushButton>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Fixture : OnePolicy {
    Fixture() : OnePolicy(TestDb::Backend::Sqlite) {}
    // Presses the form's button for the report, as the clerk does.
    void run(TForm7::Report report)
    {
        TForm7 form;
        form.setUp(report);
        form.DBLookupComboBox1->setKeyValue(report == TForm7::Report::Vehicle ? car : owner);
        form.DBLookupComboBox2->setKeyValue(owner);
        form.Button1->click();
    }
};

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// The programs found on PATH for a while: only those of a folder of its own.
class OwnPath {
public:
    OwnPath() : saved(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(dir.path())); }
    ~OwnPath() { qputenv("PATH", saved); }
    // A program `name` there that runs `body` under sh.
    void program(const QString& name, const QByteArray& body)
    {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QString file(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QByteArray saved;
};

void reportData()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<QString>("name");
    QTest::newRow("vehicle") << int(TForm7::Report::Vehicle) << "Отчет 1.xlsx";
    QTest::newRow("owner") << int(TForm7::Report::Owner) << "Отчет 2.docx";
}

} // namespace

class TstReportFile : public QObject {
    Q_OBJECT
private slots:
    void privateFolderAndFiles_data() { reportData(); }
    void privateFolderAndFiles()
    {
        QFETCH(int, report);
        QFETCH(QString, name);
        Fixture f;
        ReportCapture capture;
        f.run(TForm7::Report(report));
        QCOMPARE(capture.folder(), QStringLiteral("%1/avto-%2").arg(capture.root()).arg(::geteuid()));
        QCOMPARE(capture.opened, QStringList{capture.folder() + "/" + name});
        QCOMPARE(modeOf(capture.folder()), mode_t(0700));
        QCOMPARE(modeOf(capture.opened.first()), mode_t(0600));
        QVERIFY(QFileInfo(capture.opened.first()).size() > 0);
    }

    // A folder of that name that is not the user's own is refused and
    // nothing is written into it; the user's own with other modes is made private.
    void folderTaken_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a link to another folder") << "link" << true;
        QTest::newRow("another user's folder") << "foreign" << true;
        QTest::newRow("a file") << "file" << true;
        QTest::newRow("own folder open to all") << "open" << false;
    }
    void folderTaken()
    {
        QFETCH(QString, taken);
        QFETCH(bool, refused);
        Fixture f;
        ReportCapture capture;
        const QString folder = capture.folder();
        const QString elsewhere = capture.root() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        if (taken == "link")
            QVERIFY(QFile::link(elsewhere, folder));
        else if (taken == "file")
            QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
        else
            QVERIFY(QDir().mkdir(folder));
        if (taken == "foreign") {
            if (::geteuid() != 0)
                QSKIP("another user's folder needs the superuser to make it");
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        if (taken == "open")
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);

        f.run(TForm7::Report::Vehicle);
        QVERIFY(capture.errors.size() <= 1);
        const QString error = capture.errors.value(0);
        QCOMPARE(QDir(elsewhere).isEmpty(), true);
        if (refused) {
            QVERIFY2(error.startsWith(QStringLiteral("Не удалось записать файл \"%1/Отчет 1.xlsx\": ").arg(folder)),
                     qPrintable(error));
            QCOMPARE(capture.opened, QStringList());
            return;
        }
        QCOMPARE(error, QString());
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(capture.files(), QStringList{"Отчет 1.xlsx"});
    }

    // A report that does not fit on the disk leaves no broken file behind.
    void fullDiskLeavesNothing_data() { reportData(); }
    void fullDiskLeavesNothing()
    {
        QFETCH(int, report);
        Fixture f;
        ReportCapture capture;
        SmallDisk disk(capture.root(), "256k");
        if (!disk.mounted)
            QSKIP("a small disk of its own needs the right to mount a tmpfs (root)");
        QVERIFY(QDir().mkdir(capture.folder()));
        QVERIFY(fillDisk(capture.root() + "/filler") >= 0);
        f.run(TForm7::Report(report));
        QCOMPARE(capture.errors.size(), 1);
        QCOMPARE(QDir(capture.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(capture.opened, QStringList());
    }

    // The desktop's own opener, xdg-open, missing or failing, or opening the
    // file: the clerk is told where the file is unless it opened, and it stays.
    void desktopOpener_data()
    {
        QTest::addColumn<int>("report");
        QTest::addColumn<QByteArray>("opener");   // empty: there is none
        QTest::addColumn<bool>("opens");
        for (const auto& [report, name] : {std::pair(TForm7::Report::Vehicle, "vehicle"),
                                           std::pair(TForm7::Report::Owner, "owner")}) {
            QTest::addRow("%s, no opener", name) << int(report) << QByteArray() << false;
            QTest::addRow("%s, opener fails", name) << int(report) << QByteArray("exit 3") << false;
            QTest::addRow("%s, opener killed", name) << int(report) << QByteArray("kill -9 $$") << false;
            QTest::addRow("%s, opens", name) << int(report) << QByteArray() + "printf %s \"$1\" > given; echo $$ > pid" << true;
        }
    }
    void desktopOpener()
    {
        QFETCH(int, report);
        QFETCH(QByteArray, opener);
        QFETCH(bool, opens);
        Fixture f;
        ReportCapture capture;
        reports::setFileOpener({});
        OwnPath path;
        if (!opener.isEmpty())
            path.program("xdg-open", "cd '" + QFile::encodeName(path.file("")) + "' && " + opener);
        f.run(TForm7::Report(report));
        QCOMPARE(capture.files().size(), 1);
        const QString file = capture.folder() + "/" + capture.files().first();
        if (opens) {
            // The shell makes the file before it writes into it.
            auto given = [&path] {
                QFile f(path.file("given"));
                return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
            };
            QTRY_COMPARE(given(), file);
            // Once it has ended and the program has seen it end, nothing was said.
            QTRY_VERIFY(QFileInfo(path.file("pid")).size() > 0);
            QFile pid(path.file("pid"));
            QVERIFY(pid.open(QIODevice::ReadOnly));
            const pid_t process = pid_t(pid.readAll().trimmed().toInt());
            QTRY_VERIFY(::kill(process, 0) != 0);
            QCOMPARE(capture.messages, QStringList());
        } else {
            QTRY_COMPARE(capture.messages,
                         QStringList{QStringLiteral("Файл сохранён: %1. Открыть его не удалось.").arg(file)});
        }
        QVERIFY(QFileInfo(file).size() > 0);
    }
};

QTEST_MAIN(TstReportFile)
#include "tst_reportfile.moc"
