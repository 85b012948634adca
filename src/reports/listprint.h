#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <functional>
#include <vector>

class QAbstractItemModel;
class QPainter;
class QPrinter;
class QTableView;

// A grid's list on paper, as the grid shows it: its window's caption and the
// date above, the columns under their titles in their order on screen, the
// rows in the model's order (so a sort applies), "Стр. N из M" below every
// page. Every page holds the same number of rows, so laying out costs nothing
// whatever the list's length, and a page's cells are read only as the page
// is painted.
namespace reports {

class ListPages {
public:
    struct Column {
        int section;               // the model's column
        QString title;
        double width;              // as wide as on screen, in the grid's pixels
        Qt::Alignment alignment;
    };
    ListPages(const QAbstractItemModel& model, std::vector<Column> columns, QString title, QString date,
              QFont font, double gridDpi);
    // The list of a grid under a title, dated today.
    static ListPages ofGrid(const QTableView& grid, const QString& title);

    // Turns the page across when the columns are wider than it is upright.
    void chooseOrientation(QPrinter& printer) const;
    // Lays the pages out on the printer's page as it now is.
    void layOut(const QPrinter& printer);
    int pageCount() const { return pages; }
    int rowsPerPage() const { return perPage; }

    // Paints the pages the printer's range asks for (every page when it
    // asks for none), told after each; false from `progress` stops them.
    // False when stopped.
    bool print(QPrinter& printer, const std::function<bool(int done, int total)>& progress = {});
    // Paints one page (from 0) of the laid out list, in the printer's
    // pixels from the top left of its printable area; any painter serves.
    void paintPage(QPainter& painter, int page);
    // The printable area's size, in the printer's pixels.
    QSizeF pageSize() const { return {pageWidth, pageHeight}; }

private:
    const QAbstractItemModel& model;
    std::vector<Column> columns;
    QString title, date;
    QFont font, bold, titleFont;
    QFont pageFont, pageBold, pageTitle;   // the same, in the page's pixels
    double gridDpi;
    // Laid out for the printer, in its pixels.
    std::vector<double> widths;
    double pageWidth = 0, pageHeight = 0, titleHeight = 0, rowHeight = 0, footerHeight = 0, padding = 0;
    int perPage = 1, pages = 1;
};

// Above this many pages the clerk is asked before they are laid out.
constexpr int pagesWithoutAsking = 1000;

// What the grids' "Печать списка…" does: the print preview of the list
// (ListPreview), from which it goes through the system's print dialog to a
// printer or a PDF file. A list of more than pagesWithoutAsking pages is
// laid out only once the clerk agrees; printing it can be cancelled.
void printGridList(QTableView& grid);

} // namespace reports
