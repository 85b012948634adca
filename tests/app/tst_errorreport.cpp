// The report of an error that no handler caught: what failed in words, the
// database's own text as its detail.
#include "application.h"
#include "messages.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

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
};

void tst_ErrorReport::tableThatCannotBeRead()
{
    TestDb db(TestDb::currentBackend());
    TestModule m(db);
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

int main(int argc, char** argv)
{
    Application app(argc, argv);
    tst_ErrorReport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_errorreport.moc"
