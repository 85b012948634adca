#pragma once

#include "field.h"
#include "rowset.h"

#include <QObject>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace db {

class Connection;

// A dataset with a static snapshot: opening reads every row once and makes
// the first one current; closing drops them. Closing and opening again is the
// only refresh. Grids and lookups move the one current row through their data
// source, so every view of the dataset shares it.
class Dataset : public QObject {
    Q_OBJECT
public:
    Dataset(Connection& connection, const QString& name, std::span<const FieldDef> fields);
    ~Dataset() override;

    bool active() const { return isOpen; }
    void setActive(bool value);
    void open() { setActive(true); }
    void close() { setActive(false); }

    void first();
    void next();
    bool eof() const { return atEof; }
    int recordCount() const;

    // The current row, 0-based; -1 while there is none.
    int recNo() const { return current; }
    void setRecNo(int row);

    Field& fieldByName(const QString& name);
    Field* findField(const QString& name);
    const std::vector<std::unique_ptr<Field>>& fields() const { return fieldList; }

    const RowSet& snapshot() const { return rows; }
    Connection& connection() const { return conn; }

    // What opening reads, with its parameters taken now, to be run on any
    // driver: the dataset's own connection or a reader of the same database.
    using Reading = std::function<RowSet(Driver& driver)>;
    virtual Reading reading() const = 0;
    // Opens with rows read elsewhere, as setActive(true) would.
    void adopt(RowSet snapshot);

signals:
    // The rows were replaced: opened, closed or reopened.
    void rowsChanged();
    // The current row moved.
    void currentChanged(int row);

protected:
    std::vector<ColumnSpec> columnSpecs() const;
    // A dataset that brings its rows up to date from the ones it held keeps
    // them while closed, until it is opened again.
    virtual bool keepsClosedRows() const { return false; }
    // The rows held now, or while closed the ones held last.
    const RowSet& lastRows() const { return isOpen ? rows : closedRows; }

private:
    friend class Field;
    void requireActive() const;
    Connection& conn;
    std::vector<std::unique_ptr<Field>> fieldList;
    RowSet rows;
    RowSet closedRows;
    int current = -1;
    bool isOpen = false;
    bool atEof = true;
};

// How a table dataset is declared: its component name, its view and fields.
struct TableSpec {
    const char* component;
    const char* view;
    std::span<const FieldDef> fields;
};

// A dataset over one view of the database.
class TableDataset : public Dataset {
    Q_OBJECT
public:
    TableDataset(Connection& connection, const TableSpec& spec);
    QString tableName() const { return QString::fromLatin1(view); }

    // Reads only what changed since the rows held now or last, when it can.
    Reading reading() const override;

protected:
    bool keepsClosedRows() const override { return true; }

private:
    QByteArray view;
};

// Runs a read of `source` (a view or a procedure); its failure says it was reading that.
RowSet readingOf(const QByteArray& source, const std::function<RowSet()>& read);

// Opens datasets together, each read on a reader connection of its own, and
// makes them open in the order given. When one cannot be read, the ones
// before it are open, it and the ones after it are not, and its error is thrown.
void openTogether(std::span<Dataset* const> datasets);
// Closes and opens again each dataset, in order, with rows read side by side
// beforehand; on a failure that dataset is closed and the later ones are left
// as they were, as closing and opening one by one would leave them.
void reopenTogether(std::span<Dataset* const> datasets);

} // namespace db
