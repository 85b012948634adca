#include "sheetreader.h"

namespace sheets {

std::unique_ptr<SheetReader> openSheet(const QString&)
{
    throw SheetError(QStringLiteral("Формат файла не поддерживается"));
}

QString sheetFileFilter() { return QStringLiteral("Таблицы (*.xlsx *.csv)"); }

} // namespace sheets
