#pragma once

#include "sheetreader.h"

#include <QList>
#include <QStringList>
#include <memory>

// A sheet given as its rows' texts, for the loads that need no file: "d:"
// before a date (dd.MM.yyyy) makes a date cell, "n:" before a number a number
// cell, the empty text an empty cell, anything else a text cell. Rows are
// numbered from 1 as a sheet's.
class FakeSheet : public sheets::SheetReader {
public:
    explicit FakeSheet(QList<QStringList> rows) : rows(std::move(rows)) {}

    bool next(sheets::Row& row) override
    {
        if (at >= rows.size())
            return false;
        row.number = int(at) + 1;
        row.cells.clear();
        for (const QString& text : rows[at])
            row.cells.push_back(cellOf(text));
        ++at;
        return true;
    }

    static sheets::Cell cellOf(const QString& text)
    {
        sheets::Cell c;
        if (text.startsWith(QLatin1String("d:"))) {
            c.kind = sheets::Cell::Kind::Date;
            c.date = QDate::fromString(text.mid(2), QStringLiteral("dd.MM.yyyy"));
        } else if (text.startsWith(QLatin1String("n:"))) {
            c.kind = sheets::Cell::Kind::Number;
            c.number = text.mid(2).toDouble();
        } else if (!text.isEmpty()) {
            c.kind = sheets::Cell::Kind::Text;
            c.text = text;
        }
        return c;
    }

    static std::unique_ptr<sheets::SheetReader> of(const QList<QStringList>& rows)
    {
        return std::make_unique<FakeSheet>(rows);
    }

private:
    QList<QStringList> rows;
    qsizetype at = 0;
};
