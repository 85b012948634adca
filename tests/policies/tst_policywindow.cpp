// The policy window: opening, the case list following the current policy,
// the two deletes and the button visibility they leave.
#include "dberror.h"
#include "dbgrid.h"
#include "dblookupcombobox.h"
#include "policyfixture.h"
#include "programwindows.h"
#include "session.h"
#include "shownmessages.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMdiArea>
#include <QPushButton>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Visibility of ToolButton1, 3, 5, 7 | 8, 10, 12 as a short picture: "1357|8ab".
QString buttonsShown(TForm8* f)
{
    // isVisibleTo(f) asks whether the button would show if the window did, so the picture does not
    // depend on the window itself being on screen. A hidden button gives '-' in its own place:
    // "1--7|---" means ToolButton3, ToolButton5 and the three of the lower bar are hidden.
    // ToolButton10 prints 'a' and ToolButton12 prints 'c', so the full picture is "1357|8ac".
    QString s;
    auto put = [&](QToolButton* b, QChar c) { s += b->isVisibleTo(f) ? c : QChar('-'); };
    put(f->ToolButton1, '1');
    put(f->ToolButton3, '3');
    put(f->ToolButton5, '5');
    put(f->ToolButton7, '7');
    s += '|';
    put(f->ToolButton8, '8');
    put(f->ToolButton10, 'a');
    put(f->ToolButton12, 'c');
    return s;
}

QString listedFor(TDataModule2& m)
{
    // Reads the key the case query was given, not its rows, so it names the listed policy even
    // when that policy has no cases.
    return m.VSPStrahS.paramByName(QStringLiteral("@FK_S")).value().toString();
}

} // namespace

// Clicks and types in the policy window and compares three things afterwards: the window's grids
// and buttons, the data module's current records, and the rows in the database. A test first
// shapes the registry through the fixture, then calls showMain() and openWindow(), because the
// window shows what was read by then. Statements run later through f.t go past the window, which
// keeps its old rows until something reloads them; several tests depend on that. Tests that open a
// modal editor must arrange its closing before the click.
class tst_PolicyWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init() { f.start(); }
    // Qt Test calls this after a failed check too, so one failing test does not leave its fixture
    // running for the next.
    void cleanup() { f.stop(); }

    void opening_data();
    void opening();
    void layoutAndButtonLooks();
    void closingEnablesMenuAndReopensAtFirstPolicy_data();
    void closingEnablesMenuAndReopensAtFirstPolicy();
    void listFollowsKeysAndClicks();
    void deleteLastPolicyHidesAllFive();
    void deleteOtherPolicyListsTheOneBefore_data();
    void deleteOtherPolicyListsTheOneBefore();
    void deletePolicyRefused();
    void deletedPolicyIsNotReportedAsFailedWhenReloadFails();
    void deleteCasesDownToEmpty();
    void deleteCaseRefused();
    void policyEditorOpenedForTag10_data();
    void policyEditorOpenedForTag10();
    void policyEditorClosingSetsPolicyButtons_data();
    void policyEditorClosingSetsPolicyButtons();
    void browsersEditorClosingSetsPolicyButtons();
    void opensInThePoliciesForTheKeys_data();
    void opensInThePoliciesForTheKeys();

private:
    PolicyFixture f;
};

void tst_PolicyWindow::opening_data()
{
    QTest::addColumn<int>("policies");
    QTest::addColumn<int>("casesOfFirst");
    QTest::addColumn<QString>("buttons");
    QTest::newRow("no policy") << 0 << 0 << "1--7|---";
    // Only the first policy lacks cases here; the registry's own policy comes second and keeps its
    // case, so showing the wrong policy would show as "8ac".
    QTest::newRow("first policy without cases") << 2 << 0 << "1357|8--";
    QTest::newRow("first policy with cases") << 2 << 2 << "1357|8ac";
}

void tst_PolicyWindow::opening()
{
    QFETCH(int, policies);
    QFETCH(int, casesOfFirst);
    QFETCH(QString, buttons);
    const QString registryPolicy = f.reg.keys["policy"].toString();
    QString first;
    if (policies == 0) {
        // The case goes first, because the database refuses to delete a policy that still has one.
        f.dropCase(f.reg.keys["case"].toString());
        f.dropPolicy(registryPolicy);
    } else if (casesOfFirst == 0) {
        // The list runs by date, so 01.01.2013 puts this policy at record 0, ahead of the
        // registry's.
        first = f.addPolicy(QStringLiteral("01.01.2013"));   // before the registry's policy
    } else {
        first = registryPolicy;
        // Together with the registry's own case this makes the two that casesOfFirst expects; the
        // policy added next is dated later and stays second.
        f.addCase(first, f.reg.keys["tipss"].toLongLong(), QStringLiteral("22.05.2013"));
        f.addPolicy(QStringLiteral("01.06.2013"));
    }
    f.showMain();
    // Some other current policy, as another window could have left it.
    if (policies)
        f.m->ADOStrahovka.setRecNo(1);

    // Opening has to move back to the first policy whatever record was current before.
    TForm8* w = f.openWindow();
    QVERIFY(w);
    QCOMPARE(Form8.data(), static_cast<QWidget*>(w));
    QCOMPARE(w->windowTitle(), QString("Страховой случай"));
    QCOMPARE(w->Tag, 10);
    // OpenFlags[9] and the disabled menu item together mark the window as open; closing has to
    // reset both.
    QVERIFY(OpenFlags[9]);
    QVERIFY(!mainMenuItem("N12")->isEnabled());
    QVERIFY(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    QCOMPARE(w->DBGrid2->dataSource(), &f.m->DSStrahovka);
    QCOMPARE(w->DBGrid1->dataSource(), &f.m->DSStrahS);

    // Records count from 0, and an empty register has the record number -1.
    QCOMPARE(f.m->ADOStrahovka.recNo(), policies ? 0 : -1);
    QCOMPARE(listedFor(*f.m), first);
    // QString treats null and empty as equal, so the comparison above cannot tell them apart when
    // there is no policy. This check does: the parameter must have been given a value even then.
    QVERIFY(!listedFor(*f.m).isNull());
    QCOMPARE(f.m->VSPStrahS.recordCount(), casesOfFirst);
    QCOMPARE(PolicyFixture::rows(w->DBGrid2), policies);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), casesOfFirst);
    QCOMPARE(buttonsShown(w), buttons);

    // A second choice of the item is impossible; a direct call opens nothing.
    TForm8::openFromMenu();
    // The direct call goes round the disabled menu item, so the function itself must notice the
    // open window; the window stays the same one and no second child appears.
    QCOMPARE(policyWindow(), w);
    QCOMPARE(f.main->mdiArea()->subWindowList().size(), 1);
}

void tst_PolicyWindow::layoutAndButtonLooks()
{
    f.showMain();
    TForm8* w = f.openWindow();
    QCOMPARE(w->size(), QSize(510, 443));
    QCOMPARE(w->Panel1->height(), 209);
    QCOMPARE(w->Panel2->height(), 228);
    QCOMPARE(w->ToolBar1->height(), 29);
    QCOMPARE(w->Splitter1->height(), 5);
    QVERIFY(w->Splitter1->geometry().top() >= w->DBGrid2->geometry().bottom());
    // The divider moves the border between the halves, each keeping a few rows.
    const QPoint grip = w->Splitter1->rect().center();
    // The grip is in the splitter's own coordinates, so the drag is relative: 50 up from the
    // press.
    QTest::mousePress(w->Splitter1, Qt::LeftButton, {}, grip);
    QTest::mouseMove(w->Splitter1, grip + QPoint(0, -50));
    QTest::mouseRelease(w->Splitter1, Qt::LeftButton, {}, grip + QPoint(0, -50));
    // Moving the border 50 up takes 50 from the upper half and gives it to the lower: 209 - 50 =
    // 159 and 228 + 50 = 278.
    QCOMPARE(w->Panel1->height(), 159);
    QCOMPARE(w->Panel2->height(), 278);
    QTest::mousePress(w->Splitter1, Qt::LeftButton, {}, grip);
    // 400 down is more than the lower half's 278, so the drag has to stop at a limit. The heights
    // must still add up to 437, with the lower half keeping its tool bar and at least 40 for the
    // list.
    QTest::mouseMove(w->Splitter1, grip + QPoint(0, 400));
    QTest::mouseRelease(w->Splitter1, Qt::LeftButton, {}, grip + QPoint(0, 400));
    QCOMPARE(w->Panel1->height() + w->Panel2->height(), 209 + 228);
    QVERIFY(w->Panel2->height() >= w->ToolBar2->height() + 40);
    // Layout changes are normally applied later from the event loop; activating the layout now
    // makes the positions read below current.
    w->layout()->activate();
    QVERIFY(w->Panel1->geometry().bottom() < w->Panel2->geometry().top());
    QVERIFY(w->Panel2->geometry().bottom() < w->height());
    for (TDBGrid* g : {w->DBGrid1, w->DBGrid2}) {
        QCOMPARE(g->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(g->editTriggers(), QAbstractItemView::NoEditTriggers);
    }
    // The visible columns only, titled by their labels.
    auto titles = [](TDBGrid* g) {
        QStringList s;
        // The captions come from the grid's model, so a column that should be hidden would turn up
        // as an extra title and fail the comparison.
        for (int c = 0; c < PolicyFixture::modelOf(g)->columnCount(); ++c)
            s << PolicyFixture::modelOf(g)->headerData(c, Qt::Horizontal).toString();
        return s;
    };
    QCOMPARE(titles(w->DBGrid2), QStringList({"Дата страховки", "Название страховой компании", "Госномер"}));
    QCOMPARE(titles(w->DBGrid1), QStringList({"Дата страхового случая", "Тип страхового случая"}));

    // Buttons and separators by name on their bars, so the editors find them.
    const QList<QPair<const char*, const char*>> places = {
        {"ToolButton1", "ToolBar1"}, {"ToolButton2", "ToolBar1"}, {"ToolButton3", "ToolBar1"},
        {"ToolButton4", "ToolBar1"}, {"ToolButton5", "ToolBar1"}, {"ToolButton6", "ToolBar1"},
        {"ToolButton7", "ToolBar1"}, {"ToolButton8", "ToolBar2"}, {"ToolButton9", "ToolBar2"},
        {"ToolButton10", "ToolBar2"}, {"ToolButton11", "ToolBar2"}, {"ToolButton12", "ToolBar2"}};
    // Right edge of the widget before, in its bar's coordinates. Each next widget must start at or
    // beyond it, which proves the left-to-right order, separators included. It goes back to 0 at
    // ToolButton8, where the second bar starts its own coordinates.
    int lastRight = 0;
    for (const auto& [name, bar] : places) {
        QWidget* b = w->findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(b, name);
        // The parent's object name is compared as well, since findChild searches the whole window
        // and would also find a button placed on the wrong bar.
        QCOMPARE(b->parentWidget()->objectName(), QString(bar));
        if (qstrcmp(name, "ToolButton8") == 0)
            lastRight = 0;
        QVERIFY2(b->x() >= lastRight, name);
        lastRight = b->geometry().right();
    }
    // A bar that hides a button hides it for real.
    w->ToolButton5->setVisible(false);
    QVERIFY(!w->ToolButton5->isVisibleTo(w));
    const QList<QPair<QToolButton*, QString>> hints = {
        {w->ToolButton1, "Добавить"}, {w->ToolButton3, "Изменить"}, {w->ToolButton5, "Удалить"},
        {w->ToolButton7, "Закрыть"}, {w->ToolButton8, "Добавить случай"},
        {w->ToolButton10, "Изменить случай"}, {w->ToolButton12, "Удалить случай"}};
    // The hint serves twice, as tool tip and as accessible name, so changing one text in the
    // window means changing both.
    for (const auto& [button, hint] : hints) {
        QVERIFY2(!button->icon().isNull(), qPrintable(hint));
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->accessibleName(), hint);
    }
}

void tst_PolicyWindow::closingEnablesMenuAndReopensAtFirstPolicy_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("close button") << false;
    QTest::newRow("close box") << true;
}

void tst_PolicyWindow::closingEnablesMenuAndReopensAtFirstPolicy()
{
    QFETCH(bool, closeBox);
    // A second policy with a case of its own gives the window somewhere else to stand before it
    // closes; otherwise reopening at the first policy would prove nothing.
    const QString second = f.addPolicy(QStringLiteral("01.06.2013"));
    f.addCase(second, f.reg.keys["tipss"].toLongLong(), QStringLiteral("02.06.2013"));
    f.showMain();
    TForm8* w = f.openWindow();
    PolicyFixture::clickRow(w->DBGrid2, 1);
    QCOMPARE(listedFor(*f.m), second);

    if (closeBox)
        session::closeChild(w);
    else
        w->ToolButton7->click();
    // A deferred delete waits for the event loop, which does not run here by itself. Delivering it
    // now lets the next checks see the window really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Form8);
    QVERIFY(!OpenFlags[9]);
    QVERIFY(mainMenuItem("N12")->isEnabled());
    QVERIFY(f.main->mdiArea()->subWindowList().isEmpty());
    // Closing the window leaves both data sets open.
    QVERIFY(f.m->ADOStrahovka.active());
    QVERIFY(f.m->VSPStrahS.active());

    mainMenuItem("N12")->trigger();
    TForm8* again = policyWindow();
    QVERIFY(again);
    QCOMPARE(f.m->ADOStrahovka.recNo(), 0);
    QCOMPARE(listedFor(*f.m), f.reg.keys["policy"].toString());
    // One case, the registry's own: the list was read again for the first policy. The second also
    // has one case, so it is the key checked above that tells them apart.
    QCOMPARE(f.m->VSPStrahS.recordCount(), 1);
}

void tst_PolicyWindow::listFollowsKeysAndClicks()
{
    const QString a = f.reg.keys["policy"].toString();
    const qint64 type = f.reg.keys["tipss"].toLongLong();
    f.addCase(a, type, QStringLiteral("23.05.2013"));
    const QString b = f.addPolicy(QStringLiteral("01.06.2013"));
    f.addCase(b, type, QStringLiteral("02.06.2013"));
    const QString c = f.addPolicy(QStringLiteral("01.07.2013"));
    f.showMain();
    TForm8* w = f.openWindow();
    // The registry's case and the one added above.
    QCOMPARE(f.m->VSPStrahS.recordCount(), 2);

    // Arrow keys move the current policy, and the case list follows it.
    w->DBGrid2->setFocus();
    QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    // Two presses from record 0 lead to record 2, the policy of 01.07.2013. The record moves at
    // once, while the case list may follow a little later, hence the waiting comparison after it.
    QCOMPARE(f.m->ADOStrahovka.recNo(), 2);
    QTRY_COMPARE(listedFor(*f.m), c);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), 0);
    QCOMPARE(buttonsShown(w), QString("1357|8--"));

    // So does a click on the row indicator, which is no cell click.
    const QHeaderView* indicator = w->DBGrid2->verticalHeader();
    // Aims at the middle of the header section for row 1, in the header viewport's coordinates.
    QTest::mouseClick(indicator->viewport(), Qt::LeftButton, {},
                      QPoint(indicator->width() / 2, indicator->sectionViewportPosition(1) + indicator->sectionSize(1) / 2));
    QCOMPARE(f.m->ADOStrahovka.recNo(), 1);
    QTRY_COMPARE(listedFor(*f.m), b);
    QCOMPARE(buttonsShown(w), QString("1357|8ac"));

    // A cell click reads at once.
    PolicyFixture::clickRow(w->DBGrid2, 2);
    QCOMPARE(f.m->ADOStrahovka.recNo(), 2);
    // A plain comparison, not a waiting one: after a cell click the list must already be right
    // when the click returns.
    QCOMPARE(listedFor(*f.m), c);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), 0);
    QCOMPARE(buttonsShown(w), QString("1357|8--"));

    PolicyFixture::clickRow(w->DBGrid2, 1);
    QCOMPARE(listedFor(*f.m), b);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), 1);
    // A newly read case list starts at its first record, so the change and delete buttons have a
    // current case.
    QCOMPARE(f.m->VSPStrahS.recNo(), 0);
    QCOMPARE(buttonsShown(w), QString("1357|8ac"));
}

void tst_PolicyWindow::deleteLastPolicyHidesAllFive()
{
    // Without this the policy would still have a case and the delete would be refused.
    f.dropCase(f.reg.keys["case"].toString());
    f.showMain();
    TForm8* w = f.openWindow();
    QCOMPARE(buttonsShown(w), QString("1357|8--"));
    // Needs a name: a nameless temporary would be gone before the click, while this one lasts to
    // the end of the test.
    const AnsweredQuestions yes;
    w->ToolButton5->click();
    QCOMPARE(f.messages, QStringList{"Данные удалены"});
    QCOMPARE(f.t->scalar("SELECT count(*) FROM \"Strahovka\""), QString("0"));
    QCOMPARE(f.m->ADOStrahovka.recordCount(), 0);
    // The five are ToolButton3, 5, 8, 10 and 12; with no policy only adding one and closing the
    // window are left.
    QCOMPARE(buttonsShown(w), QString("1--7|---"));
    QVERIFY(!f.m->ADOAvto.inTransaction());
}

void tst_PolicyWindow::deleteOtherPolicyListsTheOneBefore_data()
{
    QTest::addColumn<bool>("clickDeleted");
    QTest::addColumn<bool>("firstHasCases");
    QTest::addColumn<QString>("buttons");
    // The deleted policy is the last: the list shows the one before it, now
    // current, and the case buttons follow its cases.
    QTest::newRow("deleted policy clicked") << true << true << "1357|8ac";
    QTest::newRow("deleted policy reached by keyboard") << false << true << "1357|8ac";
    // Here the first policy has no cases but the one before the deleted has one, so "8ac" appears
    // only if the buttons follow the current policy and not the first.
    QTest::newRow("first policy without cases") << true << false << "1357|8ac";
}

void tst_PolicyWindow::deleteOtherPolicyListsTheOneBefore()
{
    QFETCH(bool, clickDeleted);
    QFETCH(bool, firstHasCases);
    QFETCH(QString, buttons);
    QString before = f.reg.keys["policy"].toString();
    if (!firstHasCases) {
        f.dropCase(f.reg.keys["case"].toString());
        // Makes three policies: the registry's at row 0, this one at row 1 and the one to delete
        // at row 2.
        before = f.addPolicy(QStringLiteral("01.06.2013"));
        f.addCase(before, f.reg.keys["tipss"].toLongLong(), QStringLiteral("02.06.2013"));
    }
    const QString deleted = f.addPolicy(QStringLiteral("01.07.2013"));
    f.showMain();
    TForm8* w = f.openWindow();
    if (clickDeleted) {
        // The policy to delete is last: row 1 of two when the first keeps its case, row 2 of three
        // otherwise.
        PolicyFixture::clickRow(w->DBGrid2, firstHasCases ? 1 : 2);
        QCOMPARE(buttonsShown(w), QString("1357|8--"));
    } else {
        w->DBGrid2->setFocus();
        // One press is enough, since this row of data has only two policies. Nothing waits for the
        // case list here, so the delete may come before the list has caught up with the key.
        QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    }
    QCOMPARE(f.m->ADOStrahovka.fieldByName("ID_S").asString(), deleted);

    const AnsweredQuestions yes;
    w->ToolButton5->click();
    QCOMPARE(f.messages, QStringList{"Данные удалены"});
    QCOMPARE(f.t->scalar("SELECT count(*) FROM \"Strahovka\""), QString(firstHasCases ? "1" : "2"));
    QCOMPARE(f.m->ADOStrahovka.fieldByName("ID_S").asString(), before);
    // The highlighted grid row and the current record must agree after the reload, or the next
    // delete would hit another policy than the one shown.
    QCOMPARE(w->DBGrid2->currentIndex().row(), f.m->ADOStrahovka.recNo());
    QCOMPARE(listedFor(*f.m), before);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), f.caseCount(before));
    QCOMPARE(buttonsShown(w), buttons);
}

void tst_PolicyWindow::deletePolicyRefused()
{
    // The first policy has no cases; the second has one, so the database refuses it.
    const QString first = f.addPolicy(QStringLiteral("01.01.2013"));
    f.showMain();
    TForm8* w = f.openWindow();
    QCOMPARE(listedFor(*f.m), first);
    w->DBGrid2->setFocus();
    QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    // Waits until the list has followed the key, so the later comparison of the same picture
    // starts from a settled window.
    QTRY_COMPARE(buttonsShown(w), QString("1357|8ac"));

    const AnsweredQuestions yes;
    w->ToolButton5->click();
    QCOMPARE(f.messages, QStringList{"Невозможно выполнить. Повторите"});
    QVERIFY(f.errors.isEmpty());
    // A failed delete must end its transaction, or the connection would stay inside it for the
    // next write.
    QVERIFY(!f.m->ADOAvto.inTransaction());
    QCOMPARE(f.t->scalar("SELECT count(*) FROM \"Strahovka\""), QString("2"));
    QCOMPARE(f.caseCount(f.reg.keys["policy"].toString()), 1);
    // Nothing reloaded, nothing shown or hidden.
    QCOMPARE(f.m->ADOStrahovka.recNo(), 1);
    QCOMPARE(buttonsShown(w), QString("1357|8ac"));
    // The connection is usable for the next write.
    w->DBGrid2->setFocus();
    QTest::keyClick(w->DBGrid2, Qt::Key_Up);
    // The first policy has no cases, so this delete succeeds; it shows that the refusal left
    // nothing behind that blocks a write.
    w->ToolButton5->click();
    QCOMPARE(f.messages.last(), QString("Данные удалены"));
}

// The delete has committed: a view that can no longer be read is an error
// of its own, not "repeat the delete" for a policy that is gone.
void tst_PolicyWindow::deletedPolicyIsNotReportedAsFailedWhenReloadFails()
{
    f.dropCase(f.reg.keys["case"].toString());
    f.showMain();
    TForm8* w = f.openWindow();
    // Only the view goes; the table stays, so the delete itself works and the reading after it
    // fails.
    f.t->exec(QStringLiteral("DROP VIEW \"VStrahovka\""));
    const AnsweredQuestions yes;
    w->ToolButton5->click();
    QCOMPARE(f.errors, QStringList{"Не удалось прочитать таблицу «VStrahovka»."});
    // Neither fixed text may appear: not the success, as the reload failed, and not the refusal,
    // as the policy is gone.
    QVERIFY(f.messages.isEmpty());
    QVERIFY(!f.m->ADOAvto.inTransaction());
    QCOMPARE(f.t->scalar("SELECT count(*) FROM \"Strahovka\""), QString("0"));
    // The buttons are left as they were.
    QCOMPARE(buttonsShown(w), QString("1357|8--"));
}

void tst_PolicyWindow::deleteCasesDownToEmpty()
{
    const QString a = f.reg.keys["policy"].toString();
    // Dated after the registry's case of 21.05.2013, so it is the second in the list and one press
    // of Down reaches it.
    const QString second = f.addCase(a, f.typeNamed("Пожар"), QStringLiteral("24.05.2013"));
    const QString b = f.addPolicy(QStringLiteral("01.06.2013"));
    // A case of another policy, which must survive both deletes; it is counted again at the end.
    f.addCase(b, f.reg.keys["tipss"].toLongLong(), QStringLiteral("02.06.2013"));
    f.showMain();
    TForm8* w = f.openWindow();
    w->DBGrid1->setFocus();
    QTest::keyClick(w->DBGrid1, Qt::Key_Down);
    QCOMPARE(f.m->VSPStrahS.fieldByName("ID_SS").asString(), second);

    const AnsweredQuestions yes;
    w->ToolButton12->click();
    QCOMPARE(f.messages, QStringList{"Данные удалены"});
    QCOMPARE(f.caseCount(a), 1);
    // The count alone would also fit if the wrong case had gone, so the deleted one is looked up
    // by its key.
    QCOMPARE(f.t->scalar(QStringLiteral("SELECT count(*) FROM \"StrahovoyS\" WHERE \"ID_SS\" = '%1'").arg(second)),
             QString("0"));
    QCOMPARE(listedFor(*f.m), a);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), 1);
    QCOMPARE(buttonsShown(w), QString("1357|8ac"));

    // No row is chosen in between: after the first delete the remaining case must already be
    // current.
    w->ToolButton12->click();
    QCOMPARE(f.messages.size(), 2);
    QCOMPARE(f.messages.last(), QString("Данные удалены"));
    QCOMPARE(f.caseCount(a), 0);
    QCOMPARE(f.caseCount(b), 1);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), 0);
    QCOMPARE(buttonsShown(w), QString("1357|8--"));
}

void tst_PolicyWindow::deleteCaseRefused()
{
    f.showMain();
    TForm8* w = f.openWindow();
    // Gone behind the window's back: the database refuses to delete it again.
    f.t->exec(QStringLiteral("DELETE FROM \"StrahovoyS\""));
    const AnsweredQuestions yes;
    w->ToolButton12->click();
    QCOMPARE(f.messages, QStringList{"Невозможно выполнить. Повторите."});
    QVERIFY(f.errors.isEmpty());
    QVERIFY(!f.m->ADOAvto.inTransaction());
    // The deleted row is still shown, because a refused delete does not reload the list.
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), 1);
    QCOMPARE(buttonsShown(w), QString("1357|8ac"));
}

void tst_PolicyWindow::policyEditorOpenedForTag10_data()
{
    QTest::addColumn<bool>("change");
    QTest::newRow("add policy") << false;
    QTest::newRow("change policy") << true;
}

void tst_PolicyWindow::policyEditorOpenedForTag10()
{
    QFETCH(bool, change);
    f.showMain();
    TForm8* w = f.openWindow();
    // A value other than 10, so that the 10 seen later can only have been set by the click.
    EditTag = 3;
    QString caption;
    bool editorIsAddTable = false;
    int tagSeen = 0;
    // The click below does not return until the modal editor closes, so the look at the editor
    // must be queued first; it then runs inside the editor's own event loop. Catching the locals
    // by reference works because that happens before click() returns.
    QTimer::singleShot(0, qApp, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        editorIsAddTable = modal && modal == AddTable;
        // Read while the editor is up, which is when the tag has to be right.
        tagSeen = EditTag;
        caption = modal ? modal->windowTitle() : QString();
        if (modal)
            modal->close();
    });
    (change ? w->ToolButton3 : w->ToolButton1)->click();
    QVERIFY(editorIsAddTable);
    QCOMPARE(tagSeen, 10);
    QCOMPARE(caption, QString(change ? "Изменение данных" : "Добавление данных"));
    // Once closed, the editor must be gone from its global pointer, too.
    QVERIFY(!AddTable);
}

void tst_PolicyWindow::policyEditorClosingSetsPolicyButtons_data()
{
    QTest::addColumn<bool>("addThroughEditor");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("policy added to an empty register") << true << "1--7|---" << "1357|8--";
    // The window opens with one policy, which then disappears from the table; the buttons stay
    // wrong until closing the editor reloads the policies.
    QTest::newRow("register emptied meanwhile") << false << "1357|8--" << "1--7|---";
}

void tst_PolicyWindow::policyEditorClosingSetsPolicyButtons()
{
    QFETCH(bool, addThroughEditor);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const QString policy = f.reg.keys["policy"].toString();
    f.dropCase(f.reg.keys["case"].toString());
    if (addThroughEditor)
        f.dropPolicy(policy);
    f.showMain();
    TForm8* w = f.openWindow();
    QCOMPARE(buttonsShown(w), before);
    if (!addThroughEditor)
        f.t->exec(QStringLiteral("DELETE FROM \"Strahovka\""));

    // Queued before the click, because the modal editor blocks it. With addThroughEditor it picks
    // company and car and presses Button1; otherwise the editor is just closed, with nothing
    // written.
    QTimer::singleShot(0, qApp, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* editor = qobject_cast<TAddTable*>(modal); editor && addThroughEditor) {
            editor->DBLookupComboBox1->setKeyValue(f.reg.keys["company"]);
            editor->DBLookupComboBox3->setKeyValue(f.reg.keys["car"]);
            editor->Button1->click();
        }
        if (modal)
            modal->close();
    });
    (addThroughEditor ? w->ToolButton1 : w->ToolButton3)->click();
    QCOMPARE(f.messages, addThroughEditor ? QStringList{"Данные добавлены"} : QStringList{});
    QCOMPARE(f.m->ADOStrahovka.recordCount(), addThroughEditor ? 1 : 0);
    QCOMPARE(PolicyFixture::rows(w->DBGrid2), addThroughEditor ? 1 : 0);
    QCOMPARE(buttonsShown(w), after);
}

// An editor opened from a browser reloads the policies too: the policy
// window hears of it through the main window and sets its buttons.
void tst_PolicyWindow::browsersEditorClosingSetsPolicyButtons()
{
    f.dropCase(f.reg.keys["case"].toString());
    f.showMain();
    TForm8* w = f.openWindow();
    QCOMPARE(buttonsShown(w), QString("1357|8--"));
    mainMenuItem("N5")->trigger();
    auto* colours = f.main->findChild<TForm3*>();
    QVERIFY(colours);
    // Done with both windows open, so the policy window still shows the old policy until the
    // colour browser's editor closes.
    f.t->exec(QStringLiteral("DELETE FROM \"Strahovka\""));
    QTimer::singleShot(0, qApp, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    // This button is on the other window; the policy window gets no click at all, yet its buttons
    // must change.
    colours->ToolButton1->click();
    QVERIFY(!AddTable);
    QCOMPARE(f.m->ADOStrahovka.recordCount(), 0);
    QCOMPARE(buttonsShown(w), QString("1--7|---"));
    QVERIFY(f.messages.isEmpty());
    QVERIFY(f.errors.isEmpty());
}

void tst_PolicyWindow::opensInThePoliciesForTheKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("editor");   // the caption of the editor the key opens
    QTest::newRow("Insert") << int(Qt::Key_Insert) << "Добавление данных";
    QTest::newRow("Enter") << int(Qt::Key_Return) << "Изменение данных";
}

// The window opens with the focus in the policy list: the first key the
// clerk presses acts on the policies, with nothing clicked first.
void tst_PolicyWindow::opensInThePoliciesForTheKeys()
{
    QFETCH(int, key);
    QFETCH(QString, editor);
    f.showMain();
    f.main->activateWindow();
    // The application has a focus widget only while one of its windows is active, so the focus
    // check below depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    TForm8* w = f.openWindow();
    QVERIFY(w);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->DBGrid2));

    QString opened;
    // Looks every 10 ms until the editor is the active modal window, notes its caption and closes
    // it, so it does not matter how soon after the key the editor appears. Declared after opened
    // and therefore destroyed first, so the timer cannot write to a string that is gone.
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&] {
        if (auto* modal = qobject_cast<TAddTable*>(QApplication::activeModalWidget())) {
            opened = modal->windowTitle();
            closer.stop();
            modal->close();
        }
    });
    closer.start();
    // The key goes to whatever has the focus, not to DBGrid2 by name, just as a real key press
    // would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTRY_COMPARE(opened, editor);
    QCOMPARE(EditTag, 10);
}

QTEST_MAIN(tst_PolicyWindow)
#include "tst_policywindow.moc"
