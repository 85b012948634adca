#pragma once

#include <QString>

struct lxw_workbook;
struct lxw_worksheet;

namespace reports {

// A new workbook of text cells on its first worksheet, which keeps the name
// the library gives it; no formats, widths or anything else. The file is
// written by close(); a book dropped before that is still written with the
// cells it has, so that what was done stays done.
class XlsxBook {
public:
    explicit XlsxBook(const QString& path);   // throws ReportError
    ~XlsxBook();
    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

    // Row and column counted from 0. An empty text leaves the cell empty.
    void writeText(int row, int column, const QString& text);   // throws ReportError
    void close();                                                // throws ReportError

private:
    QString path;
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
};

} // namespace reports
