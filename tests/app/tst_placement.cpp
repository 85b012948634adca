// Where every window opens on the screen the test runs on: run on a screen of
// 1024×768, on one of 1600×1000 at QT_SCALE_FACTOR=2 (offscreen, where the
// platform draws a thin frame, and on X) and on a large one. A
// window whose designed place fits keeps it exactly; one that does not is
// moved just enough to lie wholly on the screen (a child window: in the main
// window's visible area), and made smaller only where it cannot fit.
#include "application.h"
#include "dbgrid.h"
#include "messages.h"
#include "modalwindow.h"
#include "program.h"
#include "programwindows.h"
#include "sampleprogram.h"
#include "session.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Where a window `length` long should start along one side of an area that
// spans `[low, low + room)`: at `wanted` if it fits there, else at the nearest
// place that keeps it inside, and at `low` if it is longer than the area.
int expectedStart(int wanted, int length, int low, int room)
{
    if (length >= room)
        return low;
    return std::min(std::max(wanted, low), low + room - length);
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window's outer rectangle is what it would be at its designed place and
// size, moved and cut as little as the area asks for.
void checkPlaced(const QRect& outer, const QRect& designed, const QRect& area)
{
    const QString where = describe(outer) + QStringLiteral(" in ") + describe(area) + QStringLiteral(", designed ")
                          + describe(designed);
    QVERIFY2(area.contains(outer), qPrintable(where));
    QCOMPARE(outer.width(), std::min(designed.width(), area.width()));
    QCOMPARE(outer.height(), std::min(designed.height(), area.height()));
    QCOMPARE(outer.left(), expectedStart(designed.left(), designed.width(), area.left(), area.width()));
    QCOMPARE(outer.top(), expectedStart(designed.top(), designed.height(), area.top(), area.height()));
}

// The frame around a top-level window's contents, as the platform draws it.
QMargins frameOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

} // namespace

class tst_Placement : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void mainWindow();
    void childWindows_data();
    void childWindows();
    void modalWindows_data();
    void modalWindows();

private:
    QRect available() const { return program->mainWindow->screen()->availableGeometry(); }

    std::unique_ptr<TestDb> db;
    std::unique_ptr<Program> program;
    QRect opened;   // the main window's place as the program opened it
    QStringList messages;
};

void tst_Placement::initTestCase()
{
    QVERIFY(startOnSample(db, program, messages));
    opened = program->mainWindow->geometry();
    qInfo("screen %s at scale %g", qPrintable(describe(available())),
          program->mainWindow->screen()->devicePixelRatio());
}

void tst_Placement::cleanupTestCase()
{
    program.reset();
    setMessageSink({});
    QCOMPARE(messages, QStringList());
}

// Every row starts on an empty main window of the size it opened at.
void tst_Placement::cleanup()
{
    TForm1* main = program->mainWindow.get();
    auto* area = qobject_cast<QMdiArea*>(main->centralWidget());
    for (QMdiSubWindow* open : area->subWindowList())
        session::closeChild(open->widget());
    QTRY_VERIFY(area->subWindowList().isEmpty());
    main->setGeometry(opened);
    QTRY_COMPARE(main->geometry(), opened);
}

// 1280×681 centred on the screen, or as large as the screen allows.
void tst_Placement::mainWindow()
{
    TForm1* form = program->mainWindow.get();
    const QRect avail = available();
    const QSize outer = QSize(1280, 681).grownBy(frameOf(form));
    const QRect designed(avail.center() - QPoint(640, 340), outer);
    checkPlaced(form->frameGeometry(), designed, avail);
    if (avail.contains(designed))
        QCOMPARE(form->size(), QSize(1280, 681));
}

void tst_Placement::childWindows_data()
{
    QTest::addColumn<QString>("before");   // a window already open, or none
    QTest::addColumn<QString>("menuItem");
    QTest::addColumn<QSize>("designed");
    QTest::addColumn<QSize>("mainSize");   // the main window made this small first, or as it opened
    const QSize browser(671, 387), policies(510, 443), history(720, 360), small(600, 400);
    QTest::newRow("cars") << "" << "Grafik1" << browser << QSize();
    QTest::newRow("policies") << "" << "N12" << policies << QSize();
    QTest::newRow("owners beside cars") << "Grafik1" << "N4" << browser << QSize();
    QTest::newRow("policies beside cars") << "Grafik1" << "N12" << policies << QSize();
    QTest::newRow("cars in a small main window") << "" << "Grafik1" << browser << small;
    QTest::newRow("policies in a small main window") << "" << "N12" << policies << small;
    QTest::newRow("policies beside cars in a small main window") << "Grafik1" << "N12" << policies << small;
    // "history": the record history of the car browser's current car.
    QTest::newRow("a car's history") << "Grafik1" << "history" << history << QSize();
    QTest::newRow("a car's history in a small main window") << "Grafik1" << "history" << history << small;
}

// Each browser and the policy window lie wholly in the part of the main
// window's area that is on the screen, their tool bars included; made
// smaller only where that part is too small.
void tst_Placement::childWindows()
{
    QFETCH(QString, before);
    QFETCH(QString, menuItem);
    QFETCH(QSize, designed);
    QFETCH(QSize, mainSize);
    TForm1* main = program->mainWindow.get();
    if (mainSize.isValid()) {
        main->resize(mainSize);
        QTRY_COMPARE(main->size(), mainSize);
    }
    auto* area = qobject_cast<QMdiArea*>(main->centralWidget());
    QVERIFY(area);
    if (!before.isEmpty())
        mainMenuItem(before)->trigger();
    if (menuItem == QLatin1String("history")) {
        auto* cars = qobject_cast<TForm3*>(area->activeSubWindow()->widget());
        QVERIFY(cars);
        cars->DBGrid1->historyAction()->trigger();
    } else {
        mainMenuItem(menuItem)->trigger();
    }
    QMdiSubWindow* sub = area->activeSubWindow();
    QVERIFY(sub && sub->widget() != nullptr);
    QWidget* form = sub->widget();
    QWidget* viewport = area->viewport();
    const QRect onScreen(viewport->mapFromGlobal(available().topLeft()), available().size());
    const QRect visible = viewport->rect() & onScreen;
    QVERIFY2(visible.contains(sub->geometry()), qPrintable(describe(sub->geometry()) + " in " + describe(visible)));
    const QSize outer = designed + (sub->size() - form->size());
    if (outer.width() <= visible.width() && outer.height() <= visible.height())
        QCOMPARE(form->size(), designed);
    else
        QCOMPARE(sub->size(), outer.boundedTo(visible.size()));
    for (QWidget* bar : form->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^ToolBar\\d$")))) {
        const QRect onArea(bar->mapTo(viewport, QPoint(0, 0)), bar->size());
        QVERIFY2(visible.contains(onArea), qPrintable(bar->objectName() + ": " + describe(onArea)));
    }
}

void tst_Placement::modalWindows_data()
{
    QTest::addColumn<QString>("opener");   // the menu item, or the window and its button
    QTest::addColumn<QSize>("designed");
    QTest::addColumn<QPoint>("place");     // the frame's designed top left; none: centred
    QTest::newRow("record editor") << "Grafik1 add" << QSize(211, 487) << QPoint();
    QTest::newRow("case editor") << "N12 add case" << QSize(282, 289) << QPoint(895, 400);
    // As wide as the labels beside their lists ask.
    QTest::newRow("first report") << "N15" << QSize(300, 138) << QPoint(383, 355);
    QTest::newRow("second report") << "N16" << QSize(330, 138) << QPoint(383, 355);
    QTest::newRow("print preview of the cars") << "Grafik1 print" << QSize(760, 900) << QPoint();
    QTest::newRow("about") << "N13" << QSize(382, 359) << QPoint(444, 279);
}

// The modal windows lie wholly on the screen, frame included.
void tst_Placement::modalWindows()
{
    QFETCH(QString, opener);
    QFETCH(QSize, designed);
    QFETCH(QPoint, place);
    const QString item = opener.section(QLatin1Char(' '), 0, 0);
    std::function<void()> open = [item] { mainMenuItem(item)->trigger(); };
    if (opener.contains(QLatin1Char(' '))) {
        mainMenuItem(item)->trigger();
        auto* sub = qobject_cast<QMdiArea*>(program->mainWindow->centralWidget())->activeSubWindow();
        QVERIFY(sub);
        QWidget* form = sub->widget();
        if (auto* browser = qobject_cast<TForm3*>(form); browser && opener.endsWith(QLatin1String(" print")))
            open = [browser] { browser->DBGrid1->printListAction()->trigger(); };
        else if (browser)
            open = [browser] { browser->ToolButton1Click(); };
        else if (auto* policies = qobject_cast<TForm8*>(form))
            open = [policies] { policies->ToolButton8Click(); };
    }
    const QRect avail = available();
    QVERIFY(withModal(open, [&](QWidget* window) {
        const QMargins frame = frameOf(window);
        // move() places the frame; the record editor is centred that way.
        const QPoint at = place.isNull() ? avail.center() - QPoint(designed.width() / 2, designed.height() / 2) : place;
        checkPlaced(window->frameGeometry(), QRect(at, designed.grownBy(frame)), avail);
    }));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    app.installTranslations();
    tst_Placement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"
