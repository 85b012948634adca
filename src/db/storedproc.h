#pragma once

#include "dataset.h"
#include "parameter.h"

namespace db {

// How a procedure object is declared: @RETURN_VALUE first among the
// parameters; no fields for a write procedure.
struct ProcSpec {
    const char* component;
    const char* procedureName;
    std::span<const ParamDef> params;
    std::span<const FieldDef> fields;
};

// A stored-procedure object: its name as listed ("Del_Cvet;1"), its declared
// parameters, ExecProc for writes and Active for the ones that return rows.
class StoredProc : public Dataset {
    Q_OBJECT
public:
    StoredProc(Connection& connection, const ProcSpec& spec);

    QString procedureName() const { return QString::fromLatin1(fullName); }
    // The name without its group suffix, as the database knows it.
    QByteArray baseName() const;

    Parameters& parameters() { return params; }
    Parameter& paramByName(const QString& name) { return params.paramByName(name); }

    void execProc();

    Reading reading() const override;

private:
    QByteArray fullName;
    Parameters params;
};

} // namespace db
