#pragma once

#include <QJsonObject>
#include <QString>

// Reads a produced file back with readers the program does not share:
// Debian's python3-openpyxl and python3-docx (AVTO_PYTHON names another
// interpreter). Fails the running test when the reader fails.
namespace officereader {

// {"sheets": [names], "cells": [{"ref", "value", "type", "styled"}, ...] of
// the first sheet, non-empty cells by rows, "widths": [columns with a width]}.
QJsonObject readWorkbook(const QString& path);

// {"sheets": [names], "rows": [[cell, ...] per row of the first sheet]}, each
// cell {"value", "type", "format"}: "type" is openpyxl's data type ("s" text,
// "n" number, "d" date), "format" the number format, dates in ISO form.
QJsonObject readWorkbookRows(const QString& path);

// {"parts": [zip member names, sorted], "intact": bool (CRCs check),
//  "paragraphs": [texts], "formatted": [bool per paragraph], "tables": n}.
QJsonObject readDocument(const QString& path);

} // namespace officereader
