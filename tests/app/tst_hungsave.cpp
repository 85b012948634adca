// A save on a server that hangs, through the record editor and the
// program's own wait hook: a busy cursor, then a progress dialog whose
// Cancel ends the save with its failure message and nothing written; the
// same for the reload when the editor closes.
#include "messages.h"
#include "registry.h"
#include "serverfaults.h"
#include "session.h"
#include "shownmessages.h"
#include "taddtable.h"
#include "tform3.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "waitprogress.h"
#include "readwait.h"
#include "dataset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>


class tst_HungSave : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cancelledSaveFailsAndWritesNothing_data();
    void cancelledSaveFailsAndWritesNothing();
    void reloadAfterTheEditorIsCancelled();
    void reloadAfterADeleteIsCancelled();
};

namespace {
// Clicks Отмена of the first progress dialog that shows, and sees the
// windows answer meanwhile: the longest time between two of its looks.
struct Clerk {
    bool busyCursor = false, dialogShown = false, cancelled = false;
    QString title, label;
    qint64 longestGap = 0;
    QElapsedTimer sinceLook, sinceCancel;
    QTimer timer;
    Clerk()
    {
        sinceLook.start();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longestGap = std::max(longestGap, sinceLook.restart());
            busyCursor = busyCursor || QApplication::overrideCursor();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible() && !cancelled) {
                    dialogShown = true;
                    title = dialog->windowTitle();
                    label = dialog->labelText();
                    if (auto* cancel = dialog->findChild<QPushButton*>()) {
                        cancel->click();
                        cancelled = true;
                        sinceCancel.start();
                    }
                }
        });
        timer.start(50);
    }
};
} // namespace

void tst_HungSave::init()
{
    if (!TestDb::postgresAvailable())
        QSKIP("no PostgreSQL server");
}

void tst_HungSave::cancelledSaveFailsAndWritesNothing_data()
{
    QTest::addColumn<bool>("wholeServer");
    QTest::newRow("backend stopped") << false;
    QTest::newRow("whole server stopped") << true;
}

void tst_HungSave::cancelledSaveFailsAndWritesNothing()
{
    QFETCH(bool, wholeServer);
    if (wholeServer && !serverProcess())
        QSKIP("AVTO_TEST_PG_DATA names no server to stop");
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t);
    m->ADOAvto.setWaitHook(waitProgress());
    QStringList messages;
    setMessageSink([&messages](const QString& text) { messages << text; });
    EditTag = 3;
    TAddTable editor;
    editor.setMode(EditMode::Add);
    editor.show();
    editor.Edit1->setText(QStringLiteral("Зависший"));

    const QString pid = programBackends(t);
    QVERIFY2(!pid.isEmpty() && !pid.contains(','), qPrintable(pid));
    qint64 afterCancel = 0;
    Clerk clerk;
    {
        StoppedBackend stopped(pid.toInt());
        // The cancel request would wait for the server's main process for ever.
        std::optional<StoppedBackend> server;
        if (wholeServer)
            server.emplace(serverProcess(), 8000);
        editor.Button1Click();
        afterCancel = clerk.sinceCancel.elapsed();
    }
    clerk.timer.stop();
    QVERIFY(clerk.busyCursor);
    QVERIFY(clerk.dialogShown);
    QVERIFY(clerk.cancelled);
    QCOMPARE(clerk.title, QString("Avto"));
    QVERIFY2(afterCancel < 3000, qPrintable(QString::number(afterCancel)));
    QVERIFY2(clerk.longestGap < 1000, qPrintable(QString::number(clerk.longestGap)));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(messages, QStringList{"Невозможно выполнить.Повторите."});
    QVERIFY(!m->ADOAvto.inTransaction());
    QTRY_VERIFY_WITH_TIMEOUT(!programBackends(t).split(',').contains(pid), 20000);
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'Зависший'"), QString("0"));

    // The server runs again: the same save, pressed again, is written once.
    messages.clear();
    editor.Button1Click();
    QCOMPARE(messages, QStringList{"Данные добавлены"});
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'Зависший'"), QString("1"));
    setMessageSink({});
}

// The cars' table locked by another session: the reload when the editor
// closes waits with Отмена, and cancelled it leaves the cars as they were.
void tst_HungSave::reloadAfterTheEditorIsCancelled()
{
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t);
    const Registry r = makeRegistry(*m, t);
    m->ADOAvtomobil.close();
    m->ADOAvtomobil.open();
    const int cars = m->ADOAvtomobil.recordCount();
    QVERIFY(cars > 0);
    // Written after the cars were read: a reload that went through would show it.
    callProc(*m, "SPInsEdit_Avtomobil", {{"@ID_AM", ""}, {"@God", "2015"}, {"@DataAM", "01.02.2016"},
                                         {"@Gosnomer", "В456ОР"}, {"@FK_M", r.keys["make"]},
                                         {"@FK_C", r.keys["colour"]}, {"@FK_AV", r.keys["owner"]}});
    m->ADOAvto.setWaitHook(waitProgress());
    QStringList messages;
    setMessageSink([&messages](const QString& text) { messages << text; });
    OpenFlags[0] = true;   // the cars' browser is open
    EditTag = 1;
    {
        LockedTable locked(t, QStringLiteral("Avtomobil"), 8000);
        Clerk clerk;
        TAddTable editor;
        editor.setMode(EditMode::Add);
        editor.show();
        editor.Button2Click();
        const qint64 afterCancel = clerk.sinceCancel.elapsed();
        clerk.timer.stop();
        QVERIFY(clerk.cancelled);
        QCOMPARE(clerk.label.section('\n', 0, 0), QString("Обновление данных"));
        QVERIFY2(afterCancel < 3000, qPrintable(QString::number(afterCancel)));
    }
    QVERIFY(messages.isEmpty());
    QVERIFY(m->ADOAvtomobil.active());
    QCOMPARE(m->ADOAvtomobil.recordCount(), cars);
    QVERIFY(!QApplication::overrideCursor());
    // Once the table is free the next reload reads the new car.
    db::Dataset* const reread[] = {&m->ADOAvtomobil};
    QVERIFY(reopenWaiting(reread, QStringLiteral("Обновление данных")));
    QCOMPARE(m->ADOAvtomobil.recordCount(), cars + 1);
    setMessageSink({});
}

// The whole server stopped once the delete is written: the reload's reader
// cannot even connect. Отмена leaves the colours as they were shown, and the
// delete, which went through, is reported as done.
void tst_HungSave::reloadAfterADeleteIsCancelled()
{
    if (!serverProcess())
        QSKIP("AVTO_TEST_PG_DATA names no server to stop");
    TestDb t(TestDb::Backend::Postgres);
    TestModule m(t);
    callProc(*m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", "Удаляемый"}});
    db::Dataset& colours = m->ADOCvet;
    colours.close();
    colours.open();
    const int before = colours.recordCount();
    for (colours.first(); !colours.eof() && colours.fieldByName("NameC").asString() != "Удаляемый";)
        colours.next();
    QVERIFY(!colours.eof());
    m->ADOAvto.setWaitHook(waitProgress());
    QStringList messages;
    setMessageSink([&messages](const QString& text) { messages << text; });
    TForm3 browser;
    browser.Tag = 3;
    {
        // Taken only by new connections: the delete goes on on its own.
        StoppedBackend server(serverProcess(), 8000);
        Clerk clerk;
        const AnsweredQuestions yes;
        browser.ToolButton5Click();
        const qint64 afterCancel = clerk.sinceCancel.elapsed();
        clerk.timer.stop();
        QVERIFY(clerk.cancelled);
        QCOMPARE(clerk.label.section('\n', 0, 0), QString("Обновление данных"));
        QVERIFY2(afterCancel < 3000, qPrintable(QString::number(afterCancel)));
    }
    QCOMPARE(messages, QStringList{"Данные удалены"});
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'Удаляемый'"), QString("0"));
    QVERIFY(colours.active());
    QCOMPARE(colours.recordCount(), before);
    db::Dataset* const reread[] = {&colours};
    QVERIFY(reopenWaiting(reread, QStringLiteral("Обновление данных")));
    QCOMPARE(colours.recordCount(), before - 1);
    setMessageSink({});
}

QTEST_MAIN(tst_HungSave)
#include "tst_hungsave.moc"
