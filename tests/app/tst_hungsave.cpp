// A save on a server that hangs, through the record editor and the
// program's own wait hook: a busy cursor, then a progress dialog whose
// Cancel ends the save with its failure message and nothing written.
#include "messages.h"
#include "serverfaults.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "waitprogress.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>


class tst_HungSave : public QObject {
    Q_OBJECT
private slots:
    void cancelledSaveFailsAndWritesNothing();
};

void tst_HungSave::cancelledSaveFailsAndWritesNothing()
{
    if (!TestDb::postgresAvailable())
        QSKIP("no PostgreSQL server");
    TestDb t(TestDb::Backend::Postgres);
    auto m = openModule(t.settings());
    m->ADOAvto.setWaitHook(waitProgress());
    QStringList messages;
    setMessageSink([&messages](const QString& text) { messages << text; });
    OpenFlags.fill(false);
    EditTag = 3;
    TAddTable editor;
    editor.setWindowTitle(QStringLiteral("Добавление данных"));
    editor.show();
    editor.Edit1->setText(QStringLiteral("Зависший"));

    bool busyCursor = false, dialogShown = false;
    QTimer clerk;
    QObject::connect(&clerk, &QTimer::timeout, [&] {
        busyCursor = busyCursor || QApplication::overrideCursor();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible()) {
                dialogShown = true;
                if (auto* cancel = dialog->findChild<QPushButton*>())
                    cancel->click();
            }
    });
    clerk.start(50);
    const QString pid = programBackends(t);
    QVERIFY2(!pid.isEmpty() && !pid.contains(','), qPrintable(pid));
    {
        StoppedBackend stopped(pid.toInt());
        editor.Button1Click();
    }
    clerk.stop();
    QVERIFY(busyCursor);
    QVERIFY(dialogShown);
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

QTEST_MAIN(tst_HungSave)
#include "tst_hungsave.moc"
