/*
 * Holds constant descriptions of the data module's datasets, stored procedures and data sources,
 * and finds one by its component name. The field arrays and parameter arrays come first, and the
 * rows of the three lists further down point at them, so an array takes effect through the row
 * that names it. The lists are exported as spans, and the lookups search those spans from the
 * start. A name that is in no row ends in an exception, not in an empty result.
 */
#include "moduledefs.h"

#include <cstring>
#include <stdexcept>

namespace moduledefs {

using db::FieldClass;
using db::ParamDirection;
using db::ParamType;

namespace {

// One-letter names keep each field row on a single line; they stay inside this file's unnamed
// namespace.
constexpr FieldClass S = FieldClass::String, I = FieldClass::Integer, A = FieldClass::AutoInc,
                     D = FieldClass::DateTime;
// Lets a row say "hidden" where the bare value would be false. Each row that passes it is an ID_
// column with a null caption; rows that leave it out keep the member's default.
constexpr bool hidden = false;

// A row gives the component name, the class, the column, the caption, the size and, for keys, the
// visibility. Columns of joined tables stand beside the key they explain: NameM after ID_M, FIO
// after ID_AV, NameC after ID_C. Numbers and dates have no length, so their size is 0 or left out,
// while God holds 4 characters.
const db::FieldDef avtomobil[] = {
    {"TStringFieldADOAvtomobilID_AM", S, "ID_AM", nullptr, 50, hidden},
    {"TStringFieldADOAvtomobilGod", S, "God", "Год", 4},
    {"TDateTimeFieldADOAvtomobilDataAM", D, "DataAM", "Дата регистрации"},
    {"TStringFieldADOAvtomobilGosnomer", S, "Gosnomer", "Госномер", 15},
    {"TIntegerFieldADOAvtomobilID_M", I, "ID_M", nullptr, 0, hidden},
    {"TStringFieldADOAvtomobilNameM", S, "NameM", "Марка", 50},
    {"TStringFieldADOAvtomobilID_AV", S, "ID_AV", nullptr, 50, hidden},
    {"TStringFieldADOAvtomobilFIO", S, "FIO", "ФИО владельца", 50},
    {"TIntegerFieldADOAvtomobilID_C", I, "ID_C", nullptr, 0, hidden},
    {"TStringFieldADOAvtomobilNameC", S, "NameC", "Цвет", 50},
};

// The sizes of the text columns agree with those in insAvtovladelec, such as 5 for KatVU and
// @KatVU; a column made wider here needs the parameter widened too.
const db::FieldDef avtovladelec[] = {
    {"TStringFieldADOAvtovladelecID_AV", S, "ID_AV", nullptr, 50, hidden},
    {"TStringFieldADOAvtovladelecFIO", S, "FIO", "ФИО", 50},
    {"TStringFieldADOAvtovladelecAdres", S, "Adres", "Адрес", 50},
    {"TStringFieldADOAvtovladelecTelefon", S, "Telefon", "Телефон", 50},
    {"TDateTimeFieldADOAvtovladelecDataR", D, "DataR", "Дата регистрации"},
    {"TDateTimeFieldADOAvtovladelecDataVU", D, "DataVU", "Дата выдачи ВУ"},
    {"TStringFieldADOAvtovladelecKatVU", S, "KatVU", "Категория ВУ", 5},
};

// ID_C is AutoInc here, in the table whose key it is, but a plain Integer in avtomobil, where it
// only refers to a row of this one.
const db::FieldDef cvet[] = {
    {"TAutoIncFieldADOCvetID_C", A, "ID_C", nullptr, 0, hidden},
    {"TStringFieldADOCvetNameC", S, "NameC", "Цвет", 50},
};

// The key ID_M is Integer, not AutoInc as in cvet, so the class of a key can't be assumed from its
// being a key.
const db::FieldDef marka[] = {
    {"TIntegerFieldADOMarkaID_M", I, "ID_M", nullptr, 0, hidden},
    {"TStringFieldADOMarkaNameM", S, "NameM", "Марка", 50},
    {"TIntegerFieldADOMarkaID_MOD", I, "ID_MOD", nullptr, 0, hidden},
    {"TStringFieldADOMarkaNameMod", S, "NameMod", "Модель", 50},
};

const db::FieldDef model[] = {
    {"TIntegerFieldADOModelID_MOD", I, "ID_MOD", nullptr, 0, hidden},
    {"TStringFieldADOModelNameMod", S, "NameMod", "Модель", 50},
    {"TStringFieldADOModelGodMod", S, "GodMod", "Год", 4},
    {"TIntegerFieldADOModelID_TK", I, "ID_TK", nullptr, 0, hidden},
    {"TStringFieldADOModelNameTK", S, "NameTK", "Тип кузова", 50},
};

const db::FieldDef strahovayaK[] = {
    {"TAutoIncFieldADOStrahovayaKID_SK", A, "ID_SK", nullptr, 0, hidden},
    {"TStringFieldADOStrahovayaKNameSK", S, "NameSK", "Название страховой компании", 50},
};

const db::FieldDef tipSS[] = {
    {"TAutoIncFieldADOTipSSID_TSS", A, "ID_TSS", nullptr, 0, hidden},
    {"TStringFieldADOTipSSNameTSS", S, "NameTSS", "Тип страхового случая", 50},
};

const db::FieldDef tipK[] = {
    {"TAutoIncFieldADOTipKID_TK", A, "ID_TK", nullptr, 0, hidden},
    {"TStringFieldADOTipKNameTK", S, "NameTK", "Тип кузова", 50},
};

// These component names carry no class prefix such as TStringField, unlike those above, so a
// field's component name can't be built from its class and column by one rule.
const db::FieldDef strahovka[] = {
    {"ADOStrahovkaID_S", S, "ID_S", nullptr, 50, hidden},
    {"ADOStrahovkaDataS", D, "DataS", "Дата страховки"},
    {"ADOStrahovkaID_SK", I, "ID_SK", nullptr, 0, hidden},
    {"ADOStrahovkaNameSK", S, "NameSK", "Название страховой компании", 50},
    {"ADOStrahovkaID_AM", S, "ID_AM", nullptr, 50, hidden},
    {"ADOStrahovkaGosnomer", S, "Gosnomer", "Госномер", 15},
};

// The report fields are all visible but have no captions: a null caption doesn't by itself mean a
// hidden column.
const db::FieldDef otchet1[] = {
    {"SP_Otchet1FIO", S, "FIO", nullptr, 50},
    {"SP_Otchet1NameM", S, "NameM", nullptr, 50},
    {"SP_Otchet1NameC", S, "NameC", nullptr, 50},
    {"SP_Otchet1God", S, "God", nullptr, 4},
    {"SP_Otchet1NameSK", S, "NameSK", nullptr, 50},
};

const db::FieldDef otchet2[] = {
    {"SP_Otchet2FIO", S, "FIO", nullptr, 50},
    {"SP_Otchet2NameM", S, "NameM", nullptr, 50},
    {"SP_Otchet2NameC", S, "NameC", nullptr, 50},
    {"SP_Otchet2God", S, "God", nullptr, 4},
    {"SP_Otchet2DataR", D, "DataR"},
};

// These are the rows returned by a procedure, so the array is named in procList and has no entry
// in tableList.
const db::FieldDef strahS[] = {
    {"VSPStrahSID_SS", S, "ID_SS", nullptr, 50, hidden},
    {"VSPStrahSDataSS", D, "DataSS", "Дата страхового случая"},
    {"VSPStrahSID_TSS", A, "ID_TSS", nullptr, 0, hidden},
    {"VSPStrahSNameTSS", S, "NameTSS", "Тип страхового случая", 50},
};

// Each row ties a component to the view it reads and to its fields. The view names are also
// written in the schema's table list, and the two must agree.
const TableDef tableList[] = {
    {"ADOAvtomobil", "VAvtomobil", avtomobil},
    {"ADOAvtovladelec", "VAvtovladelec", avtovladelec},
    {"ADOCvet", "VCvet", cvet},
    {"ADOMarka", "VMarka", marka},
    {"ADOModel", "VModel", model},
    {"ADOStrahovayaK", "VStrahovayaK", strahovayaK},
    {"ADOStrahovka", "VStrahovka", strahovka},
    {"ADOTipK", "VTipK", tipK},
    {"ADOTipSS", "VTipSS", tipSS},
};

constexpr ParamType PS = ParamType::String, PI = ParamType::Integer, PD = ParamType::DateTime;
// Stands first in every parameter array below, so a procedure's own arguments start at index 1.
// Each array holds its own copy of it.
constexpr db::ParamDef ret{"@RETURN_VALUE", PI, 0, ParamDirection::ReturnValue};

// A delete takes the key alone, typed as the key is: text of 50 characters here, an integer for
// the lookup tables.
const db::ParamDef delAvtomobil[] = {ret, {"@ID_AM", PS, 50}};
const db::ParamDef delAvtovladelec[] = {ret, {"@ID_AV", PS, 50}};
const db::ParamDef delCvet[] = {ret, {"@ID_C", PI}};
const db::ParamDef delMarka[] = {ret, {"@ID_M", PI}};
const db::ParamDef delModel[] = {ret, {"@ID_MOD", PI}};
const db::ParamDef delStrahovayaK[] = {ret, {"@ID_SK", PI}};
const db::ParamDef delStrahovka[] = {ret, {"@ID_S", PS, 50}};
const db::ParamDef delStrahovoyS[] = {ret, {"@ID_SS", PS, 50}};
// Size and direction are spelled out only to reach the fifth value, true, which the other
// parameters leave at its default.
const db::ParamDef delTipK[] = {ret, {"@ID_TK", PI, 0, ParamDirection::Input, true}};
const db::ParamDef delTipSS[] = {ret, {"@ID_TSS", PI}};

// The key comes first, then the written columns in the order of the schema's table. References are
// called FK_ here and ID_ among the columns: @FK_M goes with ID_M.
const db::ParamDef insAvtomobil[] = {ret,
    {"@ID_AM", PS, 50}, {"@God", PS, 4}, {"@DataAM", PD}, {"@Gosnomer", PS, 15},
    {"@FK_M", PI}, {"@FK_C", PI}, {"@FK_AV", PS, 50}};
const db::ParamDef insAvtovladelec[] = {ret,
    {"@ID_AV", PS, 50}, {"@FIO", PS, 50}, {"@Adres", PS, 50}, {"@Telefon", PS, 50},
    {"@DataR", PD}, {"@DataVU", PD}, {"@KatVU", PS, 5}};
const db::ParamDef insCvet[] = {ret, {"@ID_C", PI}, {"@NameC", PS, 50}};
const db::ParamDef insMarka[] = {ret, {"@ID_M", PI}, {"@NameM", PS, 50}, {"@FK_MOD", PI}};
const db::ParamDef insModel[] = {ret,
    {"@ID_MOD", PI}, {"@NameMod", PS, 50}, {"@GodMod", PS, 50}, {"@FK_TK", PI}};
const db::ParamDef insStrahovayaK[] = {ret, {"@ID_SK", PI}, {"@NameSK", PS, 50}};
const db::ParamDef insTipSS[] = {ret, {"@ID_TSS", PI}, {"@NameTSS", PS, 50}};
const db::ParamDef insTipK[] = {ret, {"@ID_TK", PI}, {"@NameTK", PS, 50}};
// The reference @FK_SK comes before the date, as ID_SK comes before DataS in the schema;
// references are not gathered at the end.
const db::ParamDef insStrahovka[] = {ret,
    {"@ID_S", PS, 50}, {"@FK_SK", PI}, {"@DataS", PD}, {"@FK_AM", PS, 50}};
const db::ParamDef insStrahovoyS[] = {ret,
    {"@ID_SS", PS, 50}, {"@FK_TSS", PI}, {"@DataSS", PD}, {"@FK_S", PS, 50}};

const db::ParamDef otchet1Params[] = {ret, {"@Param1", PS, 50}};
const db::ParamDef otchet2Params[] = {ret, {"@DataB", PD}, {"@DataE", PD}};
// Takes a key of strahovka, hence the same type and size as @ID_S.
const db::ParamDef strahSParams[] = {ret, {"@FK_S", PS, 50}};

// The last value lists the fields of the rows returned and is empty for procedures that only
// write. The prefixes SPInsEdit_ and SPDel_ matter: the data module picks the procedures whose
// rights it reads by them.
const ProcDef procList[] = {
    {"SPDel_Avtomobil", "Del_Avtomobil;1", delAvtomobil, {}},
    {"SPDel_Avtovladelec", "Del_Avtovladelec;1", delAvtovladelec, {}},
    {"SPDel_Cvet", "Del_Cvet;1", delCvet, {}},
    {"SPDel_Marka", "Del_Marka;1", delMarka, {}},
    {"SPDel_Model", "Del_Model;1", delModel, {}},
    {"SPDel_StrahovayaK", "Del_StrahovayaK;1", delStrahovayaK, {}},
    {"SPDel_Strahovka", "Del_Strahovka;1", delStrahovka, {}},
    {"SPDel_StrahovoyS", "Del_StrahovoyS;1", delStrahovoyS, {}},
    {"SPDel_TipK", "Del_TipK;1", delTipK, {}},
    {"SPDel_TipSS", "Del_TipSS;1", delTipSS, {}},
    {"SPInsEdit_Avtomobil", "InsEdit_Avtomobil;1", insAvtomobil, {}},
    {"SPInsEdit_Avtovladelec", "InsEdit_Avtovladelec;1", insAvtovladelec, {}},
    {"SPInsEdit_Cvet", "InsEdit_Cvet;1", insCvet, {}},
    {"SPInsEdit_Marka", "InsEdit_Marka;1", insMarka, {}},
    {"SPInsEdit_Model", "InsEdit_Model;1", insModel, {}},
    {"SPInsEdit_StrahovayaK", "InsEdit_StrahovayaK;1", insStrahovayaK, {}},
    {"SPInsEdit_TipSS", "InsEdit_TipSS;1", insTipSS, {}},
    {"SPInsEdit_TipK", "InsEdit_TipK;1", insTipK, {}},
    {"SPInsEdit_Strahovka", "InsEdit_Strahovka;1", insStrahovka, {}},
    {"SPInsEdit_StrahovoyS", "InsEdit_StrahovoyS;1", insStrahovoyS, {}},
    {"SP_Otchet1", "Otchet1;1", otchet1Params, otchet1},
    {"SP_Otchet2", "Otchet2;1", otchet2Params, otchet2},
    {"VSPStrahS", "StrahS;1", strahSParams, strahS},
};

// The second name may be a table or a procedure: DSStrahS shows the rows of VSPStrahS. It is plain
// text here and is resolved only when the data module is built.
const SourceDef sourceList[] = {
    {"DSAvtomobil", "ADOAvtomobil"},
    {"DSAvtovladelec", "ADOAvtovladelec"},
    {"DSCvet", "ADOCvet"},
    {"DSMarka", "ADOMarka"},
    {"DSModel", "ADOModel"},
    {"DSStrahovayaK", "ADOStrahovayaK"},
    {"DSStrahS", "VSPStrahS"},
    {"DSStrahovka", "ADOStrahovka"},
    {"DSTipK", "ADOTipK"},
    {"DSTipSS", "ADOTipSS"},
};

// Works for any row type with a `component` member. The reference returned points into a static
// list, so callers may keep it. Def is deduced from a span; a bare array such as tableList would
// not match.
template <typename Def>
const Def& find(std::span<const Def> list, const char* component)
{
    // The first match wins, so a component repeated within a list would hide its later row. The
    // comparison is exact, including case.
    for (const Def& d : list)
        if (std::strcmp(d.component, component) == 0)
            return d;
    throw std::logic_error(std::string("no component ") + component);
}

} // namespace

// The header's extern declarations give these constants external linkage; without them a const at
// namespace scope would be local to this file. Each span takes its length from its array, so a new
// row needs no count changed.
const std::span<const TableDef> tables = tableList;
const std::span<const ProcDef> procedures = procList;
const std::span<const SourceDef> sources = sourceList;

// table("ADOCvet") passes over two rows and returns the third, whose view is VCvet.
const TableDef& table(const char* component) { return find(tables, component); }
const ProcDef& procedure(const char* component) { return find(procedures, component); }
const SourceDef& source(const char* component) { return find(sources, component); }

} // namespace moduledefs
