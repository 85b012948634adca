#include "loadwrite.h"

#include "dateformat.h"
#include "reasontext.h"
#include "schema.h"
#include "storedproc.h"
#include "tdatamodule2.h"
#include "viewreader.h"

#include <optional>

namespace loading {

namespace {

// A value as the editor passes it: a date as its short text.
QVariant parameterValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDate)
        return db::dateToStr(value.toDate());
    return value;
}

} // namespace

WriteOutcome writeRows(const schema::TableDef& table, const std::vector<AcceptedRow>& rows,
                       const WriteProgress& progress)
{
    TDataModule2& m = *DataModule2;
    db::Connection& connection = m.ADOAvto;
    const schema::Names& n = schema::names(table);
    db::StoredProc* proc = m.storedProc(QString::fromLatin1(n.saveObject));
    if (!proc)
        throw db::DbError(QStringLiteral("no procedure %1").arg(QString::fromLatin1(n.saveObject)));
    const std::vector<LoadColumn> columns = loadColumns(table);
    const QVariant newKey = schema::integerKey(table) ? QVariant(qint64(0)) : QVariant(QString(QLatin1String("")));

    std::vector<std::size_t> sameAt;
    std::vector<db::ParamType> sameTypes;
    for (const db::ColumnSpec& s : heldColumns(table))
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (s.name == columns[c].column->name) {
                sameAt.push_back(c);
                sameTypes.push_back(s.fieldClass == db::FieldClass::Integer    ? db::ParamType::Integer
                                    : s.fieldClass == db::FieldClass::DateTime ? db::ParamType::DateTime
                                                                               : db::ParamType::String);
            }

    WriteOutcome outcome;
    int at = 0;
    connection.beginTrans();
    try {
        // Another clerk may have added one of the records since the check.
        db::ViewReader reader(connection.driver());
        const std::vector<db::ColumnSpec> held = heldColumns(table);
        const db::HeldValues there = table.view && !held.empty()
            ? db::readHeldValues(reader, QByteArray(table.view), held) : db::HeldValues();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const AcceptedRow& row = rows[i];
            at = row.sheetRow;
            if (!sameAt.empty()) {
                std::vector<QVariant> same;
                for (std::size_t c : sameAt)
                    same.push_back(row.values[c]);
                const std::optional<std::string> text = db::heldValuesText(same, sameTypes);
                if (text && there.contains(*text))
                    throw db::DbError(QStringLiteral("another record holds the same values"), db::Reason::Same);
            }
            proc->paramByName(QString::fromLatin1(n.keyParameter)).setValue(newKey);
            for (std::size_t c = 0; c < columns.size(); ++c)
                proc->paramByName(columns[c].parameter).setValue(parameterValue(row.values[c]));
            proc->execProc();
            if (i == 0)
                outcome.firstKey = reader.readAddedKey(QByteArray(table.name));
            if (progress && (i + 1) % 200 == 0 && !progress(qint64(i + 1), qint64(rows.size()))) {
                connection.rollbackTrans();
                return {};
            }
        }
        at = 0;
        connection.commitTrans();
    } catch (const std::exception& e) {
        if (connection.inTransaction())
            connection.rollbackTrans();
        const auto* refusal = dynamic_cast<const db::DbError*>(&e);
        QString why = refusal && refusal->reason() == db::Reason::Same
            ? QStringLiteral("такая запись уже есть в реестре") : reasonText(e);
        throw RowRefused(at, why);
    }
    outcome.written = true;
    return outcome;
}

} // namespace loading
