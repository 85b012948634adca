// The tests' data module: installed while it is open, and every global that
// the windows share put back when it goes, so that no test meets another's
// module or windows.
#include "session.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QProcess>
#include <QTest>
#include <QWidget>

namespace {

bool sharedStateClear()
{
    return !DataModule2 && std::none_of(OpenFlags.begin(), OpenFlags.end(), [](bool open) { return open; })
        && EditTag == 0 && !Form8;
}

} // namespace

class tst_TestModule : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }

    void installedAndPutBack_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("datasets open") << true;
        QTest::newRow("datasets closed") << false;
    }

    void installedAndPutBack()
    {
        QFETCH(bool, open);
        TestDb db(TestDb::currentBackend());
        QWidget policyWindow;
        {
            // Left by a window of an earlier test: the module starts clear of it.
            OpenFlags[2] = true;
            EditTag = 3;
            TestModule m(db, open ? Datasets::Open : Datasets::Closed);
            QCOMPARE(DataModule2, m.get());
            QCOMPARE(m->ADOCvet.active(), open);
            QCOMPARE(m->VSPStrahS.active(), open);
            QVERIFY(!OpenFlags[2]);
            QCOMPARE(EditTag, 0);
            OpenFlags[9] = true;
            EditTag = 10;
            Form8 = &policyWindow;
        }
        QVERIFY(sharedStateClear());
    }

    // A second module of a test, for another clerk or a fresh read, puts back
    // the first and what the test had set.
    void nestedPutsBackTheEnclosing()
    {
        TestDb db(TestDb::currentBackend());
        QWidget policyWindow;
        TestModule clerkA(db);
        OpenFlags[9] = true;
        EditTag = 3;
        Form8 = &policyWindow;
        {
            TestModule clerkB(db, Datasets::Closed);
            QCOMPARE(DataModule2, clerkB.get());
            QVERIFY(OpenFlags[9]);
            QCOMPARE(EditTag, 3);
            EditTag = 5;
            OpenFlags[0] = true;
            Form8 = nullptr;
        }
        QCOMPARE(DataModule2, clerkA.get());
        QVERIFY(OpenFlags[9] && !OpenFlags[0]);
        QCOMPARE(EditTag, 3);
        QCOMPARE(Form8.data(), &policyWindow);
        clerkA.reset();
        QVERIFY(sharedStateClear());
    }

    // Made empty in a test class, opened in init() and again by a test.
    void reopened()
    {
        TestDb first(TestDb::currentBackend());
        TestDb second(TestDb::currentBackend());
        TestModule m;
        QVERIFY(!m.get());
        QVERIFY(!DataModule2);
        m.open(first);
        EditTag = 2;
        m.open(second, Datasets::Closed);
        QCOMPARE(DataModule2, m.get());
        QVERIFY(!m->ADOCvet.active());
        QCOMPARE(EditTag, 0);
        m.reset();
        QVERIFY(sharedStateClear());
        m.reset();
        QVERIFY(sharedStateClear());
    }

    // A data module made and freed without the fixture leaves DataModule2
    // behind; the next test's module stops the test program rather than let
    // it read the freed one.
    void moduleLeftBehindIsFatal()
    {
        if (qEnvironmentVariableIsSet("AVTO_LEFT_BEHIND")) {
            TestDb db(TestDb::Backend::Sqlite);
            openModule(db.settings(), false);
            TestModule next(db);
            QFAIL("the module left behind went unnoticed");
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("AVTO_LEFT_BEHIND", "1");
        env.insert("QTEST_DISABLE_STACK_DUMP", "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"moduleLeftBehindIsFatal:sqlite"});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAll();
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(out.contains("DataModule2 is still set by an earlier test"), out.constData());
    }
};

QTEST_MAIN(tst_TestModule)
#include "tst_testmodule.moc"
