// The policy window's refused deletes say why behind their fixed texts.
#include "messages.h"
#include "policyfixture.h"
#include "shownmessages.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform8.h"

#include <QTest>
#include <QToolButton>

// Clicks the policy window's two delete buttons in situations where the delete must fail, and
// checks both texts that come out: the fixed message collected by the fixture and the detail
// passed to the sink set here. init() starts the fixture and then installs the sink, which appends
// to details; cleanup() takes the sink away before it stops the fixture.
class tst_DeleteReason : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();
    void refusedDeleteSaysWhy_data();
    void refusedDeleteSaysWhy();

private:
    PolicyFixture f;
    QStringList details;
};

void tst_DeleteReason::init()
{
    f.start();
    details.clear();
    // The lambda holds this, so it must not stay installed after the test object is gone;
    // cleanup() replaces it with an empty sink.
    setDetailedMessageSink([this](const QString&, const QString& detail) { details << detail; });
}

void tst_DeleteReason::cleanup()
{
    setDetailedMessageSink({});
    f.stop();
}

void tst_DeleteReason::refusedDeleteSaysWhy_data()
{
    QTest::addColumn<bool>("policy");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");       // the sentence for the reason
    QTest::addColumn<QString>("databaseText"); // or, until the reason is told apart, the database's words
    QTest::newRow("policy that has a case") << true << "Невозможно выполнить. Повторите"
        << "отказано: запись используется" << "foreign key";
    // The two fixed messages differ only in the final full stop: the policy delete has none, the
    // case delete has one.
    QTest::newRow("case deleted meanwhile") << false << "Невозможно выполнить. Повторите."
        << "запись не найдена" << "Запись не найдена";
}

void tst_DeleteReason::refusedDeleteSaysWhy()
{
    QFETCH(bool, policy);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    QFETCH(QString, databaseText);
    f.showMain();
    TForm8* w = f.openWindow();
    const AnsweredQuestions yes;
    if (policy) {
        w->ToolButton5->click();
    } else {
        // Removes the case behind the window, whose list was read earlier, so the click still has
        // a current case to delete but the database no longer does.
        f.t->exec(QStringLiteral("DELETE FROM \"StrahovoyS\""));
        w->ToolButton12->click();
    }
    QCOMPARE(f.messages, QStringList{message});
    QCOMPARE(details.size(), 1);
    // Either form passes: exactly the sentence for the reason, or any detail that contains the
    // database's words in any letter case.
    QVERIFY2(details[0] == reason || details[0].contains(databaseText, Qt::CaseInsensitive), qPrintable(details[0]));
    QVERIFY(!f.m->ADOAvto.inTransaction());
    // The policy survives both rows: in the first its delete is refused, in the second only its
    // case was removed.
    QCOMPARE(f.t->scalar("SELECT count(*) FROM \"Strahovka\""), QString("1"));
}

QTEST_MAIN(tst_DeleteReason)
#include "tst_deletereason.moc"
