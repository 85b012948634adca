/*
 * Forwards a dataset's signals as its own, holding it through a QPointer that turns null once it
 * is destroyed.
 */
#include "datasource.h"

#include "dataset.h"

namespace db {

DataSource::DataSource(const QString& name, Dataset& dataset) : ds(&dataset)
{
    setObjectName(name);
    connect(&dataset, &Dataset::rowsChanged, this, &DataSource::rowsChanged);
    connect(&dataset, &Dataset::currentChanged, this, &DataSource::currentChanged);
}

Dataset* DataSource::dataSet() const
{
    return ds;
}

} // namespace db
