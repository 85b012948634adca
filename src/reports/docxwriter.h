#pragma once

#include <QString>
#include <QStringList>

namespace reports {

// Writes the smallest WordprocessingML package that word processors open
// without complaint: content types, the package relationship and the
// document, one paragraph per text in the default style. Blanks are kept as
// they are; a tab and a line end become the document's own tab and line
// break; characters that XML cannot carry are dropped. Throws ReportError.
void writeDocx(const QString& path, const QStringList& paragraphs);

} // namespace reports
