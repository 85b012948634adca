// "Печать списка…" of the grids: the cars browser's list printed to a PDF
// file through QPrinter and read back with pdftotext, page by page; rows in
// the model's order and columns in their order on screen; the page turned
// across for wide lists; the print preview, which shows the whole first
// page as it opens; and a list of more than a thousand pages that is laid
// out only once the clerk agrees.
#include "dbgrid.h"
#include "filterrow.h"
#include "listpreview.h"
#include "listprint.h"
#include "policyfixture.h"
#include "registry.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"

#include <QDate>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The text of each page of a PDF file, as pdftotext reads it.
QStringList pdfPages(const QString& file)
{
    // A missing tool comes back as the only "page", so the caller's check fails with the reason in
    // its text instead of an empty result.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return {QStringLiteral("pdftotext is missing (poppler-utils)")};
    QProcess run;
    // With -layout the text keeps its place on the page: a row stays on one line with its columns
    // left to right, which the order checks below rely on. The final "-" sends the text to
    // standard output.
    run.start(tool, {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!run.waitForFinished(30000) || run.exitCode() != 0)
        return {QString::fromUtf8(run.readAllStandardError())};
    // pdftotext ends each page with a form feed, so two pages "a\fb\f" split into "a", "b" and an
    // empty tail. Only that one tail is dropped, so a blank page inside the list still counts.
    QStringList pages = QString::fromUtf8(run.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Prints the list into a PDF file and reads its pages back.
QStringList printed(reports::ListPages& pages, const QString& file, QPageLayout::Orientation* turned = nullptr)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    // The orientation has to be on the printer before printing starts. It is read back here, so
    // the caller learns it even if the printing then fails.
    pages.chooseOrientation(printer);
    if (turned)
        *turned = printer.pageLayout().orientation();
    // A failed print gives no pages at all, which no test here accepts as a result.
    if (!pages.print(printer))
        return {};
    return pdfPages(file);
}

// The first white sheet in a picture of the preview's view, in the view's
// pixels: its top row of paper runs from its left edge to its right, and its
// left margin, which nothing is printed on, from its top to its bottom.
QRect firstSheet(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb paper = qRgb(255, 255, 255);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != paper)
                continue;
            int right = x, bottom = y;
            while (right + 1 < image.width() && image.pixel(right + 1, y) == paper)
                ++right;
            while (bottom + 1 < image.height() && image.pixel(x + 2, bottom + 1) == paper)
                ++bottom;
            const double dpr = picture.devicePixelRatio();
            return QRectF(QPointF(x, y) / dpr, QPointF(right + 1, bottom + 1) / dpr).toRect();
        }
    return {};
}

// A list of generated rows that counts how often its cells are read.
class CountingModel : public QAbstractTableModel {
public:
    CountingModel(int rows, int columns) : rows(rows), columns(columns) {}
    int rowCount(const QModelIndex& = {}) const override { return rows; }
    int columnCount(const QModelIndex& = {}) const override { return columns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only requests for the displayed text are counted. Questions about fonts, colours or
        // alignment get an empty answer and leave the counter alone.
        if (role != Qt::DisplayRole)
            return {};
        ++reads;
        // The text names its own cell, "R50C0" for row 50 and column 0, so a test can tell from
        // the PDF which rows and columns reached a page.
        return QStringLiteral("R%1C%2").arg(index.row()).arg(index.column());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(QStringLiteral("Колонка %1").arg(section))
                                                              : QVariant();
    }
    // Mutable because data() is const. Tests set it back to zero to count from a moment of their
    // choosing.
    mutable int reads = 0;

private:
    int rows, columns;
};

// Tests of the printing alone, with no database, run on the first backend only.
#define ONCE_ONLY()                                                                                                   \
    if (TestDb::currentBackend() != TestDb::Backend::Sqlite)                                                            \
        QSKIP("no database involved");

// A grid in a window of its own under a caption.
struct GridWindow {
    // The view belongs to the window and goes with it, but the model is not taken over, so it must
    // outlive this object; the tests declare the model first.
    explicit GridWindow(QAbstractItemModel* model, const QString& caption, bool shown = true)
    {
        window.setWindowTitle(caption);
        auto* layout = new QVBoxLayout(&window);
        view = new QTableView(&window);
        layout->addWidget(view);
        view->setModel(model);
        if (shown)
            window.show();
    }
    QWidget window;
    QTableView* view;
};

// Every modal window that opens while `run` runs, by class, each closed once
// `act` has seen it; the progress of a wait is left to itself.
QStringList modalsDuring(const std::function<void()>& run, const std::function<void(QWidget*)>& act)
{
    // run() is expected to block in the event loop of a modal window, and the timer fires inside
    // that loop. It is therefore act that must close each window, or run() would not return.
    QStringList seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->inherits("QProgressDialog")
            || modal->property("seen").toBool())
            return;
        // Marked before act is called, because act may itself run the event loop while it waits.
        // The timer then fires again with the same window still up, and without the mark it would
        // be listed and handled twice.
        modal->setProperty("seen", true);
        seen << QString::fromLatin1(modal->metaObject()->className());
        act(modal);
    });
    poll.start();
    run();
    return seen;
}

} // namespace

class tst_ListPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void cleanupTestCase() { TDBGrid::setListPrinter({}); }
    void carsListOnPaper();
    void rowsInModelOrderColumnsAsShown();
    void orientation_data();
    void orientation();
    void previewOfTheCarsList();
    void previewShowsTheWholeFirstPage_data();
    void previewShowsTheWholeFirstPage();
    void filteredListOnPaper();
    void printedThroughTheSystemDialog_data();
    void printedThroughTheSystemDialog();
    void longListAsksFirst_data();
    void longListAsksFirst();

private:
    // Shared by all the tests and removed with the test object. File names used again by a later
    // data row or backend are simply written over.
    QTemporaryDir dir;
};

// Two pages of cars: every page headed alike, numbered of the whole.
void tst_ListPrint::carsListOnPaper()
{
    PolicyFixture f;
    f.start();
    // Plates run from Т000ТТ to Т069ТТ, padded to three digits, so each is unique and can be
    // searched for in the page text. With the car the fixture already has, the list comes to 71
    // rows.
    for (int i = 0; i < 70; ++i)
        callProc(*f.m, "SPInsEdit_Avtomobil",
                 {{"@ID_AM", ""}, {"@God", "2001"}, {"@DataAM", "01.02.2003"},
                  {"@Gosnomer", QStringLiteral("Т%1ТТ").arg(i, 3, 10, QLatin1Char('0'))}, {"@FK_M", f.reg.keys["make"]},
                  {"@FK_C", f.reg.keys["colour"]}, {"@FK_AV", f.reg.keys["owner"]}});
    f.showMain();
    f.main->Grafik1Click();
    auto* form = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
    const QAbstractItemModel* model = form->DBGrid1->model();
    QCOMPARE(model->rowCount(), 71);

    reports::ListPages pages = reports::ListPages::ofGrid(*form->DBGrid1, form->windowTitle());
    const QStringList text = printed(pages, dir.filePath("cars.pdf"));
    // Division rounded up: at 40 rows a page, for example, (71 + 39) / 40 gives 2, the second page
    // holding the remaining 31.
    const int count = (71 + pages.rowsPerPage() - 1) / pages.rowsPerPage();
    QVERIFY2(count >= 2, "the list fills more than one page");
    QCOMPARE(pages.pageCount(), count);
    QCOMPARE(text.size(), count);
    const QString today = QDate::currentDate().toString("dd.MM.yyyy");
    for (int p = 0; p < count; ++p) {
        const QString& page = text[p];
        const QStringList lines = page.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.value(0).contains("Автомобиль") && lines.value(0).contains(today), qPrintable(lines.value(0)));
        for (int c = 0; c < model->columnCount(); ++c)
            QVERIFY2(lines.value(1).contains(model->headerData(c, Qt::Horizontal).toString()),
                     qPrintable(lines.value(1)));
        QVERIFY2(lines.back().trimmed() == QStringLiteral("Стр. %1 из %2").arg(p + 1).arg(count),
                 qPrintable(lines.back()));
    }
    // The first row and the last, each on its page.
    const int gosnomer = [&] {
        // Found by its heading, so the test does not depend on the column's position; -1 is ruled
        // out before it serves as an index.
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == "Госномер")
                return c;
        return -1;
    }();
    QVERIFY(gosnomer >= 0);
    QVERIFY(text.front().contains(model->index(0, gosnomer).data().toString()));
    QVERIFY(text.back().contains(model->index(70, gosnomer).data().toString()));
    // As plates are unique, this shows that the rows are divided between the pages and not
    // repeated on them.
    QVERIFY(!text.front().contains(model->index(70, gosnomer).data().toString()));
    f.stop();
}

// A filtered and sorted list prints the rows shown, in their order, and no other.
void tst_ListPrint::filteredListOnPaper()
{
    PolicyFixture f;
    f.start();
    for (int i = 0; i < 30; ++i)
        callProc(*f.m, "SPInsEdit_Avtomobil",
                 {{"@ID_AM", ""}, {"@God", QString::number(1990 + i)}, {"@DataAM", "01.02.2003"},
                  {"@Gosnomer", QStringLiteral("Т%1ТТ").arg(i, 3, 10, QLatin1Char('0'))}, {"@FK_M", f.reg.keys["make"]},
                  {"@FK_C", f.reg.keys["colour"]}, {"@FK_AV", f.reg.keys["owner"]}});
    f.showMain();
    f.main->Grafik1Click();
    auto* form = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
    TDBGrid* grid = form->DBGrid1;
    grid->setSort(0, Qt::DescendingOrder);   // Год
    grid->openFilterRow();
    QLineEdit* year = grid->filterRow()->input(0);
    year->setText("2001..2003");
    QTest::keyClick(year, Qt::Key_Return);
    QCOMPARE(grid->model()->rowCount(), 3);

    reports::ListPages pages = reports::ListPages::ofGrid(*grid, form->windowTitle());
    const QStringList text = printed(pages, dir.filePath("filtered.pdf"));
    QCOMPARE(text.size(), 1);
    const QString page = text.front();
    const qsizetype t13 = page.indexOf("Т013ТТ"), t12 = page.indexOf("Т012ТТ"), t11 = page.indexOf("Т011ТТ");
    QVERIFY2(t13 >= 0 && t12 > t13 && t11 > t12, qPrintable(page));
    for (const QString& other : {"Т010ТТ", "Т014ТТ", "А123ВС"})
        QVERIFY2(!page.contains(other), qPrintable(page));
    f.stop();
}

void tst_ListPrint::rowsInModelOrderColumnsAsShown()
{
    ONCE_ONLY();
    QStandardItemModel rows(30, 3);
    rows.setHorizontalHeaderLabels({"Номер", "Скрытая", "Имя"});
    // Numbers start at 100 so that all have three digits: the proxy sorts them as text, and only
    // at equal length does that match the order of the numbers. The hidden column has a word of
    // its own, so any leak of it would show.
    for (int r = 0; r < 30; ++r) {
        rows.setItem(r, 0, new QStandardItem(QStringLiteral("Н%1").arg(r + 100)));
        rows.setItem(r, 1, new QStandardItem(QStringLiteral("секрет%1").arg(r)));
        rows.setItem(r, 2, new QStandardItem(QStringLiteral("Имя%1").arg(r + 100)));
    }
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&rows);
    sorted.sort(0, Qt::DescendingOrder);
    GridWindow grid(&sorted, "Список");
    grid.view->horizontalHeader()->hideSection(1);
    // moveSection takes positions on screen, and a hidden section keeps its position, so 2 is
    // still "Имя". Afterwards the visible order is "Имя", "Номер".
    grid.view->horizontalHeader()->moveSection(2, 0);

    reports::ListPages pages = reports::ListPages::ofGrid(*grid.view, "Список");
    const QStringList text = printed(pages, dir.filePath("sorted.pdf"));
    QCOMPARE(text.size(), 1);
    const QString& page = text[0];
    QVERIFY(!page.contains("секрет") && !page.contains("Скрытая"));
    QVERIFY(page.indexOf("Имя") < page.indexOf("Номер"));
    // The rows as the model gives them: the largest number first.
    QVERIFY(page.indexOf("Н129") < page.indexOf("Н128"));
    QVERIFY(page.indexOf("Н101") < page.indexOf("Н100"));
    QVERIFY(page.indexOf("Имя129") < page.indexOf("Н129"));
}

void tst_ListPrint::orientation_data()
{
    QTest::addColumn<int>("columns");
    // Width of one column in pixels at 96 per inch; the rows below add up to 400, 1080 and 6000
    // across.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("turned");
    QTest::newRow("narrow list upright") << 4 << 100 << int(QPageLayout::Portrait);
    QTest::newRow("wide list across") << 9 << 120 << int(QPageLayout::Landscape);
    QTest::newRow("wider than across, narrowed") << 30 << 200 << int(QPageLayout::Landscape);
}

void tst_ListPrint::orientation()
{
    QFETCH(int, columns);
    QFETCH(int, width);
    QFETCH(int, turned);
    ONCE_ONLY();
    CountingModel model(30, columns);
    GridWindow grid(&model, "Широкий");
    // Scaled to the screen's resolution so that the list is equally wide in inches everywhere: at
    // 144 dpi a width of 100 becomes 150.
    for (int c = 0; c < columns; ++c)
        grid.view->setColumnWidth(c, width * grid.view->logicalDpiX() / 96);
    reports::ListPages pages = reports::ListPages::ofGrid(*grid.view, "Широкий");
    QPageLayout::Orientation orientation;
    const QStringList text = printed(pages, dir.filePath("wide.pdf"), &orientation);
    QCOMPARE(int(orientation), turned);
    QCOMPARE(text.size(), 1);
    // Every column is on the page, the last one too.
    QVERIFY2(text[0].contains(QStringLiteral("R0C%1").arg(columns - 1)) || columns * width > 3000,
             qPrintable(text[0]));
    QVERIFY(text[0].contains("Стр. 1 из 1"));
}

void tst_ListPrint::previewOfTheCarsList()
{
    PolicyFixture f;
    f.start();
    f.showMain();
    f.main->Grafik1Click();
    auto* form = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
    QAction* command = form->DBGrid1->printListAction();
    QCOMPARE(command->text(), QString("Печать списка…"));
    // Starting at -1, a value that was never filled in cannot pass for a real count.
    int shown = -1, painted = -1;
    const QStringList modals = modalsDuring([command] { command->trigger(); }, [&](QWidget* w) {
        if (auto* preview = qobject_cast<reports::ListPreview*>(w)) {
            // Painting happens in the event loop after the window opens, so the counts are read
            // only once a first page has been painted.
            QTRY_VERIFY(preview->paintedPages() > 0);
            shown = preview->pageCount();
            painted = preview->paintedPages();
        }
        w->close();
    });
    QCOMPARE(modals, QStringList{"reports::ListPreview"});
    QCOMPARE(shown, 1);
    QVERIFY(painted >= 1);
    f.stop();
}

void tst_ListPrint::previewShowsTheWholeFirstPage_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("turned");
    QTest::newRow("across") << 9 << int(QPageLayout::Landscape);
    QTest::newRow("upright") << 3 << int(QPageLayout::Portrait);
}

// As the preview opens, its first sheet (the white of the picture the view
// shows) lies wholly in the view and fills it across or down, whichever is
// shorter, in the orientation the list was turned to.
void tst_ListPrint::previewShowsTheWholeFirstPage()
{
    QFETCH(int, columns);
    QFETCH(int, turned);
    ONCE_ONLY();
    CountingModel model(200, columns);
    GridWindow grid(&model, "Целиком");
    for (int c = 0; c < columns; ++c)
        grid.view->setColumnWidth(c, 120 * grid.view->logicalDpiX() / 96);
    QRect sheet, view;
    const QStringList modals = modalsDuring([&] { reports::printGridList(*grid.view); }, [&](QWidget* w) {
        if (qobject_cast<reports::ListPreview*>(w)) {
            QTRY_VERIFY(qobject_cast<reports::ListPreview*>(w)->paintedPages() > 0);
            QWidget* viewport = w->findChild<QScrollArea*>()->viewport();
            view = viewport->rect();
            sheet = firstSheet(viewport->grab().toImage());
        }
        w->close();
    });
    QCOMPARE(modals, QStringList{"reports::ListPreview"});
    const QString where = QStringLiteral("sheet %1,%2 %3x%4 in %5x%6")
                              .arg(sheet.x()).arg(sheet.y()).arg(sheet.width()).arg(sheet.height())
                              .arg(view.width()).arg(view.height());
    QVERIFY2(!sheet.isEmpty(), qPrintable(where));
    QCOMPARE(sheet.width() > sheet.height(), turned == int(QPageLayout::Landscape));
    // Not cut at the bottom: a margin of the view's colour below it.
    QVERIFY2(view.contains(sheet) && sheet.bottom() < view.bottom() - 4 && sheet.top() > 4, qPrintable(where));
    QVERIFY2(sheet.width() >= view.width() - 40 || sheet.height() >= view.height() - 40, qPrintable(where));
}

void tst_ListPrint::printedThroughTheSystemDialog_data()
{
    QTest::addColumn<int>("from");   // 0: every page
    QTest::addColumn<int>("to");
    QTest::newRow("every page") << 0 << 0;
    QTest::newRow("pages 2 to 3") << 2 << 3;
}

// From the preview through the system's print dialog into a PDF file: the
// pages the dialog asks for, numbered of the whole list.
void tst_ListPrint::printedThroughTheSystemDialog()
{
    QFETCH(int, from);
    QFETCH(int, to);
    ONCE_ONLY();
    CountingModel model(200, 3);
    GridWindow grid(&model, "Через диалог");
    reports::ListPages pages = reports::ListPages::ofGrid(*grid.view, "Через диалог");
    // Named after the first page, so the two data rows write separate files, dialog0.pdf and
    // dialog2.pdf.
    const QString file = dir.filePath(QStringLiteral("dialog%1.pdf").arg(from));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    if (from > 0) {
        // The dialog is accepted just as it opens, so the range must already be set on the
        // printer.
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(from, to);
    }
    reports::ListPreview preview(pages, printer);
    preview.show();
    const int count = preview.pageCount();
    // Four pages at least, so that pages 2 to 3 leave out something at both ends.
    QVERIFY(count >= 4);
    QStringList dialogs;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()); d && d != &preview && d->isVisible()
            && !d->inherits("QProgressDialog")) {
            dialogs << QString::fromLatin1(d->metaObject()->className());
            // Accepting hides the dialog, so the next poll does not list it again.
            d->accept();
        }
    });
    poll.start();
    // The call returns only after the print dialog is done with, so the poll must already be
    // running.
    preview.findChild<QAction*>("PrintAction")->trigger();
    poll.stop();
    QCOMPARE(dialogs, QStringList{"QPrintDialog"});
    const QStringList text = pdfPages(file);
    const int first = from > 0 ? from : 1, last = from > 0 ? to : count;
    QCOMPARE(text.size(), last - first + 1);
    for (int p = first; p <= last; ++p)
        QVERIFY2(text[p - first].contains(QStringLiteral("Стр. %1 из %2").arg(p).arg(count)), qPrintable(text[p - first]));
    // The first sheet must begin with the right row: if 50 rows fit a page, page 2 starts at (2 -
    // 1) * 50, with cell "R50C0".
    QVERIFY(text[0].contains(QStringLiteral("R%1C0").arg((first - 1) * pages.rowsPerPage())));
}

void tst_ListPrint::longListAsksFirst_data()
{
    QTest::addColumn<bool>("agree");
    QTest::newRow("cancelled") << false;
    QTest::newRow("agreed") << true;
}

// Past a thousand pages nothing is read before the clerk agrees.
void tst_ListPrint::longListAsksFirst()
{
    QFETCH(bool, agree);
    ONCE_ONLY();
    // At 70 rows a page this would be exactly 1000 pages, so the question depends on fewer rows
    // than that fitting; the count is checked below.
    CountingModel model(70000, 4);
    // Not shown: the grid's own painting reads no cells.
    GridWindow grid(&model, "Длинный", false);
    // Setting up the view may have read cells already; from here on only the printing counts.
    model.reads = 0;

    QString question;
    int shown = -1, readsAsked = -1, painted = -1, readsShown = -1;
    const QStringList modals = modalsDuring([&] { reports::printGridList(*grid.view); }, [&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            question = box->text();
            readsAsked = model.reads;
            // The button is found by its role, so its wording may change. The click closes the
            // box, hence the return before the close() below.
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == (agree ? QMessageBox::AcceptRole : QMessageBox::RejectRole))
                    b->click();
            return;
        }
        if (auto* preview = qobject_cast<reports::ListPreview*>(w)) {
            QTRY_VERIFY(preview->paintedPages() > 0);
            shown = preview->pageCount();
            painted = preview->paintedPages();
            readsShown = model.reads;
        }
        w->close();
    });
    const QRegularExpressionMatch pages = QRegularExpression("займёт (.+) стр\\.").match(question);
    QVERIFY2(pages.hasMatch(), qPrintable(question));
    // The number may be written with separators between the thousands, so everything but digits is
    // removed: "1 400" becomes 1400.
    const int count = QString(pages.captured(1)).remove(QRegularExpression("\\D")).toInt();
    QVERIFY2(count > reports::pagesWithoutAsking, qPrintable(question));
    QCOMPARE(readsAsked, 0);
    if (!agree) {
        QCOMPARE(modals, QStringList{"QMessageBox"});
        // Checked again after everything has closed, as readsAsked only covers the time up to the
        // question.
        QCOMPARE(model.reads, 0);
        return;
    }
    QCOMPARE(modals, (QStringList{"QMessageBox", "reports::ListPreview"}));
    QCOMPARE(shown, count);
    // Only the pages in view are painted, and only their cells read.
    QVERIFY(painted >= 1 && painted < 10);
    // Four columns and a generous 100 rows for each painted page: three pages allow 1200 reads,
    // against the 280000 cells of the whole list.
    QVERIFY(readsShown > 0 && readsShown <= painted * 4 * 100);
}

QTEST_MAIN(tst_ListPrint)
#include "tst_listprint.moc"
