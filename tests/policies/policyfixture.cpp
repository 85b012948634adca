/*
 * Sets up and tears down the state a policy test runs against, and gives the test shortcuts for
 * writing, reading and clicking. Writes go through the stored procedures on the module `m`, while
 * reads query the database `t` directly, so a check does not depend on what the datasets hold.
 * `start()` comes first, then any extra rows, then `showMain()`, which `openWindow()` needs
 * because `main` is null until then. `stop()` undoes it all in reverse.
 */
#include "policyfixture.h"

#include "dbgrid.h"
#include "messages.h"
#include "programwindows.h"
#include "session.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform8.h"
#include "tform9.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

void PolicyFixture::start()
{
    t = std::make_unique<TestDb>(TestDb::currentBackend());
    m.open(*t, Datasets::Closed);
    reg = makeRegistry(*m, *t);
    messages.clear();
    errors.clear();
    setMessageSink([this](const QString& text) { messages << text; });
    setErrorSink([this](const QString& text) { errors << text; });
}

void PolicyFixture::stop()
{
    // Order matters: the window goes before the module, and the module before the database it was
    // opened on.
    main.reset();
    // Objects released with deleteLater() go now, while the module still exists, not in some later
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m.reset();
    t.reset();
    // The sinks capture `this`, so they are replaced before the fixture can go away.
    setMessageSink({});
    setErrorSink({});
}

void PolicyFixture::showMain()
{
    main = std::make_unique<TForm1>();
    main->show();
}

QString PolicyFixture::addPolicy(const QString& date)
{
    callProc(*m, "SPInsEdit_Strahovka", {{"@ID_S", QStringLiteral("")}, {"@FK_SK", reg.keys["company"]},
                                         {"@DataS", date}, {"@FK_AM", reg.keys["car"]}});
    // The new key is found by date, "01.06.2013" becoming '2013-06-01', so the date should differ
    // from that of every other policy.
    const QString iso = QDate::fromString(date, QStringLiteral("dd.MM.yyyy")).toString(Qt::ISODate);
    return t->scalar(QStringLiteral("SELECT \"ID_S\" FROM \"Strahovka\" WHERE \"DataS\" = '%1'").arg(iso));
}

QString PolicyFixture::addCase(const QString& policy, qint64 type, const QString& date)
{
    callProc(*m, "SPInsEdit_StrahovoyS", {{"@ID_SS", QStringLiteral("")}, {"@FK_TSS", type},
                                          {"@DataSS", date}, {"@FK_S", policy}});
    const QString iso = QDate::fromString(date, QStringLiteral("dd.MM.yyyy")).toString(Qt::ISODate);
    // Two cases of one policy on the same date would be indistinguishable here.
    return t->scalar(QStringLiteral("SELECT \"ID_SS\" FROM \"StrahovoyS\" WHERE \"ID_S\" = '%1' AND \"DataSS\" = '%2'")
                         .arg(policy, iso));
}

void PolicyFixture::dropCase(const QString& key)
{
    callProc(*m, "SPDel_StrahovoyS", {{"@ID_SS", key}});
}

void PolicyFixture::dropPolicy(const QString& key)
{
    callProc(*m, "SPDel_Strahovka", {{"@ID_S", key}});
}

int PolicyFixture::caseCount(const QString& policy)
{
    return t->scalar(QStringLiteral("SELECT count(*) FROM \"StrahovoyS\" WHERE \"ID_S\" = '%1'").arg(policy)).toInt();
}

QString PolicyFixture::caseDate(const QString& key)
{
    return t->scalar(QStringLiteral("SELECT CAST(\"DataSS\" AS TEXT) FROM \"StrahovoyS\" WHERE \"ID_SS\" = '%1'").arg(key));
}

qint64 PolicyFixture::caseType(const QString& key)
{
    return t->scalar(QStringLiteral("SELECT \"ID_TSS\" FROM \"StrahovoyS\" WHERE \"ID_SS\" = '%1'").arg(key)).toLongLong();
}

qint64 PolicyFixture::typeNamed(const char* name)
{
    return t->scalar(QStringLiteral("SELECT \"ID_TSS\" FROM \"TipSS\" WHERE \"NameTSS\" = '%1'").arg(QString::fromUtf8(name)))
        .toLongLong();
}

TForm8* PolicyFixture::openWindow()
{
    main->N12Click();
    return policyWindow();
}

QAbstractItemModel* PolicyFixture::modelOf(TDBGrid* grid)
{
    // model() is not virtual, so the cast picks QTableView's own.
    return static_cast<QTableView*>(grid)->model();
}

void PolicyFixture::clickRow(TDBGrid* grid, int row)
{
    const QRect cell = grid->visualRect(modelOf(grid)->index(row, 0));
    // Item views take mouse input on the viewport, and visualRect() is in its coordinates.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

void PolicyFixture::whenCaseEditorUp(std::function<void(TForm9*)> act)
{
    // Call this before the click that opens the editor: the timer fires inside the modal event
    // loop, while that click is still blocked.
    QTimer::singleShot(0, qApp, [act] {
        // Whatever is up gets closed, so a wrong window cannot hang the test.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* editor = qobject_cast<TForm9*>(modal))
            act(editor);
        if (modal)
            modal->close();
    });
}
