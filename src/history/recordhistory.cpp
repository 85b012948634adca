/*
 * Turns the stored history of one record into titled, readable lines. The entries are read first,
 * then the base table's columns are described, then the keys met in its reference columns are
 * looked up in the lists in memory, and historyRows joins entries and columns. Names are filled in
 * by position, so the columns must still be in the table's order when they reach nameKeys. No
 * state is kept between calls.
 */
#include "recordhistory.h"

#include "dataset.h"
#include "history.h"

#include <QSet>
#include <string_view>
#include <unordered_set>

namespace recordhistory {

namespace {

const char* const keyCaption = "Ключ";

// Matched by the name of the table's view. Null, for a table without a view or with its list not
// among `lists`, means that no title or name comes from here.
db::TableDataset* listOf(const schema::TableDef& table, Lists lists)
{
    if (!table.view)
        return nullptr;
    const QString view = QString::fromLatin1(table.view);
    for (db::TableDataset* d : lists)
        if (d->tableName() == view)
            return d;
    return nullptr;
}

// The name a table's records go by: its lists are sorted by it and its
// lookups show it.
const char* nameColumn(const schema::TableDef& table)
{
    return table.sortedBy ? table.sortedBy : schema::key(table).name;
}

// Empty for a missing dataset or field, which sends columnsOf on to its next source of a title.
QString captionIn(db::Dataset* rows, const char* field)
{
    const db::Field* f = rows ? rows->findField(QString::fromLatin1(field)) : nullptr;
    return f ? f->displayLabel() : QString();
}

// The names of the wanted keys found in one list, by one pass over its key column.
void namesFrom(db::TableDataset& list, const schema::TableDef& table, const QSet<QString>& wanted,
               QHash<QString, QString>& names)
{
    // A closed list names nothing, and its keys are then shown as they are.
    if (!list.active())
        return;
    db::Field* keyField = list.findField(QString::fromLatin1(schema::key(table).name));
    db::Field* nameField = list.findField(QString::fromLatin1(nameColumn(table)));
    if (!keyField || !nameField)
        return;
    const db::RowSet& rows = list.snapshot();
    const int column = keyField->index();
    // Wanted keys are text but are compared in the column's own type: for an integer column "42"
    // is sought as 42, and a key that is not a number is dropped, as no row could match it.
    const bool numbers = rows.kind(column) == db::CellKind::Integer;
    std::unordered_set<qint64> wantedNumbers;
    std::vector<QByteArray> wantedTexts;
    for (const QString& k : wanted) {
        bool ok = false;
        const qint64 n = k.toLongLong(&ok);
        if (numbers && ok)
            wantedNumbers.insert(n);
        else if (!numbers)
            wantedTexts.push_back(k.toUtf8());
    }
    // The views borrow the bytes held by wantedTexts, so that vector must stay unchanged for as
    // long as this set is used.
    std::unordered_set<std::string_view> texts;
    for (const QByteArray& t : wantedTexts)
        texts.insert(std::string_view(t.constData(), std::size_t(t.size())));
    // Counts the distinct keys still to find, which ends the pass early: with three keys found in
    // rows 0, 4 and 9, row 10 is not read.
    std::size_t left = numbers ? wantedNumbers.size() : texts.size();
    for (int row = 0; row < rows.rowCount() && left > 0; ++row) {
        if (rows.isNull(row, column))
            continue;
        QString key;
        if (numbers) {
            const qint64 n = rows.integer(row, column);
            // Erasing both tests the key and uses it up, so a key repeated in the list keeps the
            // name from its first row and lowers `left` once.
            if (wantedNumbers.erase(n) == 0)
                continue;
            key = QString::number(n);
        } else {
            const std::string_view t = rows.text(row, column);
            if (texts.erase(t) == 0)
                continue;
            key = QString::fromUtf8(t.data(), qsizetype(t.size()));
        }
        names[key] = nameField->stringAt(row);
        --left;
    }
}

} // namespace

std::vector<HistoryColumn> columnsOf(const schema::TableDef& table, db::Dataset& shown, Lists lists)
{
    db::Dataset* own = listOf(table, lists);
    std::vector<HistoryColumn> columns;
    for (const schema::ColumnDef& c : table.columns) {
        HistoryColumn column{QString::fromLatin1(c.name), QString(), HistoryColumn::Kind::Text, {}};
        const char* titled = c.name;
        db::Dataset* named = own;
        // Compared by address, so the key is the very definition that schema::key returns. Tested
        // first: a key that also refers to another table is still shown as a key.
        if (&c == &schema::key(table)) {
            column.kind = HistoryColumn::Kind::Key;
            column.caption = QString::fromUtf8(keyCaption);
        } else if (c.references) {
            const schema::TableDef& target = schema::table(c.references);
            column.kind = HistoryColumn::Kind::Reference;
            // From here the title is sought under the target's name column, and the fallback asks
            // the target's list instead of this table's own.
            titled = nameColumn(target);
            named = listOf(target, lists);
        } else if (c.type == schema::Type::Date) {
            column.kind = HistoryColumn::Kind::Date;
        }
        // The first source with a title wins; the key has its caption already and passes all three
        // tests unchanged.
        if (column.caption.isEmpty())
            column.caption = captionIn(&shown, titled);
        if (column.caption.isEmpty())
            column.caption = captionIn(named, titled);
        if (column.caption.isEmpty())
            column.caption = column.column;
        columns.push_back(std::move(column));
    }
    return columns;
}

void nameKeys(std::vector<HistoryColumn>& columns, const schema::TableDef& table,
              const std::vector<db::HistoryEntry>& entries, Lists lists)
{
    // columnsOf gave one column for each of the table's, in their order.
    for (std::size_t i = 0; i < columns.size() && i < table.columns.size(); ++i) {
        HistoryColumn& column = columns[i];
        if (column.kind != HistoryColumn::Kind::Reference)
            continue;
        // Both sides count: a change from 3 to 5 needs the names of both. The set folds repeats,
        // and an empty side is no key.
        QSet<QString> wanted;
        for (const db::HistoryEntry& e : entries)
            for (const db::HistoryValue& v : e.values)
                if (v.column == column.column)
                    for (const QString* side : {&v.oldValue, &v.newValue})
                        if (!side->isEmpty())
                            wanted.insert(*side);
        // Without this the whole list would be prepared for a column that no entry touches.
        if (wanted.isEmpty())
            continue;
        const schema::TableDef& target = schema::table(table.columns[i].references);
        if (db::TableDataset* list = listOf(target, lists))
            namesFrom(*list, target, wanted, column.names);
    }
}

std::vector<HistoryRow> lines(db::Dataset& shown, const schema::TableDef& table, const QString& key, Lists lists)
{
    const std::vector<db::HistoryEntry> entries =
        db::readHistory(shown.connection(), QString::fromLatin1(table.name), key);
    std::vector<HistoryColumn> columns = columnsOf(table, shown, lists);
    nameKeys(columns, table, entries, lists);
    return historyRows(entries, columns);
}

} // namespace recordhistory
