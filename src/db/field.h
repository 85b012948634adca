#pragma once

#include "driver.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace db {

class Dataset;

// How a dataset's field is declared: its component name, class, the name the
// view delivers it under, its column title, size and whether grids show it.
struct FieldDef {
    const char* component;
    FieldClass fieldClass;
    const char* fieldName;
    const char* displayLabel = nullptr;   // null: titled by its field name
    int size = 0;
    bool visible = true;
    // Another field of the dataset whose text tells apart rows of the same
    // text in this one, where a row is chosen from a list; null: none.
    const char* toldApartBy = nullptr;
};

// A typed field; it reads the current row of its dataset, or any row for grids.
class Field {
public:
    Field(Dataset& owner, const FieldDef& def, int column);

    QString componentName() const { return QString::fromLatin1(def.component); }
    QString fieldName() const { return QString::fromLatin1(def.fieldName); }
    QString displayLabel() const;
    FieldClass fieldClass() const { return def.fieldClass; }
    int size() const { return def.size; }
    bool visible() const { return def.visible; }
    QString toldApartBy() const { return QString::fromLatin1(def.toldApartBy); }
    bool readOnly() const { return def.fieldClass == FieldClass::AutoInc; }
    int index() const { return column; }

    // Reads of the current row. Without rows: "", 0, the zero date.
    bool isNull() const;
    QString asString() const;
    qint64 asInteger() const;
    QDateTime asDateTime() const;
    QVariant value() const;   // typed: qint64, QString or QDateTime; null when null

    // The same for any row, as grids and lookups need them.
    bool isNullAt(int row) const;
    QString stringAt(int row) const;
    qint64 integerAt(int row) const;
    QDateTime dateTimeAt(int row) const;
    QVariant valueAt(int row) const;

private:
    int currentRow() const;
    Dataset& dataset;
    FieldDef def;
    int column;
};

} // namespace db
