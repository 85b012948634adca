#pragma once

#include "dberror.h"
#include "loadedrecord.h"

#include <QString>
#include <exception>

// What the clerk reads behind a failure message: why the database refused,
// as one Russian sentence per reason; for a reason the layer cannot name, the
// database's own text.
QString reasonText(const db::DbError& error);
// The same for anything a handler caught: the layer's errors by their reason,
// any other by its own text.
QString reasonText(const std::exception& error);

// What a refused command's box shows behind its fixed text: the reason's
// `sentence`, and below it the database's own text where that says more
// (a server out of reach: which one answered what).
QString withServerText(const QString& sentence, const std::exception& error);

// What an editor says under its fields of the record it changes when
// another clerk changed or deleted it; empty while it holds what was loaded.
QString recordStateText(db::LoadedRecord::State state);

// The report of an error that no handler caught: what failed, in words
// ("Не удалось прочитать таблицу «VCvet»."), with the database's own text as
// its detail. An error that does not say what the layer was doing is
// reported by its own text alone.
struct ErrorReport {
    QString text;
    QString detail;
};
ErrorReport errorReport(const db::DbError& error);
// The report of the error being handled, inside a catch block: a DbError as
// above, any other exception by its own text.
ErrorReport caughtErrorReport();
