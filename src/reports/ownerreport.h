#pragma once

#include <QString>
#include <QStringList>

class TDataModule2;

namespace reports {

// The owner registration report: the owners registered from `fromText` to
// `toText` (dates as the lists show them) with their cars, one paragraph each
// below the period, in a new document. Returns the complete file; throws when
// a text is not a date, the rows cannot be read or the file written, in which
// case nothing has been shown.
QString writeOwnerReport(TDataModule2& module, const QString& fromText, const QString& toText);

} // namespace reports
