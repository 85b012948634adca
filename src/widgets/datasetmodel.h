#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <vector>

#include "datasource.h"

namespace db {
class Dataset;
class Field;
} // namespace db

// A read-only table model over a dataset's snapshot: one column per visible
// field (or the one field asked for), titled with its display label. It reads
// cells on demand, so a million rows cost nothing until they are shown.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(QObject* parent = nullptr);

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return source; }
    db::Dataset* dataset() const;
    // Shows only the named field instead of every visible one; empty for all.
    void setOnlyField(const QString& fieldName);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    db::Field* fieldAt(int column) const;

signals:
    void currentRowChanged(int row);

private:
    void reload();
    void onCurrentChanged(int row);
    QPointer<db::DataSource> source;
    std::vector<db::Field*> columns;
    QString onlyField;
    int rows = 0;
    int currentRow = -1;
};
