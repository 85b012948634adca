/*
 * Wraps a libxlsxwriter workbook so that library errors become ReportError and the handle is
 * released once. A non-null book means the destructor still has to close it.
 */
#include "xlsxbook.h"

#include "reporterror.h"
#include "reportfile.h"

#include <QFile>
#include <xlsxwriter.h>

namespace reports {

namespace {

QString errorText(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

} // namespace

XlsxBook::XlsxBook(const QString& path) : path(path)
{
    book = workbook_new(QFile::encodeName(path).constData());
    if (book)
        sheet = workbook_add_worksheet(book, nullptr);
    if (!sheet) {
        // A constructor that throws gets no destructor call, so a workbook without a sheet is
        // freed here, unwritten.
        if (book)
            lxw_workbook_free(book);
        book = nullptr;
        throw ReportError(cannotWrite(path, QString()));
    }
}

XlsxBook::~XlsxBook()
{
    if (book)
        workbook_close(book);
}

void XlsxBook::writeText(int row, int column, const QString& text)
{
    // The library refuses a row past 1,048,576 or a text over 32,767 characters, which ends up as
    // the exception below.
    const lxw_error error = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column),
                                                   text.toUtf8().constData(), nullptr);
    if (error != LXW_NO_ERROR)
        throw ReportError(cannotWrite(path, errorText(error)));
}

void XlsxBook::close()
{
    // workbook_close frees the book whatever it returns.
    lxw_workbook* closing = book;
    // Cleared before the call, so the destructor does not close the book again when this throws.
    book = nullptr;
    sheet = nullptr;
    const lxw_error error = workbook_close(closing);
    if (error != LXW_NO_ERROR)
        throw ReportError(cannotWrite(path, errorText(error)));
}

} // namespace reports
