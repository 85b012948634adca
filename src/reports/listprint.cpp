/*
 * Turns a table model into printed pages. ofGrid copies a grid's visible columns, font and
 * resolution; layOut converts them into sizes in the printer's pixels; paintPage draws from those
 * stored sizes, so layOut must have run for the current page layout before it. The model is held
 * by reference and read again for each painted page, so it has to outlive the ListPages.
 * printGridList runs the chain from grid to preview, and the preview calls back into layOut,
 * paintPage and print.
 */
#include "listprint.h"

#include "busywait.h"
#include "listexport.h"
#include "listpreview.h"
#include "messages.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <cmath>

namespace reports {

ListPages::ListPages(const QAbstractItemModel& model, std::vector<Column> columns, QString title, QString date,
                     QFont font, double gridDpi)
    : model(model), columns(std::move(columns)), title(std::move(title)), date(std::move(date)),
      font(std::move(font)), gridDpi(gridDpi > 0 ? gridDpi : 96)
{
    // A font sized in pixels would print as tall as on a screen's pixels.
    if (this->font.pointSizeF() <= 0)
        this->font.setPointSizeF(9);
    // The member is meant, hence this->: the parameter of the same name hides it and has been
    // moved from.
    bold = this->font;
    bold.setBold(true);
    titleFont = bold;
    titleFont.setPointSizeF(this->font.pointSizeF() * 1.4);
}

ListPages ListPages::ofGrid(const QTableView& grid, const QString& title)
{
    const QAbstractItemModel& model = *grid.model();
    const QHeaderView* header = grid.horizontalHeader();
    std::vector<Column> columns;
    // Goes by position on screen and maps each to the model's column, so columns the user has
    // moved keep their shown order.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int section = header->logicalIndex(visual);
        if (header->isSectionHidden(section))
            continue;
        // The first row's alignment stands for the whole column; with no rows, or no alignment
        // given, the column is set left.
        const QVariant align = model.rowCount() > 0 ? model.data(model.index(0, section), Qt::TextAlignmentRole)
                                                    : QVariant();
        columns.push_back({section, model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(),
                           double(header->sectionSize(section)),
                           align.isValid() ? Qt::Alignment(align.toInt()) & Qt::AlignHorizontal_Mask
                                           : Qt::Alignment(Qt::AlignLeft)});
    }
    return ListPages(model, std::move(columns), title, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
                     grid.font(), grid.logicalDpiX());
}

void ListPages::chooseOrientation(QPrinter& printer) const
{
    double inches = 0;
    for (const Column& c : columns)
        inches += c.width / gridDpi;
    // Measured on an upright copy, so the answer doesn't depend on how the printer is turned now.
    // Columns of 960 pixels at 96 dpi need 10 inches; A4 with side margins of 15 and 12 mm offers
    // about 7.2, so the page turns across.
    QPageLayout upright = printer.pageLayout();
    upright.setOrientation(QPageLayout::Portrait);
    printer.setPageOrientation(inches > upright.paintRect(QPageLayout::Inch).width() ? QPageLayout::Landscape
                                                                                     : QPageLayout::Portrait);
}

void ListPages::layOut(const QPrinter& printer)
{
    const int dpi = printer.resolution();
    const QRect area = printer.pageLayout().paintRectPixels(dpi);
    pageWidth = area.width();
    pageHeight = area.height();
    // Fonts sized in the page's own pixels paint alike on the printer and,
    // scaled, on a screen's preview.
    auto sized = [dpi](QFont f) {
        // A 9 point font at 1200 dpi becomes 9 * 1200 / 72 = 150 pixels; the minimum of 1 keeps
        // the size valid at low resolutions.
        f.setPixelSize(std::max(1, int(std::lround(f.pointSizeF() * dpi / 72))));
        return f;
    };
    pageFont = sized(font);
    pageBold = sized(bold);
    pageTitle = sized(titleFont);
    const QFontMetricsF text(pageFont), heading(pageTitle);
    titleHeight = heading.height() * 1.6;
    rowHeight = text.height() * 1.35;
    footerHeight = text.height() * 2;
    padding = text.horizontalAdvance(QLatin1Char('0')) * 0.4;
    // Columns as wide as on screen; narrowed alike where the page is narrower.
    widths.clear();
    double total = 0;
    for (const Column& c : columns) {
        // Through inches: 120 pixels on a 96 dpi screen are 1.25 inches, or 1500 pixels at 1200
        // dpi.
        widths.push_back(c.width * dpi / gridDpi);
        total += widths.back();
    }
    if (total > pageWidth)
        for (double& w : widths)
            w *= pageWidth / total;
    // The column titles take the first row of every page.
    const double body = pageHeight - titleHeight - footerHeight - rowHeight;
    // At least one row, even on a page too low for it, since the page count below divides by this.
    perPage = std::max(1, int(std::floor(body / rowHeight)));
    const int rows = model.rowCount();
    // Rounded up: 100 rows at 33 a page give (100 + 32) / 33 = 4 pages. An empty list still gets
    // one page with its titles.
    pages = std::max(1, (rows + perPage - 1) / perPage);
}

void ListPages::paintPage(QPainter& p, int page)
{
    const QFontMetricsF text(pageFont);
    const QRectF top(0, 0, pageWidth, titleHeight);
    p.setFont(pageTitle);
    p.drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(pageTitle).elidedText(title, Qt::ElideRight, pageWidth * 0.75));
    p.setFont(pageFont);
    p.drawText(top, Qt::AlignRight | Qt::AlignVCenter, date);

    const int first = page * perPage;
    const int last = std::min(model.rowCount(), first + perPage);
    const QFontMetricsF boldMetrics(pageBold);
    // Column by column, each cut at its edge: a cell's text is drawn at its
    // baseline with no layout of its own, which keeps a page cheap to paint.
    double x = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& column = columns[c];
        const double inner = std::max(0.0, widths[c] - 2 * padding);
        p.setClipRect(QRectF(x + padding, titleHeight, inner, rowHeight * (last - first + 1)));
        auto cell = [&](int line, const QString& t, const QFontMetricsF& metrics) {
            double at = x + padding;
            // Text wider than the column gets no offset, so its beginning stays visible and its
            // end is clipped.
            if (column.alignment & Qt::AlignRight)
                at += std::max(0.0, inner - metrics.horizontalAdvance(t));
            else if (column.alignment & Qt::AlignHCenter)
                at += std::max(0.0, (inner - metrics.horizontalAdvance(t)) / 2);
            // Centres ascent plus descent in the row: height 35, ascent 20 and descent 5 put the
            // baseline at 25, leaving 5 above and below the text.
            const double baseline = titleHeight + line * rowHeight + (rowHeight + metrics.ascent() - metrics.descent()) / 2;
            p.drawText(QPointF(at, baseline), t);
        };
        p.setFont(pageBold);
        cell(0, column.title, boldMetrics);
        p.setFont(pageFont);
        for (int r = first; r < last; ++r)
            cell(r - first + 1, model.data(model.index(r, column.section), Qt::DisplayRole).toString(), text);
        x += widths[c];
    }
    // The rules and the footer lie outside the last column's clip.
    p.setClipping(false);
    const double y = titleHeight + rowHeight * (last - first + 1);
    double tableWidth = 0;
    for (const double w : widths)
        tableWidth += w;

    // Thin rules round the table: under the titles and between the columns.
    QPen rule(Qt::gray);
    rule.setWidthF(std::max(1.0, padding / 4));
    p.setPen(rule);
    const double bottom = y;
    p.drawLine(QPointF(0, titleHeight), QPointF(tableWidth, titleHeight));
    p.drawLine(QPointF(0, titleHeight + rowHeight), QPointF(tableWidth, titleHeight + rowHeight));
    p.drawLine(QPointF(0, bottom), QPointF(tableWidth, bottom));
    x = 0;
    p.drawLine(QPointF(x, titleHeight), QPointF(x, bottom));
    for (const double w : widths) {
        x += w;
        p.drawLine(QPointF(x, titleHeight), QPointF(x, bottom));
    }
    // The footer needs black again, and so does the next page: print uses one painter throughout,
    // and paintPage sets no pen before its text.
    p.setPen(Qt::black);
    p.drawText(QRectF(0, pageHeight - footerHeight, pageWidth, footerHeight), Qt::AlignHCenter | Qt::AlignBottom,
               QStringLiteral("Стр. %1 из %2").arg(page + 1).arg(pages));
}

bool ListPages::print(QPrinter& printer, const std::function<bool(int done, int total)>& progress)
{
    // Laid out anew, as the print dialog may have changed the paper or resolution since the
    // preview, and the range below is clamped to the new page count.
    layOut(printer);
    int from = 1, to = pages;
    // A first page of 0 means no range was set. Of 20 pages, a range of 3 to 50 prints 3 to 20,
    // and an end of 0 prints to the last.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::clamp(printer.fromPage(), 1, pages);
        to = std::clamp(printer.toPage() > 0 ? printer.toPage() : pages, from, pages);
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int page = from; page <= to; ++page) {
        // begin() has already opened the first sheet; a new page before it would leave a blank
        // one.
        if (page > from)
            printer.newPage();
        paintPage(painter, page - 1);
        // Progress counts within the range, so pages 5 to 7 report 1 to 3 of 3, while the footers
        // keep the list's own numbers.
        if (progress && !progress(page - from + 1, to - from + 1)) {
            // Nothing of a stopped print reaches the printer or the file.
            printer.abort();
            painter.end();
            return false;
        }
    }
    return painter.end();
}

namespace {

bool agreeToLayOut(QWidget* parent, int pages)
{
    QMessageBox box(QMessageBox::Question, programTitle(),
                    QStringLiteral("Список займёт %1 стр. Подготовить его к печати?").arg(QLocale().toString(pages)),
                    QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Подготовить"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.exec();
    // Closing the box in another way counts as a refusal.
    return box.clickedButton() == yes;
}

} // namespace

void printGridList(QTableView& grid)
{
    if (!grid.model())
        return;
    ListPages pages = ListPages::ofGrid(grid, windowCaption(grid));
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(listFileName(windowCaption(grid)));
    // Set before the orientation is chosen, which compares the columns with the width left between
    // the margins.
    printer.setPageMargins(QMarginsF(15, 12, 12, 12), QPageLayout::Millimeter);
    pages.chooseOrientation(printer);
    pages.layOut(printer);
    // The question needs the page count, so the layout comes first; it asks the model for its row
    // count and reads no cells. Exactly 1000 pages pass without a question.
    if (pages.pageCount() > pagesWithoutAsking && !agreeToLayOut(grid.window(), pages.pageCount()))
        return;
    // Keeps references to pages and printer, which are declared earlier and so are destroyed after
    // it.
    ListPreview preview(pages, printer, grid.window());
    preview.exec();
}

} // namespace reports
