#pragma once

#include <QString>
#include <QVariant>

class TDataModule2;

namespace reports {

// The vehicle report: the rows of Otchet1 for one car (a null key when none
// is chosen) under a header row, as text cells of a new workbook. Returns
// the complete file; throws when the rows cannot be read or the file written,
// in which case nothing has been shown.
QString writeVehicleReport(TDataModule2& module, const QVariant& car);

} // namespace reports
