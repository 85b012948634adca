#pragma once

#include <QObject>
#include <QPointer>

namespace db {

class Dataset;

// Binds one dataset to any number of grids and lookup lists, and tells them
// when its rows or its current row change.
class DataSource : public QObject {
    Q_OBJECT
public:
    DataSource(const QString& name, Dataset& dataset);

    Dataset* dataSet() const;

signals:
    void rowsChanged();
    void currentChanged(int row);

private:
    QPointer<Dataset> ds;
};

} // namespace db
