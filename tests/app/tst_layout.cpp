// What the windows remember between runs: the grids' column widths and sorts
// and the main window's place, read back by a new main window as the next
// start makes it; a damaged file ignored; a place off the screen brought
// back onto it.
#include "dbgrid.h"
#include "policyfixture.h"
#include "registry.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The first open window of a kind among the main window's children.
template <typename W>
W* openWindow(TForm1& main)
{
    for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
        if (auto* w = qobject_cast<W*>(sub->widget()))
            return w;
    return nullptr;
}

// Column widths by title.
QMap<QString, int> widths(const TDBGrid* grid)
{
    QMap<QString, int> out;
    const QHeaderView* h = grid->horizontalHeader();
    for (int s = 0; s < h->count(); ++s)
        out[grid->model()->headerData(s, Qt::Horizontal).toString()] = h->sectionSize(s);
    return out;
}

} // namespace

class tst_Layout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();
    void widthsAndSortRestoredAfterRestart();
    void damagedFileIgnored_data();
    void damagedFileIgnored();
    void placeRestoredOntoTheScreen_data();
    void placeRestoredOntoTheScreen();

private:
    QString layoutFile() const { return home->filePath("config/avto/layout.conf"); }
    // Closes the main window as the clerk does and starts a new one.
    void restart();
    void write(const QByteArray& text);
    std::unique_ptr<QTemporaryDir> home;
    PolicyFixture f;
};

void tst_Layout::init()
{
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", QFile::encodeName(home->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->filePath("config")));
    f.start();
}

void tst_Layout::cleanup()
{
    f.stop();
    home.reset();
}

void tst_Layout::restart()
{
    f.main->close();
    f.main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    f.showMain();
}

void tst_Layout::write(const QByteArray& text)
{
    QVERIFY(QDir().mkpath(QFileInfo(layoutFile()).absolutePath()));
    QFile out(layoutFile());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
}

void tst_Layout::widthsAndSortRestoredAfterRestart()
{
    f.showMain();
    f.main->Grafik1Click();
    TDBGrid* cars = openWindow<TForm3>(*f.main)->DBGrid1;
    const QMap<QString, int> designed = widths(cars);
    QHeaderView* header = cars->horizontalHeader();
    header->resizeSection(1, 233);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(2, Qt::DescendingOrder);
    const QString widened = cars->model()->headerData(1, Qt::Horizontal).toString();
    const QString sorted = cars->model()->headerData(2, Qt::Horizontal).toString();
    f.main->N12Click();
    TForm8* policies = openWindow<TForm8>(*f.main);
    policies->DBGrid1->horizontalHeader()->resizeSection(0, 177);
    policies->DBGrid2->horizontalHeader()->resizeSection(0, 155);
    QCoreApplication::processEvents();   // the sort is looked at once it is complete
    // A reload keeps what the clerk chose, on screen and in the file.
    reopen(f.m->ADOAvtomobil);
    QCOMPARE(header->sectionSize(1), 233);

    restart();
    QVERIFY(QFile::exists(layoutFile()));
    // The configuration that chooses the registry is a file of its own.
    QVERIFY(!QFile::exists(home->filePath("config/avto/avto.conf")));
    f.main->Grafik1Click();
    cars = openWindow<TForm3>(*f.main)->DBGrid1;
    QMap<QString, int> expected = designed;
    expected[widened] = 233;
    QCOMPARE(widths(cars), expected);
    header = cars->horizontalHeader();
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(cars->model()->headerData(header->sortIndicatorSection(), Qt::Horizontal).toString(), sorted);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // And the rows are shown in that order.
    QCOMPARE(cars->sortColumn(), header->sortIndicatorSection());
    QCOMPARE(cars->sortOrder(), Qt::DescendingOrder);
    f.main->N12Click();
    policies = openWindow<TForm8>(*f.main);
    QCOMPARE(policies->DBGrid1->horizontalHeader()->sectionSize(0), 177);
    QCOMPARE(policies->DBGrid2->horizontalHeader()->sectionSize(0), 155);

    // Back to the list's own order: no sort at the next start.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    restart();
    f.main->Grafik1Click();
    cars = openWindow<TForm3>(*f.main)->DBGrid1;
    header = cars->horizontalHeader();
    QVERIFY(!header->isSortIndicatorShown() || header->sortIndicatorSection() == -1);
    QCOMPARE(cars->sortColumn(), -1);
    QCOMPARE(widths(cars)[widened], 233);
}

void tst_Layout::damagedFileIgnored_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe=\x01\n\x80\x81 = \x00", 12);
    QTest::newRow("foreign ini") << QByteArray("[General]\nwindow/Form1/left=@Variant(\\0\\0\\0\\x7f)\n");
    QTest::newRow("out of range")
        << QByteArray("window/Form1/left = 10\nwindow/Form1/top = 10\nwindow/Form1/width = 5\n"
                      "window/Form1/height = 99999999999\ngrid/Автомобиль/DBGrid1/width/Госномер = -40\n"
                      "grid/Автомобиль/DBGrid1/sort = Нет такого\ngrid/Автомобиль/DBGrid1/order = asc\n"
                      "window/Автомобиль/width = -671\nwindow/Автомобиль/height = 99999999999\n"
                      "window/Автомобиль/maximized = 2\n");
    QTest::newRow("not numbers")
        << QByteArray("window/Form1/left = десять\nwindow/Form1/top = 1e3\nwindow/Form1/width = 0x500\n"
                      "window/Form1/height = 600\ngrid/Автомобиль/DBGrid1/width/Госномер = широко\n"
                      "grid/Автомобиль/DBGrid1/sort = Госномер\ngrid/Автомобиль/DBGrid1/order = вверх\n"
                      "window/Автомобиль/width = широко\nwindow/Автомобиль/height = 1e3\n"
                      "window/Автомобиль/maximized = да\n");
    QTest::newRow("no values") << QByteArray("=\n==\nwindow/Form1/left\n = 5\n#window/Form1/left = 5\n");
}

void tst_Layout::damagedFileIgnored()
{
    QFETCH(QByteArray, text);
    f.showMain();
    f.main->Grafik1Click();
    const QMap<QString, int> designed = widths(openWindow<TForm3>(*f.main)->DBGrid1);
    const QRect place = f.main->geometry();
    f.main.reset();

    write(text);
    f.showMain();
    QCOMPARE(f.main->geometry(), place);
    f.main->Grafik1Click();
    TForm3* browser = openWindow<TForm3>(*f.main);
    TDBGrid* cars = browser->DBGrid1;
    QCOMPARE(widths(cars), designed);
    // The window at its designed size, not maximised.
    QCOMPARE(browser->size(), QSize(671, 387));
    QVERIFY(!browser->parentWidget()->isMaximized());
    // No sort: the title shows no direction and the rows keep their own order.
    QCOMPARE(cars->horizontalHeader()->sortIndicatorSection(), -1);
    QCOMPARE(cars->sortColumn(), -1);
    // What the clerk changes is written over it and read back.
    cars->horizontalHeader()->resizeSection(0, 201);
    restart();
    f.main->Grafik1Click();
    QCOMPARE(openWindow<TForm3>(*f.main)->DBGrid1->horizontalHeader()->sectionSize(0), 201);
}

void tst_Layout::placeRestoredOntoTheScreen_data()
{
    QTest::addColumn<QRect>("remembered");   // the frame's top left and the window's size
    QTest::addColumn<bool>("kept");          // wholly on the screen: kept as it was
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("on the screen") << QRect(screen.topLeft() + QPoint(40, 30), QSize(900, 500)) << true;
    QTest::newRow("on a monitor gone, right") << QRect(screen.right() + 500, 100, 900, 500) << false;
    QTest::newRow("on a monitor gone, left above") << QRect(-3000, -2000, 900, 500) << false;
    QTest::newRow("partly off") << QRect(screen.right() - 300, screen.bottom() - 200, 900, 500) << false;
    QTest::newRow("larger than the screen") << QRect(screen.topLeft(), screen.size() * 2) << false;
}

void tst_Layout::placeRestoredOntoTheScreen()
{
    QFETCH(QRect, remembered);
    QFETCH(bool, kept);
    write(QStringLiteral("window/Form1/left = %1\nwindow/Form1/top = %2\nwindow/Form1/width = %3\n"
                         "window/Form1/height = %4\n")
              .arg(remembered.left())
              .arg(remembered.top())
              .arg(remembered.width())
              .arg(remembered.height())
              .toUtf8());
    f.showMain();
    const QRect screen = f.main->screen()->availableGeometry();
    QVERIFY2(screen.contains(f.main->frameGeometry()), qPrintable(QDebug::toString(f.main->frameGeometry())));
    if (kept) {
        QCOMPARE(f.main->pos(), remembered.topLeft());
        QCOMPARE(f.main->size(), remembered.size());
    } else {
        QVERIFY(f.main->frameGeometry().intersects(screen));
        const int frame = f.main->frameGeometry().width() - f.main->width();
        QCOMPARE(f.main->frameGeometry().width(), std::min(remembered.width() + frame, screen.width()));
    }

    // Closed maximised, it comes back maximised, and goes back to the place
    // it had before it was maximised.
    const QRect normal = f.main->geometry();
    f.main->showMaximized();
    // The platform lays the window over the screen once its events are seen.
    QTRY_COMPARE(f.main->frameGeometry(), screen);
    restart();
    QVERIFY(f.main->isMaximized());
    f.main->showNormal();
    QVERIFY(screen.contains(f.main->frameGeometry()));
    QTRY_COMPARE(f.main->geometry(), normal);
}

QTEST_MAIN(tst_Layout)
#include "tst_layout.moc"
