/*
 * Runs a short Python script over a finished workbook or document and turns the one JSON object it
 * prints into a QJsonObject. The public functions differ only in the script they hand to run(). A
 * failed read is recorded against the running test and gives an empty object, so callers go on
 * with empty values.
 */
#include "officereader.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTest>

namespace officereader {

namespace {

// Values go to json.dumps unchanged, which suits text, numbers and booleans; a date would raise,
// and needs rowsScript with its isoformat step.
const char workbookScript[] = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
cells = [{"ref": c.coordinate, "value": c.value, "type": c.data_type, "styled": c.has_style}
         for row in sheet.iter_rows() for c in row if c.value is not None]
print(json.dumps({"sheets": book.sheetnames, "cells": cells,
                  "widths": [k for k, d in sheet.column_dimensions.items() if d.customWidth]}))
)";

// Empty cells stay in as null values, so a cell's index in its row gives its column.
const char rowsScript[] = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
def cell(c):
    value = c.value.isoformat() if hasattr(c.value, "isoformat") else c.value
    return {"value": value, "type": c.data_type, "format": c.number_format}
print(json.dumps({"sheets": book.sheetnames,
                  "rows": [[cell(c) for c in row] for row in sheet.iter_rows()]}))
)";

const char documentScript[] = R"(
import json, sys, zipfile, docx
package = zipfile.ZipFile(sys.argv[1])
document = docx.Document(sys.argv[1])
paragraphs = document.paragraphs
print(json.dumps({
    "parts": sorted(package.namelist()),
    "intact": package.testzip() is None,
    "paragraphs": [p.text for p in paragraphs],
    "formatted": [p._p.pPr is not None or any(r._r.rPr is not None for r in p.runs) for p in paragraphs],
    "tables": len(document.tables)}))
)";

QJsonObject run(const char* script, const QString& path)
{
    QString python = qEnvironmentVariable("AVTO_PYTHON");
    if (python.isEmpty())
        python = QStringLiteral("/usr/bin/python3");
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), path});
    // waitForFinished also returns false when the interpreter could not be started.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // qFail records the failure but does not leave the test function, hence the return below.
        QTest::qFail(qPrintable(QStringLiteral("reading %1 with %2 failed: %3")
                                    .arg(path, python, QString::fromUtf8(process.readAllStandardError()))),
                     __FILE__, __LINE__);
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

} // namespace

QJsonObject readWorkbook(const QString& path) { return run(workbookScript, path); }
QJsonObject readWorkbookRows(const QString& path) { return run(rowsScript, path); }
QJsonObject readDocument(const QString& path) { return run(documentScript, path); }

} // namespace officereader
