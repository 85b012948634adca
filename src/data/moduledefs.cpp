/*
 * Turns the table descriptions of schema into the declarations from which the data module makes
 * its components: a dataset and a data source for a table with a view, a delete and a save
 * procedure for each table, and three hand-written procedures that return rows. The whole set is
 * made in the constructor of Built, on the first call of built(), and does not change afterwards.
 * The declarations hold bare pointers and spans, so the strings and lists behind them stay in the
 * same Built object until the program ends. Lookups go by component name and throw when nothing
 * matches.
 */
#include "moduledefs.h"

#include "schema.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace moduledefs {

using db::FieldClass;
using db::ParamDirection;
using db::ParamType;

namespace {

constexpr FieldClass S = FieldClass::String, I = FieldClass::Integer, A = FieldClass::AutoInc,
                     D = FieldClass::DateTime;
// Takes the place of the flag that listFields sets from the presence of a caption, so the
// hand-written key fields are treated like the keys of the lists.
constexpr bool hidden = false;

// The procedures that read rows: the two reports and the cases of a policy.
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

const db::FieldDef strahS[] = {
    {"VSPStrahSID_SS", S, "ID_SS", nullptr, 50, hidden},
    {"VSPStrahSDataSS", D, "DataSS", "Дата страхового случая"},
    {"VSPStrahSID_TSS", A, "ID_TSS", nullptr, 0, hidden},
    {"VSPStrahSNameTSS", S, "NameTSS", "Тип страхового случая", 50},
};

constexpr ParamType PS = ParamType::String, PD = ParamType::DateTime;
// Comes first in the parameter lists, both the hand-written ones and those made by deleteOf and
// saveOf.
constexpr db::ParamDef ret{"@RETURN_VALUE", ParamType::Integer, 0, ParamDirection::ReturnValue};

const db::ParamDef otchet1Params[] = {ret, {"@Param1", PS, 50}};
const db::ParamDef otchet2Params[] = {ret, {"@DataB", PD}, {"@DataE", PD}};
const db::ParamDef strahSParams[] = {ret, {"@FK_S", PS, 50}};

const ProcDef readers[] = {
    {"SP_Otchet1", "Otchet1;1", otchet1Params, otchet1},
    {"SP_Otchet2", "Otchet2;1", otchet2Params, otchet2},
    {"VSPStrahS", "StrahS;1", strahSParams, strahS},
};

// StrahovoyS has no view, so the loop in Built makes no data source for it; the one over its
// procedure is declared by hand.
const SourceDef readerSources[] = {{"DSStrahS", "VSPStrahS"}};

// A text without a limit of its own is declared 50 characters wide.
constexpr int unlimitedText = 50;

// A reference is as wide as the key it holds: ID_AV in Avtomobil takes 50 from Avtovladelec. ID_S
// in StrahovoyS finds size 0 at the key of Strahovka and falls back to 50.
int textSize(const schema::ColumnDef& c)
{
    const int size = c.references ? schema::key(schema::table(c.references)).size : c.size;
    return size > 0 ? size : unlimitedText;
}

FieldClass fieldClass(const schema::ColumnDef& c)
{
    switch (schema::typeOf(c)) {
    case schema::Type::Integer: return I;
    case schema::Type::Date: return D;
    case schema::Type::Text: break;
    }
    return S;
}

ParamType paramType(const schema::ColumnDef& c)
{
    switch (schema::typeOf(c)) {
    case schema::Type::Integer: return ParamType::Integer;
    case schema::Type::Date: return PD;
    case schema::Type::Text: break;
    }
    return PS;
}

const char* className(FieldClass c)
{
    switch (c) {
    case S: return "String";
    case I: return "Integer";
    case A: return "AutoInc";
    case D: return "DateTime";
    }
    return "";
}

// The declarations, made from the description once.
struct Built {
    // Deques, because adding at the end leaves the existing elements where they are. A growing
    // vector would move its strings, and a short string keeps its characters inside itself, so
    // pointers already given out by keep() would dangle.
    std::deque<std::string> texts;
    std::deque<std::vector<db::FieldDef>> fieldLists;
    std::deque<std::vector<db::ParamDef>> paramLists;
    std::vector<TableDef> tables;
    std::vector<ProcDef> procedures;
    std::vector<SourceDef> sources;

    const char* keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }

    db::ParamDef param(const schema::ColumnDef& c, const char* name, bool startsNull = false)
    {
        const ParamType type = paramType(c);
        // A number or date gets no width; for a text, parameterSize wins over the column's width.
        // GodMod has size 4 and parameterSize 50, so its parameter is 50 wide, while God in
        // Avtomobil stays at 4.
        const int size = type != PS ? 0 : c.parameterSize > 0 ? c.parameterSize : textSize(c);
        return {name, type, size, ParamDirection::Input, startsNull};
    }

    // The span points into the vector kept in fieldLists, which must not grow once this has
    // returned. A list field found neither in the table nor in a joined one makes schema::column
    // throw.
    std::span<const db::FieldDef> listFields(const schema::TableDef& t)
    {
        auto& fields = fieldLists.emplace_back();
        for (const schema::ListField& f : t.list) {
            const schema::ColumnDef& c = schema::column(t, f.column);
            // The counter flag outranks the column's type: ID_C in Cvet becomes AutoInc, while
            // ID_MOD in Model, without the flag, is Integer.
            const FieldClass cls = f.counter ? A : fieldClass(c);
            // The name a lookup shows is the list's order, sortedBy.
            const bool shownName = t.toldApartBy && t.sortedBy && std::strcmp(f.column, t.sortedBy) == 0;
            fields.push_back({keep(std::string("T") + className(cls) + "FieldADO" + t.name + f.column), cls,
                              f.column, f.caption, cls == S ? textSize(c) : 0, f.caption != nullptr,
                              shownName ? t.toldApartBy : nullptr});
        }
        return fields;
    }

    ProcDef deleteOf(const schema::TableDef& t)
    {
        const schema::Names& n = schema::names(t);
        auto& params = paramLists.emplace_back();
        params = {ret, param(schema::key(t), n.keyParameter, t.deleteKeyStartsNull)};
        return {n.deleteObject, n.deleteProcedure, params, {}};
    }

    ProcDef saveOf(const schema::TableDef& t)
    {
        const schema::Names& n = schema::names(t);
        auto& params = paramLists.emplace_back();
        params.push_back(ret);
        params.push_back(param(schema::key(t), n.keyParameter));
        // The key is already in place, so the walk starts at the second column. Strahovka gives
        // @RETURN_VALUE, @ID_S, @FK_SK, @DataS, @FK_AM.
        for (const schema::ColumnDef& c : t.columns.subspan(1))
            params.push_back(param(c, keep(schema::parameterName(c))));
        return {n.saveObject, n.saveProcedure, params, {}};
    }

    Built()
    {
        const auto order = schema::moduleTables();
        for (const schema::TableDef* t : order)
            if (t->view) {
                tables.push_back({schema::names(*t).dataset, t->view, listFields(*t)});
                sources.push_back({schema::names(*t).dataSource, schema::names(*t).dataset});
            }
        for (const SourceDef& s : readerSources)
            sources.push_back(s);
        for (const schema::TableDef* t : order)
            procedures.push_back(deleteOf(*t));
        // The saves in the order of the windows' tags, the tables without a window last.
        std::vector<const schema::TableDef*> byTag(order.begin(), order.end());
        std::stable_sort(byTag.begin(), byTag.end(), [](const schema::TableDef* a, const schema::TableDef* b) {
            // 1 << 20 lies far above the tags 1 to 10, so StrahovoyS with tag 0 sorts last instead
            // of first.
            const auto rank = [](const schema::TableDef* t) { return t->window.tag > 0 ? t->window.tag : 1 << 20; };
            return rank(a) < rank(b);
        });
        for (const schema::TableDef* t : byTag)
            procedures.push_back(saveOf(*t));
        for (const ProcDef& p : readers)
            procedures.push_back(p);
    }
};

const Built& built()
{
    // A local static is made at the first call, so the initialiser of another global can already
    // use it during start-up.
    static const Built b;
    return b;
}

// Callers spell out the type, because Def cannot be deduced for a span from a vector argument.
template <typename Def>
const Def& find(std::span<const Def> list, const char* component)
{
    for (const Def& d : list)
        if (std::strcmp(d.component, component) == 0)
            return d;
    throw std::logic_error(std::string("no component ") + component);
}

} // namespace

// These stay valid because the vectors in Built do not change once made. Code that loops over them
// has to run after the globals are initialised; before that they are empty.
const std::span<const TableDef> tables = built().tables;
const std::span<const ProcDef> procedures = built().procedures;
const std::span<const SourceDef> sources = built().sources;

// Through built(): the spans above may not be made yet while other globals are.
const TableDef& table(const char* component) { return find<TableDef>(built().tables, component); }
const ProcDef& procedure(const char* component) { return find<ProcDef>(built().procedures, component); }
const SourceDef& source(const char* component) { return find<SourceDef>(built().sources, component); }

} // namespace moduledefs
