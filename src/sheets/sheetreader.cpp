/*
 * Picks the reader for a spreadsheet by its file name alone; the content is first looked at by the
 * reader chosen.
 */
#include "sheetreader.h"

#include "csvreader.h"
#include "odsreader.h"
#include "xlsxreader.h"

#include <QFileInfo>

namespace sheets {

std::unique_ptr<SheetReader> openSheet(const QString& path)
{
    // Lower case lets "LIST.XLSX" match; suffix() takes what follows the last dot.
    const QString ending = QFileInfo(path).suffix().toLower();
    if (ending == u"xlsx")
        return openXlsx(path);
    if (ending == u"ods")
        return openOds(path);
    if (ending == u"csv")
        return openCsv(path);
    throw SheetError(QStringLiteral("Формат файла не поддерживается: читаются книги Excel (.xlsx), таблицы OpenDocument (.ods) и файлы CSV"));
}

QString sheetFileFilter() { return QStringLiteral("Таблицы (*.xlsx *.ods *.csv)"); }

} // namespace sheets
