#include "dataset.h"

#include "connection.h"
#include "dberror.h"
#include "deltareload.h"

#include <atomic>
#include <chrono>
#include <future>

namespace db {

RowSet readingOf(const QByteArray& source, const std::function<RowSet()>& read)
{
    try {
        return read();
    } catch (DbError& e) {
        e.setOperation(Operation::Reading, QString::fromLatin1(source));
        throw;
    }
}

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
        return readingOf(name, [&] { return reloadView(driver, name, columns, base); });
    };
}

namespace {
// Waits for a read made on another thread, calling the connection's wait
// hook meanwhile; once the hook asks to cancel, the readers are told to stop.
RowSet awaitRead(std::future<RowSet>& read, const WaitHook& hook, std::atomic<bool>& cancelled, bool& hookCalled)
{
    while (read.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready) {
        if (!hook || cancelled)
            continue;
        hookCalled = true;
        if (!hook.poll(0))
            cancelled = true;
    }
    return read.get();
}

// Reads the datasets anew side by side, then, in order, closes each and opens
// it with its new rows. On the first failure that dataset stays closed and
// the later ones are left as they were.
void readTogether(std::span<Dataset* const> datasets, bool skipOpen)
{
    std::vector<Dataset*> chosen;
    std::vector<std::future<RowSet>> reads;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    WaitHook readerHook;
    readerHook.poll = [cancelled](std::int64_t) { return !*cancelled; };
    for (Dataset* d : datasets) {
        if (skipOpen && d->active())
            continue;
        chosen.push_back(d);
        // Each reader connects in its own thread; nothing there touches a QObject.
        reads.push_back(std::async(std::launch::async,
                                   [reader = d->connection().driver().reader(), read = d->reading(), readerHook,
                                    name = d->objectName().toLatin1()] {
                                       return readingOf(name, [&] {
                                           const std::unique_ptr<Driver> driver = reader();
                                           driver->setWaitHook(readerHook);
                                           return read(*driver);
                                       });
                                   }));
    }
    if (chosen.empty())
        return;
    const WaitHook& hook = chosen.front()->connection().waitHook();
    bool hookCalled = false;
    struct Finish {
        const WaitHook& hook;
        bool& called;
        ~Finish()
        {
            if (called && hook.finished)
                hook.finished();
        }
    } finish{hook, hookCalled};
    // A dataset keeps its rows while the windows paint during the wait, and
    // changes them only once its new ones are whole.
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        RowSet rows;
        try {
            rows = awaitRead(reads[i], hook, *cancelled, hookCalled);
        } catch (...) {
            chosen[i]->setActive(false);
            throw;
        }
        chosen[i]->setActive(false);
        chosen[i]->adopt(std::move(rows));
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
