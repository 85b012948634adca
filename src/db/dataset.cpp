#include "dataset.h"

#include "connection.h"
#include "dberror.h"
#include "deltareload.h"

#include <future>

namespace db {

Dataset::Dataset(Connection& connection, const QString& name, std::span<const FieldDef> fields)
    : conn(connection)
{
    setObjectName(name);
    fieldList.reserve(fields.size());
    for (const FieldDef& def : fields)
        fieldList.push_back(std::make_unique<Field>(*this, def, int(fieldList.size())));
}

Dataset::~Dataset() = default;

std::vector<ColumnSpec> Dataset::columnSpecs() const
{
    std::vector<ColumnSpec> specs;
    specs.reserve(fieldList.size());
    for (const auto& f : fieldList)
        specs.push_back({f->fieldName().toLatin1(), f->fieldClass()});
    return specs;
}

void Dataset::setActive(bool value)
{
    if (value == isOpen)
        return;
    if (value) {
        adopt(reading()(conn.driver()));
        return;
    }
    closedRows = keepsClosedRows() ? std::move(rows) : RowSet();
    rows = RowSet();
    isOpen = false;
    current = -1;
    atEof = true;
    emit rowsChanged();
    emit currentChanged(current);
}

void Dataset::adopt(RowSet snapshot)
{
    rows = std::move(snapshot);
    closedRows = RowSet();
    isOpen = true;
    current = rows.rowCount() > 0 ? 0 : -1;
    atEof = rows.rowCount() == 0;
    emit rowsChanged();
    emit currentChanged(current);
}

void Dataset::requireActive() const
{
    if (!isOpen)
        throw DbError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
}

int Dataset::recordCount() const
{
    requireActive();
    return rows.rowCount();
}

void Dataset::first()
{
    requireActive();
    atEof = rows.rowCount() == 0;
    if (rows.rowCount() > 0 && current != 0) {
        current = 0;
        emit currentChanged(current);
    }
}

void Dataset::next()
{
    requireActive();
    if (current + 1 < rows.rowCount()) {
        ++current;
        atEof = false;
        emit currentChanged(current);
    } else {
        atEof = true;
    }
}

void Dataset::setRecNo(int row)
{
    requireActive();
    if (row < 0 || row >= rows.rowCount())
        return;
    atEof = false;
    if (row == current)
        return;
    current = row;
    atEof = false;
    emit currentChanged(current);
}

Field* Dataset::findField(const QString& name)
{
    for (auto& f : fieldList)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field& Dataset::fieldByName(const QString& name)
{
    if (Field* f = findField(name))
        return *f;
    throw DbError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
}

TableDataset::TableDataset(Connection& connection, const TableSpec& spec)
    : Dataset(connection, QString::fromLatin1(spec.component), spec.fields), view(spec.view)
{
}

Dataset::Reading TableDataset::reading() const
{
    return [name = view, columns = columnSpecs(), base = lastRows()](Driver& driver) {
        return reloadView(driver, name, columns, base);
    };
}

namespace {
// Reads the datasets anew side by side, then, in order, closes each and opens
// it with its new rows. On the first failure that dataset stays closed and
// the later ones are left as they were.
void readTogether(std::span<Dataset* const> datasets, bool skipOpen)
{
    std::vector<Dataset*> chosen;
    std::vector<std::future<RowSet>> reads;
    for (Dataset* d : datasets) {
        if (skipOpen && d->active())
            continue;
        chosen.push_back(d);
        // Each reader connects in its own thread; nothing there touches a QObject.
        reads.push_back(std::async(std::launch::async,
                                   [reader = d->connection().driver().reader(), read = d->reading()] {
                                       return read(*reader());
                                   }));
    }
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        chosen[i]->setActive(false);
        chosen[i]->adopt(reads[i].get());
    }
}
} // namespace

void openTogether(std::span<Dataset* const> datasets)
{
    readTogether(datasets, true);
}

void reopenTogether(std::span<Dataset* const> datasets)
{
    readTogether(datasets, false);
}

} // namespace db
