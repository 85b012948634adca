/*
 * Runs a declared stored procedure through the connection's driver, at once when it is wanted for
 * its effect, or through a returned function when it is wanted for its rows. Both ways drop the
 * group suffix from the listed name and take the parameter values as they stand at the call.
 */
#include "storedproc.h"

#include "connection.h"
#include "dberror.h"
#include "viewreader.h"

namespace db {

StoredProc::StoredProc(Connection& connection, const ProcSpec& spec)
    : Dataset(connection, QString::fromLatin1(spec.component), spec.fields),
      fullName(spec.procedureName), params(spec.params)
{
}

QByteArray StoredProc::baseName() const
{
    // "Del_Cvet;1" gives "Del_Cvet"; a name without a semicolon is returned whole.
    const int semicolon = fullName.indexOf(';');
    return semicolon < 0 ? fullName : fullName.left(semicolon);
}

void StoredProc::execProc()
{
    try {
        const std::vector<BoundParam> values = params.bound();
        connection().driver().execProcedure(baseName(), values);
    } catch (DbError& e) {
        e.setOperation(Operation::Saving, QString::fromLatin1(baseName()));
        throw;
    }
}

Dataset::Reading StoredProc::reading() const
{
    // The values are captured now, so a parameter changed later does not reach a read already
    // prepared.
    return [name = baseName(), values = params.bound(), columns = columnSpecs()](ViewReader& reader) {
        // The counter read first: the rows show at least that revision, so
        // that a change already shown is not read again.
        static const ColumnSpec counter[] = {{"rev", FieldClass::Integer}};
        const Snapshot rev = reader.driver().select("SELECT rev FROM avto_revision", {}, counter);
        RowSet rows = readTaggingFailure(name, [&] { return reader.readProcedure(name, values, columns); });
        if (rev.rowCount() == 1)
            rows.setRevision(rev.integer(0, 0));
        return rows;
    };
}

} // namespace db
