/*
 * Describes the registry's base tables as constant data: columns, references, joins and list
 * order. Tables refer to each other by name, and those names are resolved through table() when
 * asked for, so a misspelt one shows up only then, as an exception.
 */
#include "schema.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace schema {

namespace {

constexpr Type I = Type::Integer, D = Type::Date;

const ColumnDef cvet[] = {{"ID_C", I}, {"NameC", Type::Text, 50}};
const ColumnDef tipK[] = {{"ID_TK", I}, {"NameTK", Type::Text, 50}};
const ColumnDef tipSS[] = {{"ID_TSS", I}, {"NameTSS", Type::Text, 50}};
const ColumnDef strahovayaK[] = {{"ID_SK", I}, {"NameSK", Type::Text, 50}};
// The empty type of ID_TK is only a placeholder; typeOf takes the real one from the key of TipK.
const ColumnDef model[] = {
    {"ID_MOD", I}, {"NameMod", Type::Text, 50}, {"GodMod", Type::Text, 4}, {"ID_TK", {}, 0, "TipK"}};
const ColumnDef marka[] = {{"ID_M", I}, {"NameM", Type::Text, 50}, {"ID_MOD", {}, 0, "Model"}};
const ColumnDef avtovladelec[] = {
    {"ID_AV", Type::Text, 50}, {"FIO", Type::Text, 50}, {"Adres", Type::Text, 50},
    {"Telefon", Type::Text, 50}, {"DataR", D}, {"DataVU", D}, {"KatVU", Type::Text, 5}};
const ColumnDef avtomobil[] = {
    {"ID_AM", Type::Text, 50}, {"God", Type::Text, 4}, {"DataAM", D}, {"Gosnomer", Type::Text, 15},
    {"ID_M", {}, 0, "Marka"}, {"ID_C", {}, 0, "Cvet"}, {"ID_AV", {}, 0, "Avtovladelec"}};
// ID_S gives just a name, so the defaults make it text without a length limit.
const ColumnDef strahovka[] = {
    {"ID_S"}, {"ID_SK", {}, 0, "StrahovayaK"}, {"DataS", D}, {"ID_AM", {}, 0, "Avtomobil"}};
const ColumnDef strahovoyS[] = {
    {"ID_SS"}, {"ID_TSS", {}, 0, "TipSS"}, {"DataSS", D}, {"ID_S", {}, 0, "Strahovka"}};

const char* const modelJoins[] = {"TipK"};
const char* const markaJoins[] = {"Model"};
const char* const avtomobilJoins[] = {"Marka", "Avtovladelec", "Cvet"};
const char* const strahovkaJoins[] = {"StrahovayaK", "Avtomobil"};

// Keep referenced tables above their users: TipK, then Model, then Marka. TipK and TipSS share the
// alias t, which works while no query joins both.
const TableDef tableList[] = {
    {"Cvet", "c", cvet, "VCvet", {}, "NameC"},
    {"TipK", "t", tipK, "VTipK", {}, "NameTK"},
    {"TipSS", "t", tipSS, "VTipSS", {}, "NameTSS"},
    {"StrahovayaK", "k", strahovayaK, "VStrahovayaK", {}, "NameSK"},
    {"Model", "d", model, "VModel", modelJoins, "NameMod"},
    {"Marka", "m", marka, "VMarka", markaJoins, "NameM"},
    {"Avtovladelec", "v", avtovladelec, "VAvtovladelec", {}, "FIO"},
    {"Avtomobil", "a", avtomobil, "VAvtomobil", avtomobilJoins, "Gosnomer"},
    {"Strahovka", "s", strahovka, "VStrahovka", strahovkaJoins, "DataS"},
    // Its cases are read by the procedure StrahS, not by a list.
    {"StrahovoyS", "e", strahovoyS},
};

} // namespace

const std::span<const TableDef> tables = tableList;

const TableDef& table(const char* name)
{
    for (const TableDef& t : tables)
        if (std::strcmp(t.name, name) == 0)
            return t;
    throw std::logic_error(std::string("no base table ") + name);
}

// ID_C of Avtomobil refers to Cvet, whose key is an integer, so the answer is Integer. Only one
// step is followed: a key must state its own type and not be a reference itself.
Type typeOf(const ColumnDef& column)
{
    return column.references ? key(table(column.references)).type : column.type;
}

} // namespace schema
