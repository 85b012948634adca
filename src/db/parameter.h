#pragma once

#include "driver.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace db {

enum class ParamDirection { Input, ReturnValue };

// How a procedure's parameter is declared.
struct ParamDef {
    const char* name;
    ParamType type;
    int size = 0;                 // characters, for text parameters
    ParamDirection direction = ParamDirection::Input;
    bool nullInitially = false;   // starts as Null instead of its type's empty value
};

// One named parameter of a procedure object. It keeps the last value given
// to it for as long as the object lives; until then its stored initial value.
class Parameter {
public:
    explicit Parameter(const ParamDef& def);

    QString name() const { return paramName; }
    ParamType dataType() const { return def.type; }
    int size() const { return def.size; }
    int precision() const { return def.type == ParamType::Integer || isReturnValue() ? 10 : 0; }
    ParamDirection direction() const { return def.direction; }
    bool isReturnValue() const { return def.direction == ParamDirection::ReturnValue; }
    bool nullable() const { return !isReturnValue(); }

    QVariant value() const { return current; }
    void setValue(const QVariant& value) { current = value; }
    void clear() { current = QVariant(); }

    // The value converted to the parameter's type; throws ConvertError.
    QVariant boundValue() const;

    static QVariant initialValue(const ParamDef& def);

private:
    QString checkedText(const QString& text) const;
    ParamDef def;
    QString paramName;
    QVariant current;
};

class Parameters {
public:
    explicit Parameters(std::span<const ParamDef> defs);

    // Throws DbError when the procedure declares no such parameter.
    Parameter& paramByName(const QString& name);
    Parameter* findParam(const QString& name);
    int count() const { return int(items.size()); }
    Parameter& operator[](int i) { return *items[i]; }

    std::vector<BoundParam> bound() const;   // every input parameter, in declared order

private:
    std::vector<std::unique_ptr<Parameter>> items;
};

} // namespace db
