// Libraries that only some work needs are loaded when that work begins: a
// start on a file loads neither libpq nor the reports' libraries. Linked
// without the tests' support, which links libpq.
#include "application.h"
#include "conninfo.h"
#include "ownerreport.h"
#include "pgdriver.h"
#include "program.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "xlsxbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <link.h>

namespace {

// Asks the dynamic linker which shared objects are mapped in the process now. The name is matched
// as a substring of the object's path, so "libpq.so" also finds "/usr/lib/libpq.so.5".
bool loaded(const char* name)
{
    struct Search {
        const char* name;
        bool found = false;
    } search{name};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->name))
                s->found = true;
            // Zero keeps the walk going; any other value would end it.
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

class tst_LazyLibraries : public QObject {
    Q_OBJECT
private slots:
    void eachComesWithItsFirstCall();
};

// The order of the steps matters: the check that the libraries are absent holds only before the
// first report, workbook or settings parse in this process.
void tst_LazyLibraries::eachComesWithItsFirstCall()
{
    // Declared before the program, so the folder is removed only after the program is destroyed.
    QTemporaryDir dir;
    Program program;
    QCOMPARE(startProgram(*qobject_cast<Application*>(qApp), program,
                          db::ConnectionSettings::sqlite(dir.filePath(QStringLiteral("Avto.sqlite")))),
             std::nullopt);
    // The colours are counted only after this wait; a count above zero shows that the start really
    // read the database.
    QVERIFY(program.mainWindow->waitForDatasets());
    QVERIFY(DataModule2->ADOCvet.recordCount() > 0);
    QVERIFY(loaded("libsqlite3.so"));
    for (const char* later : {"libpq.so", "libxlsxwriter.so", "libminizip.so"})
        QVERIFY2(!loaded(later), later);

    // The owner report is a document, zipped.
    QFile::remove(reports::writeOwnerReport(*DataModule2, QStringLiteral("01.01.2000"), QStringLiteral("31.12.2000")));
    QVERIFY(loaded("libminizip.so"));
    // A workbook.
    {
        reports::XlsxBook book(dir.filePath(QStringLiteral("list.xlsx")));
        book.writeText(0, 0, QStringLiteral("Цвет"));
        book.close();
    }
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("list.xlsx"))));
    QVERIFY(loaded("libxlsxwriter.so"));

    // Parsing a server's settings is libpq's work.
    const db::ConnInfo info = db::ConnInfo::parse("host=example.org port=5433 dbname=Avto");
    QCOMPARE(info.value("port"), QStringLiteral("5433"));
    // Parsing alone has loaded it: no PgDriver has been made here yet.
    QVERIFY(loaded("libpq.so"));

    // Without a server only the query below is skipped; the library checks have already run.
    const QByteArray server = qgetenv("AVTO_TEST_PG");
    if (server.isEmpty())
        QSKIP("AVTO_TEST_PG not set: the server's part is not run");
    // The database is appended as one more key word, so the variable must hold key words, not a
    // URI.
    db::PgDriver pg(server + " dbname=postgres");
    static const db::ColumnSpec one[] = {{"answer", db::FieldClass::Integer}};
    const db::Snapshot rows = pg.select("SELECT 42 AS answer", {}, one);
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.integer(0, 0), std::int64_t(42));
}

int main(int argc, char** argv)
{
    // The test casts qApp to Application and dereferences the result, so a plain QApplication
    // would not do here.
    Application app(argc, argv);
    tst_LazyLibraries test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_lazylibraries.moc"
