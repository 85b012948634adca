// The report of an error that no handler caught: what failed in words, the
// database's own text as its detail.
#include "application.h"
#include "messages.h"
#include "program.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "tform1.h"

#include <QFile>
#include <QTest>

namespace {

struct Report {
    QString text;
    QString detail;
};

struct ReportCapture {
    QList<Report> reports;
    DetailedSink previous =
        setDetailedErrorSink([this](const QString& t, const QString& d) { reports << Report{t, d}; });
    ~ReportCapture() { setDetailedErrorSink(previous); }
};

// An event handler that reopens a dataset and catches nothing, as the
// windows' handlers do.
class Reopening : public QObject {
public:
    explicit Reopening(db::Dataset& rows) : rows(rows) {}
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        rows.setActive(false);
        rows.setActive(true);
        return true;
    }
    db::Dataset& rows;
};

} // namespace

class tst_ErrorReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void tableThatCannotBeRead();
    void databaseThatCannotBeOpened();
};

void tst_ErrorReport::tableThatCannotBeRead()
{
    TestDb db(TestDb::currentBackend());
    auto m = openModule(db.settings());
    db.exec(R"(DROP VIEW "VCvet")");
    ReportCapture capture;
    Reopening target(m->ADOCvet);
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&target, &e);

    QCOMPARE(capture.reports.size(), 1);
    QCOMPARE(capture.reports[0].text, QStringLiteral("Не удалось прочитать таблицу «VCvet»."));
    QVERIFY2(capture.reports[0].detail.contains("VCvet"), qPrintable(capture.reports[0].detail));
    QVERIFY(!m->ADOCvet.active());
}

void tst_ErrorReport::databaseThatCannotBeOpened()
{
    if (TestDb::currentBackend() != TestDb::Backend::Sqlite)
        QSKIP("a file that is not a database is the embedded backend's case");
    QTemporaryDir dir;
    const QString path = dir.filePath("letter.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(512, 'z'));
    f.close();
    qputenv("AVTO_DATABASE", path.toUtf8());
    ReportCapture capture;
    Program program;
    QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program), std::optional<int>(1));
    qunsetenv("AVTO_DATABASE");

    QCOMPARE(capture.reports.size(), 1);
    QCOMPARE(capture.reports[0].text, QStringLiteral("Не удалось открыть базу данных %1.").arg(path));
    QVERIFY2(capture.reports[0].detail.contains("не является базой данных SQLite"),
             qPrintable(capture.reports[0].detail));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    tst_ErrorReport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_errorreport.moc"
