#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QTableWidget;
class TDBGrid;

// "История записи": a child window with the changes of one record, newest
// first, one line each: when, who, what, and the fields. One window per
// record: asking again for a record whose window is open brings that window
// forward, read anew; another record gets a window of its own.
class TRecordHistory : public QWidget {
    Q_OBJECT
public:
    // The window for the grid's current record; none when the grid has no
    // current record or its rows are of no base table. A failed read is
    // reported, and leaves no window.
    static TRecordHistory* open(TDBGrid& grid);

    const QString& table() const { return tableName; }
    const QString& key() const { return recordKey; }

    QSize sizeHint() const override;

    QLabel* Label1;            // the record, as its grid showed it
    QTableWidget* Grid1;       // the changes
    QLabel* Label2;            // said when nothing was recorded

private:
    TRecordHistory(const QString& table, const QString& key);
    // Reads the history and shows it; throws db::DbError.
    void read(TDBGrid& grid);

    QString tableName, recordKey;
};
