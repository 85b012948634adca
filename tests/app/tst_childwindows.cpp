// The table windows inside the main window: each browser and the policy
// window can be sized and maximised, its grids growing with it, starts at its
// designed size, comes back at the size and state it was left in (after a
// close and after a restart), fitted into a smaller area, and closes with
// Ctrl+F4 or Ctrl+W as with its close box.
#include "dbgrid.h"
#include "layoutfile.h"
#include "tdatamodule2.h"
#include "policyfixture.h"
#include "programwindows.h"
#include "session.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Every table window: its menu item, the flag it sets and the size its form is designed for.
void windowRows()
{
    QTest::addColumn<QString>("menuItem");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QSize>("designed");
    const QSize browser(671, 387);
    const struct {
        const char* item;
        int flag;
    } browsers[] = {{"Grafik1", 0}, {"N4", 1}, {"N5", 2}, {"N7", 4}, {"N8", 5}, {"N9", 6}, {"N10", 7}, {"N11", 8}};
    for (const auto& b : browsers)
        QTest::newRow(b.item) << QString::fromLatin1(b.item) << b.flag << browser;
    QTest::newRow("N12") << QStringLiteral("N12") << 9 << QSize(510, 443);
}

QMdiArea& areaOf(TForm1& main)
{
    return *main.mdiArea();
}

// The child window that the menu item opened, found by its caption.
QMdiSubWindow* childOf(TForm1& main, const QString& menuItem)
{
    const QString caption = mainMenuItem(menuItem)->text();
    for (QMdiSubWindow* sub : areaOf(main).subWindowList())
        if (sub->widget() && sub->widget()->windowTitle() == caption)
            return sub;
    return nullptr;
}

QList<TDBGrid*> gridsOf(QMdiSubWindow* sub)
{
    return sub->widget()->findChildren<TDBGrid*>();
}

QList<QSize> sizesOf(const QList<TDBGrid*>& grids)
{
    QList<QSize> out;
    for (const TDBGrid* g : grids)
        out << g->size();
    return out;
}

// Gives the child window's form `size`, as the clerk does by its border.
void sizeForm(QMdiSubWindow* sub, QSize size)
{
    sub->resize(size + (sub->size() - sub->widget()->size()));
}

} // namespace

class tst_ChildWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();
    void growsAndMaximises_data() { windowRows(); }
    void growsAndMaximises();
    void sizeRemembered_data() { windowRows(); }
    void sizeRemembered();
    void fittedIntoASmallerArea_data() { windowRows(); }
    void fittedIntoASmallerArea();
    void closeKeys_data();
    void closeKeys();
    void closeKeysBesideAHistory();
    void policyWindowFoot();

private:
    QString layoutFile() const { return home->filePath("config/avto/layout.conf"); }
    void showMain();
    // Closes the main window as the clerk does and starts a new one.
    void restart();
    QMdiSubWindow* open(const QString& menuItem);
    std::unique_ptr<QTemporaryDir> home;
    PolicyFixture f;
};

void tst_ChildWindows::init()
{
    home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->filePath("config")));
    f.start();
}

void tst_ChildWindows::cleanup()
{
    f.stop();
    home.reset();
}

void tst_ChildWindows::showMain()
{
    f.showMain();
    f.main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
}

void tst_ChildWindows::restart()
{
    f.main->close();
    f.main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    showMain();
}

QMdiSubWindow* tst_ChildWindows::open(const QString& menuItem)
{
    QAction* item = mainMenuItem(menuItem);
    if (!item || !item->isEnabled())
        return nullptr;
    item->trigger();
    return childOf(*f.main, menuItem);
}

// Sized by its border and maximised by its box, the grids take what the
// window gains; the policy window's two halves share it as they share the
// window, and its divider still moves the border between them.
void tst_ChildWindows::growsAndMaximises()
{
    QFETCH(QString, menuItem);
    QFETCH(QSize, designed);
    showMain();
    QMdiSubWindow* sub = open(menuItem);
    QVERIFY(sub);
    QWidget* form = sub->widget();
    QCOMPARE(form->size(), designed);
    const Qt::WindowFlags flags = sub->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    // Nothing minimises it: no box, no item of its system menu.
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    const QString minimise = QCoreApplication::translate("QMdiSubWindow", "Mi&nimize");
    for (const QAction* action : sub->systemMenu()->actions())
        QVERIFY2(!action->isVisible() || action->text() != minimise, qPrintable(action->text()));

    const QList<TDBGrid*> grids = gridsOf(sub);
    QVERIFY(!grids.isEmpty());
    const QList<QSize> before = sizesOf(grids);
    const QSize gain(300, 200);
    sizeForm(sub, designed + gain);
    QTRY_COMPARE(form->size(), designed + gain);
    int heightGained = 0;
    for (qsizetype i = 0; i < grids.size(); ++i) {
        QCOMPARE(grids[i]->width(), before[i].width() + gain.width());
        QVERIFY2(grids[i]->height() > before[i].height(), qPrintable(grids[i]->objectName()));
        heightGained += grids[i]->height() - before[i].height();
    }
    QCOMPARE(heightGained, gain.height());
    if (auto* policies = qobject_cast<TForm8*>(form)) {
        // Both halves grow in the proportion they were designed in.
        const double share = double(policies->Panel1->height()) / (policies->Panel1->height() + policies->Panel2->height());
        QVERIFY2(std::abs(share - 209.0 / 437) < 0.005, qPrintable(QString::number(share)));
        const QPoint grip = policies->Splitter1->rect().center();
        QTest::mousePress(policies->Splitter1, Qt::LeftButton, {}, grip);
        QTest::mouseMove(policies->Splitter1, grip + QPoint(0, 80));
        QTest::mouseRelease(policies->Splitter1, Qt::LeftButton, {}, grip + QPoint(0, 80));
        const int upper = policies->Panel1->height(), lower = policies->Panel2->height();
        QVERIFY(upper > 209 + 80 && upper + lower == designed.height() + gain.height() - 6);
        // The share the divider left is kept as the window grows again.
        sizeForm(sub, designed + gain + QSize(0, 100));
        QTRY_COMPARE(form->height(), designed.height() + gain.height() + 100);
        QVERIFY(std::abs(policies->Panel1->height() - (upper + 100.0 * upper / (upper + lower))) <= 1);
        sizeForm(sub, designed + gain);
        QTRY_COMPARE(form->size(), designed + gain);
    }

    const QList<QSize> sized = sizesOf(grids);
    sub->showMaximized();
    QTRY_VERIFY(sub->isMaximized());
    const QWidget* viewport = areaOf(*f.main).viewport();
    QTRY_COMPARE(sub->geometry(), viewport->rect());
    // It keeps its own title bar and the main window its caption.
    QCOMPARE(f.main->windowTitle(), QStringLiteral("Form1"));
    QVERIFY(!f.main->menuBar()->cornerWidget(Qt::TopRightCorner) || !f.main->menuBar()->cornerWidget(Qt::TopRightCorner)->isVisible());
    for (qsizetype i = 0; i < grids.size(); ++i) {
        QVERIFY(grids[i]->width() > sized[i].width());
        QVERIFY(grids[i]->geometry().bottom() < form->height());
    }
    // Back to the size it had, with the grids as they were.
    sub->showNormal();
    QTRY_COMPARE(form->size(), designed + gain);
    QCOMPARE(sizesOf(grids), sized);
}

// The size and the maximised state come back when the window opens again,
// and after the program starts again.
void tst_ChildWindows::sizeRemembered()
{
    QFETCH(QString, menuItem);
    QFETCH(QSize, designed);
    showMain();
    QMdiSubWindow* sub = open(menuItem);
    QVERIFY(sub);
    const QSize left = designed + QSize(250, 150);
    sizeForm(sub, left);
    QTRY_COMPARE(sub->widget()->size(), left);
    session::closeChild(sub->widget());
    QTRY_VERIFY(!childOf(*f.main, menuItem));

    sub = open(menuItem);
    QVERIFY(sub);
    QCOMPARE(sub->widget()->size(), left);
    QVERIFY(!sub->isMaximized());
    sub->showMaximized();
    QTRY_VERIFY(sub->isMaximized());
    session::closeChild(sub->widget());
    QTRY_VERIFY(!childOf(*f.main, menuItem));
    sub = open(menuItem);
    QVERIFY(sub);
    QVERIFY(sub->isMaximized());

    restart();
    QVERIFY(QFile::exists(layoutFile()));
    sub = open(menuItem);
    QVERIFY(sub);
    QVERIFY(sub->isMaximized());
    QTRY_COMPARE(sub->geometry(), areaOf(*f.main).viewport()->rect());
    // Another window comes forward in its own state, and this one keeps its own.
    const QString other = menuItem == QLatin1String("N12") ? QStringLiteral("Grafik1") : QStringLiteral("N12");
    QMdiSubWindow* second = open(other);
    QVERIFY(second);
    QVERIFY(!second->isMaximized());
    QVERIFY(sub->isMaximized());
    session::closeChild(second->widget());
    QTRY_VERIFY(!childOf(*f.main, other));
    sub->showNormal();
    QTRY_COMPARE(sub->widget()->size(), left);
    // Left in its normal state, it opens so at the next start.
    restart();
    sub = open(menuItem);
    QVERIFY(sub);
    QVERIFY(!sub->isMaximized());
    QCOMPARE(sub->widget()->size(), left);
    // The other windows keep their own sizes.
    second = open(other);
    QVERIFY(second);
    QCOMPARE(second->widget()->size(), other == QLatin1String("N12") ? QSize(510, 443) : QSize(671, 387));
}

// A size remembered on a larger screen is brought into a smaller main
// window's area, and is still there for a larger one.
void tst_ChildWindows::fittedIntoASmallerArea()
{
    QFETCH(QString, menuItem);
    QFETCH(QSize, designed);
    const QSize remembered(1500, 900);
    showMain();
    const QString caption = mainMenuItem(menuItem)->text();
    f.main.reset();
    QVERIFY(QDir().mkpath(QFileInfo(layoutFile()).absolutePath()));
    {
        QFile out(layoutFile());
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const char* what : {"width", "height"})
            out.write((LayoutFile::key({QStringLiteral("window"), caption, QString::fromLatin1(what)}) + " = "
                       + QString::number(what[0] == 'w' ? remembered.width() : remembered.height()) + "\n")
                          .toUtf8());
    }
    showMain();
    f.main->resize(1000, 640);
    QTRY_COMPARE(f.main->size(), QSize(1000, 640));
    QMdiSubWindow* sub = open(menuItem);
    QVERIFY(sub);
    const QRect area = areaOf(*f.main).viewport()->rect();
    QVERIFY2(area.contains(sub->geometry()), qPrintable(QDebug::toString(sub->geometry())));
    QCOMPARE(sub->size(), area.size());
    for (TDBGrid* grid : gridsOf(sub))
        QVERIFY(QRect(grid->mapTo(sub, QPoint(0, 0)), grid->size()).bottom() < sub->height());

    session::closeChild(sub->widget());
    QTRY_VERIFY(!childOf(*f.main, menuItem));
    f.main->resize(1800, 1100);
    QTRY_COMPARE(f.main->size(), QSize(1800, 1100));
    sub = open(menuItem);
    QVERIFY(sub);
    QCOMPARE(sub->widget()->size(), remembered);
    QVERIFY(remembered.width() > designed.width() && remembered.height() > designed.height());
}

void tst_ChildWindows::closeKeys_data()
{
    QTest::addColumn<QString>("menuItem");
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("key");
    const struct {
        const char* item;
        int flag;
    } windows[] = {{"Grafik1", 0}, {"N4", 1}, {"N5", 2}, {"N7", 4}, {"N8", 5}, {"N9", 6}, {"N10", 7}, {"N11", 8},
                   {"N12", 9}};
    for (const auto& w : windows) {
        QTest::addRow("%s ctrl+f4", w.item) << QString::fromLatin1(w.item) << w.flag << int(Qt::Key_F4);
        QTest::addRow("%s ctrl+w", w.item) << QString::fromLatin1(w.item) << w.flag << int(Qt::Key_W);
    }
}

// The key closes the active window only, as its close box does: its flag
// is cleared and its menu item enabled again; the other window stays.
void tst_ChildWindows::closeKeys()
{
    QFETCH(QString, menuItem);
    QFETCH(int, flag);
    QFETCH(int, key);
    showMain();
    const QString other = menuItem == QLatin1String("N12") ? QStringLiteral("Grafik1") : QStringLiteral("N12");
    QMdiSubWindow* stays = open(other);
    QMdiSubWindow* sub = open(menuItem);
    QVERIFY(stays && sub);
    areaOf(*f.main).setActiveSubWindow(sub);
    TDBGrid* grid = gridsOf(sub).constFirst();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QVERIFY(OpenFlags[std::size_t(flag)]);
    QVERIFY(!mainMenuItem(menuItem)->isEnabled());

    QTest::keyClick(grid, Qt::Key(key), Qt::ControlModifier);
    QTRY_VERIFY(!childOf(*f.main, menuItem));
    QVERIFY(!OpenFlags[std::size_t(flag)]);
    QVERIFY(mainMenuItem(menuItem)->isEnabled());
    QCOMPARE(childOf(*f.main, other), stays);
    QVERIFY(!mainMenuItem(other)->isEnabled());
    // And it opens again.
    QVERIFY(open(menuItem));
}

// A record's history is a child window too: beside one the keys still close
// the active window, and close the history itself when it is the active one.
void tst_ChildWindows::closeKeysBesideAHistory()
{
    showMain();
    QMdiSubWindow* cars = open(QStringLiteral("Grafik1"));
    QVERIFY(cars);
    auto* browser = qobject_cast<TForm3*>(cars->widget());
    browser->DBGrid1->historyAction()->trigger();
    QMdiArea& area = areaOf(*f.main);
    QTRY_COMPARE(area.subWindowList().size(), 2);
    QMdiSubWindow* history = area.activeSubWindow();
    QVERIFY(history && history != cars);

    area.setActiveSubWindow(cars);
    browser->DBGrid1->setFocus();
    QTest::keyClick(browser->DBGrid1, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!childOf(*f.main, QStringLiteral("Grafik1")));
    QVERIFY(mainMenuItem(QStringLiteral("Grafik1"))->isEnabled());
    QCOMPARE(area.subWindowList(), QList<QMdiSubWindow*>{history});

    area.setActiveSubWindow(history);
    QTest::keyClick(history->widget(), Qt::Key_F4, Qt::ControlModifier);
    QTRY_VERIFY(area.subWindowList().isEmpty());
}

// A line put at the foot of the policy window lies below both halves, which
// share what is left, at every size.
void tst_ChildWindows::policyWindowFoot()
{
    showMain();
    QMdiSubWindow* sub = open(QStringLiteral("N12"));
    QVERIFY(sub);
    auto* w = qobject_cast<TForm8*>(sub->widget());
    auto* foot = new QLabel(QStringLiteral("Записей: 1"), w);
    w->layout()->addWidget(foot);
    QTRY_VERIFY(foot->isVisible());
    for (const QSize size : {QSize(510, 443), QSize(900, 700)}) {
        sizeForm(sub, size);
        QTRY_COMPARE(w->size(), size);
        w->layout()->activate();
        QCOMPARE(foot->geometry().top(), w->Panel2->geometry().bottom() + 1);
        QVERIFY(foot->geometry().bottom() < w->height());
        QCOMPARE(foot->height(), foot->sizeHint().height());
        QCOMPARE(w->Panel1->height() + w->Panel2->height() + foot->height() + 6, size.height());
    }
}

QTEST_MAIN(tst_ChildWindows)
#include "tst_childwindows.moc"
