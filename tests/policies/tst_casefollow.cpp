// The case list of the policy window shows the cases of the current policy
// whatever made it current: a click, the keys, a reload of the policies; and
// the case bar acts on that list.
#include "dbgrid.h"
#include "dblookupcombobox.h"
#include "policyfixture.h"
#include "programwindows.h"
#include "shownmessages.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform8.h"
#include "tform9.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

QString listedFor(TDataModule2& m)
{
    return m.VSPStrahS.paramByName(QStringLiteral("@FK_S")).value().toString();
}

QString currentPolicy(TDataModule2& m)
{
    return m.ADOStrahovka.fieldByName(QStringLiteral("ID_S")).asString();
}

QString caseButtons(TForm8* w)
{
    return QString(w->ToolButton10->isVisibleTo(w) ? "a" : "-") + (w->ToolButton12->isVisibleTo(w) ? "c" : "-");
}

} // namespace

// A failed check ends the test there, not after more waits.
#define VERIFY_LIST()                                                                              \
    do {                                                                                           \
        verifyListIsCurrentPolicys();                                                              \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

class tst_CaseFollow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup() { f.stop(); }

    void listFollowsKeys_data();
    void listFollowsKeys();
    void heldKeyReadsOnce();
    void listFollowsReloads_data();
    void listFollowsReloads();
    void addedCaseLandsUnderShownPolicy_data();
    void addedCaseLandsUnderShownPolicy();
    void caseBarActsOnShownPolicy_data();
    void caseBarActsOnShownPolicy();

private:
    // The lower grid against the database: the current policy's cases, each
    // of them, and the case buttons by their count.
    void verifyListIsCurrentPolicys();
    TForm8* openAtFirstByClick();
    PolicyFixture f;
    QStringList policies;   // in the grid's order
};

// Four policies: the registry's with two cases, one with one, one with none,
// one with three.
void tst_CaseFollow::init()
{
    f.start();
    const qint64 type = f.reg.keys["tipss"].toLongLong();
    policies = {f.reg.keys["policy"].toString()};
    f.addCase(policies[0], type, QStringLiteral("23.05.2013"));
    policies << f.addPolicy(QStringLiteral("01.06.2013"));
    f.addCase(policies[1], type, QStringLiteral("02.06.2013"));
    policies << f.addPolicy(QStringLiteral("01.07.2013"));
    policies << f.addPolicy(QStringLiteral("01.08.2013"));
    for (const char* date : {"02.08.2013", "03.08.2013", "04.08.2013"})
        f.addCase(policies[3], type, QString::fromLatin1(date));
}

void tst_CaseFollow::verifyListIsCurrentPolicys()
{
    TDataModule2& m = *f.m;
    const QString policy = currentPolicy(m);
    QTRY_COMPARE(listedFor(m), policy);
    TForm8* w = policyWindow();
    const int count = f.caseCount(policy);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), count);
    db::Field& key = m.VSPStrahS.fieldByName(QStringLiteral("ID_SS"));
    for (int row = 0; row < count; ++row)
        QCOMPARE(f.t->scalar(QStringLiteral("SELECT \"ID_S\" FROM \"StrahovoyS\" WHERE \"ID_SS\" = '%1'")
                                 .arg(key.stringAt(row))),
                 policy);
    QCOMPARE(caseButtons(w), QString(count ? "ac" : "--"));
}

TForm8* tst_CaseFollow::openAtFirstByClick()
{
    f.showMain();
    TForm8* w = f.openWindow();
    PolicyFixture::clickRow(w->DBGrid2, 0);
    return w;
}

void tst_CaseFollow::listFollowsKeys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("row");
    const int down = Qt::Key_Down, up = Qt::Key_Up;
    QTest::newRow("Down") << QList<int>{down} << 1;
    QTest::newRow("Down, Down") << QList<int>{down, down} << 2;
    QTest::newRow("Down, Up") << QList<int>{down, up} << 0;
    QTest::newRow("End") << QList<int>{Qt::Key_End} << 3;
    QTest::newRow("End, Home") << QList<int>{Qt::Key_End, Qt::Key_Home} << 0;
    QTest::newRow("PgDn") << QList<int>{Qt::Key_PageDown} << 3;
    QTest::newRow("PgDn, PgUp") << QList<int>{Qt::Key_PageDown, Qt::Key_PageUp} << 0;
}

void tst_CaseFollow::listFollowsKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, row);
    TForm8* w = openAtFirstByClick();
    w->DBGrid2->setFocus();
    // Each key on its own, the list given time to follow.
    for (int key : keys) {
        QTest::keyClick(w->DBGrid2, Qt::Key(key));
        VERIFY_LIST();
    }
    QCOMPARE(f.m->ADOStrahovka.recNo(), row);
    QCOMPARE(currentPolicy(*f.m), policies[row]);
}

// Keys repeated faster than the list is read: one read, for where they stopped.
void tst_CaseFollow::heldKeyReadsOnce()
{
    TForm8* w = openAtFirstByClick();
    int reads = 0;
    connect(&f.m->VSPStrahS, &db::Dataset::rowsChanged, this, [&] {
        if (f.m->VSPStrahS.active())
            ++reads;
    });
    w->DBGrid2->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    VERIFY_LIST();
    QCOMPARE(reads, 1);
    QCOMPARE(currentPolicy(*f.m), policies[3]);

    // Back and forth to where the list already is: nothing to read.
    QTest::keyClick(w->DBGrid2, Qt::Key_Up);
    QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    QTest::qWait(200);
    QCOMPARE(reads, 1);
}

void tst_CaseFollow::listFollowsReloads_data()
{
    QTest::addColumn<QString>("reload");
    QTest::newRow("policy added in the editor") << "add";
    QTest::newRow("policy changed in the editor") << "change";
    QTest::newRow("policy deleted") << "delete";
}

void tst_CaseFollow::listFollowsReloads()
{
    QFETCH(QString, reload);
    TForm8* w = openAtFirstByClick();
    // The list on the policy without cases, which goes last on the reload.
    w->DBGrid2->setFocus();
    QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    VERIFY_LIST();
    QCOMPARE(caseButtons(w), QString("--"));

    if (reload == "delete") {
        const AnsweredQuestions yes;
        w->ToolButton5->click();
        QCOMPARE(f.messages, QStringList{"Данные удалены"});
        QCOMPARE(f.t->scalar("SELECT count(*) FROM \"Strahovka\""), QString("3"));
    } else {
        QTimer::singleShot(0, qApp, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* editor = qobject_cast<TAddTable*>(modal)) {
                editor->DBLookupComboBox1->setKeyValue(f.reg.keys["company"]);
                editor->DBLookupComboBox3->setKeyValue(f.reg.keys["car"]);
                editor->Button1->click();
            }
            if (modal)
                modal->close();
        });
        (reload == "add" ? w->ToolButton1 : w->ToolButton3)->click();
        QCOMPARE(f.messages.size(), 1);
    }
    // The policy worked on is current after the reload (a deleted one's
    // successor), and the list follows it.
    VERIFY_LIST();
    if (reload == "delete")
        QCOMPARE(currentPolicy(*f.m), policies[3]);
    else if (reload == "change")
        QCOMPARE(currentPolicy(*f.m), policies[2]);
    else
        QVERIFY(!policies.contains(currentPolicy(*f.m)));
}

void tst_CaseFollow::addedCaseLandsUnderShownPolicy_data()
{
    QTest::addColumn<bool>("waitForList");
    QTest::newRow("list followed") << true;
    // Pressed straight after the key, before the list has followed.
    QTest::newRow("pressed at once") << false;
}

void tst_CaseFollow::addedCaseLandsUnderShownPolicy()
{
    QFETCH(bool, waitForList);
    TForm8* w = openAtFirstByClick();
    w->DBGrid2->setFocus();
    QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    if (waitForList)
        VERIFY_LIST();
    const QString target = policies[1];
    const qint64 theft = f.typeNamed("Угон");
    QString shownWhileEditing;
    f.whenCaseEditorUp([&](TForm9* e) {
        shownWhileEditing = listedFor(*f.m);
        e->DBLookupComboBox1->setKeyValue(theft);
        e->Button1->click();
    });
    w->ToolButton8->click();
    QCOMPARE(f.messages, QStringList{"Данные добавлены"});
    QCOMPARE(shownWhileEditing, target);
    QCOMPARE(f.caseCount(target), 2);
    QCOMPARE(f.caseCount(policies[0]), 2);
    // The new case is in the list shown.
    VERIFY_LIST();
    QCOMPARE(listedFor(*f.m), target);
    bool listed = false;
    for (int row = 0; row < f.m->VSPStrahS.recordCount(); ++row)
        listed = listed || f.m->VSPStrahS.fieldByName("ID_TSS").integerAt(row) == theft;
    QVERIFY(listed);
}

void tst_CaseFollow::caseBarActsOnShownPolicy_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<bool>("waitForList");
    QTest::newRow("change, list followed") << true << true;
    QTest::newRow("delete, list followed") << false << true;
    // The list on the screen was another policy's: it is replaced, and the
    // press does nothing else.
    QTest::newRow("change pressed at once") << true << false;
    QTest::newRow("delete pressed at once") << false << false;
}

void tst_CaseFollow::caseBarActsOnShownPolicy()
{
    QFETCH(bool, change);
    QFETCH(bool, waitForList);
    TForm8* w = openAtFirstByClick();
    w->DBGrid2->setFocus();
    QTest::keyClick(w->DBGrid2, Qt::Key_End);
    if (waitForList)
        VERIFY_LIST();
    const qint64 fire = f.typeNamed("Пожар");
    bool editorUp = false;
    const AnsweredQuestions yes;
    f.whenCaseEditorUp([&](TForm9* e) {
        editorUp = true;
        e->DBLookupComboBox1->setKeyValue(fire);
        e->Button1->click();
    });
    (change ? w->ToolButton10 : w->ToolButton12)->click();
    const int acted = waitForList ? 1 : 0;
    QCOMPARE(f.messages.size(), acted);
    QCOMPARE(editorUp, change && waitForList);
    QCOMPARE(f.caseCount(policies[0]), 2);
    QCOMPARE(f.caseCount(policies[3]), change ? 3 : 3 - acted);
    if (change)
        QCOMPARE(f.t->scalar(QStringLiteral("SELECT count(*) FROM \"StrahovoyS\" WHERE \"ID_TSS\" = %1").arg(fire)),
                 QString::number(acted));
    VERIFY_LIST();
    QCOMPARE(listedFor(*f.m), policies[3]);
}

QTEST_MAIN(tst_CaseFollow)
#include "tst_casefollow.moc"
