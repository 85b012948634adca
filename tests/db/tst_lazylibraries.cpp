// Libraries that only some work needs are loaded when that work begins: a
// start on a file never loads libpq. Linked without the tests' support,
// which links libpq itself.
#include "conninfo.h"
#include "pgdriver.h"
#include "tdatamodule2.h"

#include <QTemporaryDir>
#include <QTest>
#include <link.h>

namespace {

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
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

class tst_LazyLibraries : public QObject {
    Q_OBJECT
private slots:
    void libpqComesWithTheFirstServerCall();
};

void tst_LazyLibraries::libpqComesWithTheFirstServerCall()
{
    QTemporaryDir dir;
    {
        TDataModule2 m(db::ConnectionSettings::sqlite(dir.filePath(QStringLiteral("Avto.sqlite"))));
        m.ADOCvet.open();
        QVERIFY(m.ADOCvet.recordCount() > 0);
    }
    QVERIFY(loaded("libsqlite3.so"));
    QVERIFY(!loaded("libpq.so"));

    // Parsing a server's settings is libpq's work.
    const db::ConnInfo info = db::ConnInfo::parse("host=example.org port=5433 dbname=Avto");
    QCOMPARE(info.value("port"), QStringLiteral("5433"));
    QVERIFY(loaded("libpq.so"));

    const QByteArray server = qgetenv("AVTO_TEST_PG");
    if (server.isEmpty())
        QSKIP("AVTO_TEST_PG not set: the server's part is not run");
    db::PgDriver pg(server + " dbname=postgres");
    static const db::ColumnSpec one[] = {{"answer", db::FieldClass::Integer}};
    const db::Snapshot rows = pg.select("SELECT 42 AS answer", {}, one);
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.integer(0, 0), std::int64_t(42));
}

QTEST_GUILESS_MAIN(tst_LazyLibraries)
#include "tst_lazylibraries.moc"
