/*
 * Holds the description of the ten tables as constant arrays and answers questions about them: a
 * table by name or window tag, a column of a table or of its joined tables, the type behind a
 * reference. References and joins are stored as table names and resolved through table() when
 * asked for, so a misspelt name shows up as an exception at run time, not as a compile error. The
 * derived component, procedure and parameter names and the module order are made together on the
 * first call of derived() and kept for the rest of the program. names() finds them by a table's
 * position in tableList, so callers pass on references to its elements.
 */
#include "schema.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace schema {

namespace {

constexpr Type I = Type::Integer, D = Type::Date;
constexpr bool counter = true;

// Cvet: the colours.
const ColumnDef cvet[] = {{"ID_C", I}, {"NameC", Type::Text, 50}};
// A key has no caption, which hides it in the grids. The counter flag is set just in the four
// plain lookup lists; the integer keys of Model and Marka go without it.
const ListField cvetList[] = {{"ID_C", nullptr, counter}, {"NameC", "Цвет"}};
// An editor row is caption first, then column, the reverse of a list field. Both are plain
// strings, so a swapped pair would still compile.
const EditorRow cvetEditor[] = {{"Цвет", "NameC"}};
const char* const cvetNamedBy[] = {"NameC"};
// Columns of the table itself, while the NamedBy arrays name fields of its list. The two differ
// where a record is known by a joined name, as in Strahovka.
const char* const cvetSame[] = {"NameC"};

// TipK: the body types.
const ColumnDef tipK[] = {{"ID_TK", I}, {"NameTK", Type::Text, 50}};
const ListField tipKList[] = {{"ID_TK", nullptr, counter}, {"NameTK", "Тип кузова"}};
const EditorRow tipKEditor[] = {{"Тип кузова", "NameTK"}};
const char* const tipKNamedBy[] = {"NameTK"};
const char* const tipKSame[] = {"NameTK"};

// TipSS: the kinds of insured event.
const ColumnDef tipSS[] = {{"ID_TSS", I}, {"NameTSS", Type::Text, 50}};
const ListField tipSSList[] = {{"ID_TSS", nullptr, counter}, {"NameTSS", "Тип страхового случая"}};
const EditorRow tipSSEditor[] = {{"Тип страхового случая", "NameTSS"}};
const char* const tipSSNamedBy[] = {"NameTSS"};
const char* const tipSSSame[] = {"NameTSS"};

// StrahovayaK: the insurance companies.
const ColumnDef strahovayaK[] = {{"ID_SK", I}, {"NameSK", Type::Text, 50}};
const ListField strahovayaKList[] = {{"ID_SK", nullptr, counter}, {"NameSK", "Название страховой компании"}};
const EditorRow strahovayaKEditor[] = {{"Страховая компания", "NameSK"}};
const char* const strahovayaKNamedBy[] = {"NameSK"};
const char* const strahovayaKSame[] = {"NameSK"};

// Model: the models, each of a body type.
const ColumnDef model[] = {
    {"ID_MOD", I}, {"NameMod", Type::Text, 50}, {"GodMod", Type::Text, 4, nullptr, 50}, {"ID_TK", {}, 0, "TipK"}};
const char* const modelJoins[] = {"TipK"};
// NameTK belongs to TipK and is found through modelJoins; a field from a table not named there
// would make column() throw.
const ListField modelList[] = {
    {"ID_MOD"}, {"NameMod", "Модель"}, {"GodMod", "Год"}, {"ID_TK"}, {"NameTK", "Тип кузова"}};
const EditorRow modelEditor[] = {{"Модель", "NameMod"}, {"Год", "GodMod"}, {"Тип кузова", "ID_TK"}};
const char* const modelNamedBy[] = {"NameMod"};
// A model's generations share its name and differ in their year.
const char* const modelSame[] = {"NameMod", "GodMod"};

// Marka: the makes, each of a model.
const ColumnDef marka[] = {{"ID_M", I}, {"NameM", Type::Text, 50}, {"ID_MOD", {}, 0, "Model"}};
// Joins reach one step: the list of Marka can show fields of Model, but not those of TipK, which
// Model refers to.
const char* const markaJoins[] = {"Model"};
const ListField markaList[] = {{"ID_M"}, {"NameM", "Марка"}, {"ID_MOD"}, {"NameMod", "Модель"}};
const EditorRow markaEditor[] = {{"Марка", "NameM"}, {"Модель", "ID_MOD"}};
const char* const markaNamedBy[] = {"NameM"};
// A make has a row for each of its models.
const char* const markaSame[] = {"NameM", "ID_MOD"};

// Avtovladelec: the owners.
const ColumnDef avtovladelec[] = {
    {"ID_AV", Type::Text, 50}, {"FIO", Type::Text, 50}, {"Adres", Type::Text, 50},
    {"Telefon", Type::Text, 50}, {"DataR", D}, {"DataVU", D}, {"KatVU", Type::Text, 5}};
const ListField avtovladelecList[] = {
    {"ID_AV"}, {"FIO", "ФИО"}, {"Adres", "Адрес"}, {"Telefon", "Телефон"},
    {"DataR", "Дата регистрации"}, {"DataVU", "Дата выдачи ВУ"}, {"KatVU", "Категория ВУ"}};
const EditorRow avtovladelecEditor[] = {
    {"ФИО", "FIO"}, {"Адрес", "Adres"}, {"Телефон", "Telefon"},
    {"Дата регистрации", "DataR"}, {"Дата выдачи ВУ", "DataVU"}, {"Категория ВУ", "KatVU"}};
const char* const avtovladelecNamedBy[] = {"FIO"};
// Owners may share a name; it takes the same address as well for two records to count as the same.
const char* const avtovladelecSame[] = {"FIO", "Adres"};

// Avtomobil: the cars, each of a make, a colour and an owner.
const ColumnDef avtomobil[] = {
    {"ID_AM", Type::Text, 50}, {"God", Type::Text, 4}, {"DataAM", D}, {"Gosnomer", Type::Text, 15},
    {"ID_M", {}, 0, "Marka"}, {"ID_C", {}, 0, "Cvet"}, {"ID_AV", {}, 0, "Avtovladelec"}};
// Follows the order of the joined names in the list: make, owner, colour. The columns have colour
// before owner, and the save's parameters follow the columns: @FK_M, @FK_C, @FK_AV.
const char* const avtomobilJoins[] = {"Marka", "Avtovladelec", "Cvet"};
const ListField avtomobilList[] = {
    {"ID_AM"}, {"God", "Год"}, {"DataAM", "Дата регистрации"}, {"Gosnomer", "Госномер"},
    {"ID_M"}, {"NameM", "Марка"}, {"ID_AV"}, {"FIO", "ФИО владельца"}, {"ID_C"}, {"NameC", "Цвет"}};
const EditorRow avtomobilEditor[] = {
    {"Год", "God"}, {"Дата регистрации", "DataAM"}, {"Госномер", "Gosnomer"},
    {"Марка", "ID_M"}, {"Цвет", "ID_C"}, {"Автовладелец", "ID_AV"}};
const char* const avtomobilNamedBy[] = {"Gosnomer"};
const char* const avtomobilSame[] = {"Gosnomer"};

// Strahovka: the policies, each of a company and a car.
const ColumnDef strahovka[] = {
    {"ID_S"}, {"ID_SK", {}, 0, "StrahovayaK"}, {"DataS", D}, {"ID_AM", {}, 0, "Avtomobil"}};
// ID_S above has neither type nor size, which makes it a text key without a limit; its parameters
// are declared 50 wide.
const char* const strahovkaJoins[] = {"StrahovayaK", "Avtomobil"};
const ListField strahovkaList[] = {
    {"ID_S"}, {"DataS", "Дата страховки"}, {"ID_SK"}, {"NameSK", "Название страховой компании"},
    {"ID_AM"}, {"Gosnomer", "Госномер"}};
const EditorRow strahovkaEditor[] = {
    {"Страховая компания", "ID_SK"}, {"Дата страховки", "DataS"}, {"Госномер", "ID_AM"}};
// Uses the company's name and the plate from the joined tables, since the keys would tell a clerk
// nothing.
const char* const strahovkaNamedBy[] = {"DataS", "NameSK", "Gosnomer"};
// Compares the stored keys, because the names belong to other tables.
const char* const strahovkaSame[] = {"DataS", "ID_SK", "ID_AM"};

// StrahovoyS: the insured events of a policy, edited in the policy window.
const ColumnDef strahovoyS[] = {
    {"ID_SS"}, {"ID_TSS", {}, 0, "TipSS"}, {"DataSS", D}, {"ID_S", {}, 0, "Strahovka"}};
// The fields of the case list, VSPStrahS.
const char* const strahovoySNamedBy[] = {"DataSS", "NameTSS"};
// The policy is part of the comparison, so an event of the same kind and date under another policy
// is not a duplicate.
const char* const strahovoySSame[] = {"ID_S", "DataSS", "ID_TSS"};

// A table stands after the ones it refers to, for example TipK, Model, Marka, Avtomobil. The
// position here is also the index into Derived::names. Fields left out keep their defaults, so
// StrahovoyS has no view, no list and window tag 0.
const TableDef tableList[] = {
    {.name = "Cvet", .alias = "c", .columns = cvet, .view = "VCvet", .sortedBy = "NameC",
     .list = cvetList, .editor = cvetEditor, .window = {3, "N5", "Цвет", true}, .moduleOrder = 3,
     .namedBy = cvetNamedBy, .sameBy = cvetSame},
    {.name = "TipK", .alias = "t", .columns = tipK, .view = "VTipK", .sortedBy = "NameTK",
     .list = tipKList, .editor = tipKEditor, .window = {9, "N11", "Тип кузова"}, .moduleOrder = 9,
     .deleteKeyStartsNull = true, .namedBy = tipKNamedBy, .sameBy = tipKSame},
    {.name = "TipSS", .alias = "t", .columns = tipSS, .view = "VTipSS", .sortedBy = "NameTSS",
     .list = tipSSList, .editor = tipSSEditor, .window = {8, "N10", "Тип страхового случая"},
     .moduleOrder = 10, .namedBy = tipSSNamedBy, .sameBy = tipSSSame},
    {.name = "StrahovayaK", .alias = "k", .columns = strahovayaK, .view = "VStrahovayaK",
     .sortedBy = "NameSK", .list = strahovayaKList, .editor = strahovayaKEditor,
     .window = {7, "N9", "Страховая компания"}, .moduleOrder = 6, .namedBy = strahovayaKNamedBy, .sameBy = strahovayaKSame},
    {.name = "Model", .alias = "d", .columns = model, .view = "VModel", .joins = modelJoins,
     .sortedBy = "NameMod", .list = modelList, .editor = modelEditor, .window = {6, "N8", "Модель"},
     .moduleOrder = 5, .namedBy = modelNamedBy, .sameBy = modelSame},
    {.name = "Marka", .alias = "m", .columns = marka, .view = "VMarka", .joins = markaJoins,
     .sortedBy = "NameM", .list = markaList, .editor = markaEditor, .window = {5, "N7", "Марка"},
     .moduleOrder = 4, .namedBy = markaNamedBy, .sameBy = markaSame, .toldApartBy = "NameMod"},
    {.name = "Avtovladelec", .alias = "v", .columns = avtovladelec, .view = "VAvtovladelec",
     .sortedBy = "FIO", .list = avtovladelecList, .editor = avtovladelecEditor,
     .window = {2, "N4", "Автовладелец"}, .moduleOrder = 2, .namedBy = avtovladelecNamedBy, .sameBy = avtovladelecSame},
    {.name = "Avtomobil", .alias = "a", .columns = avtomobil, .view = "VAvtomobil",
     .joins = avtomobilJoins, .sortedBy = "Gosnomer", .list = avtomobilList,
     .editor = avtomobilEditor, .window = {1, "Grafik1", "Автомобиль", true}, .moduleOrder = 1,
     .namedBy = avtomobilNamedBy, .sameBy = avtomobilSame},
    {.name = "Strahovka", .alias = "s", .columns = strahovka, .view = "VStrahovka",
     .joins = strahovkaJoins, .sortedBy = "DataS", .list = strahovkaList, .editor = strahovkaEditor,
     .window = {10, "N12", "Страховой случай", false, true}, .moduleOrder = 7,
     .namedBy = strahovkaNamedBy, .sameBy = strahovkaSame},
    // Its cases are read by the procedure StrahS, not by a list.
    {.name = "StrahovoyS", .alias = "e", .columns = strahovoyS, .moduleOrder = 8, .readBy = "VSPStrahS",
     .namedBy = strahovoySNamedBy, .sameBy = strahovoySSame},
};

// The derived names and orders, made once.
struct Derived {
    // A deque keeps its strings in place as more are added, which the pointers returned by keep()
    // rely on.
    std::deque<std::string> texts;
    // One entry per table, in the order of tableList; names() depends on that match, so this must
    // not be sorted.
    std::vector<Names> names;
    std::vector<const TableDef*> moduleOrder;

    const char* keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }

    Derived()
    {
        // A table without a view takes its reading procedure as dataset and gets no data source:
        // StrahovoyS ends up with "VSPStrahS" and null, while Cvet gets "ADOCvet" and "DSCvet".
        for (const TableDef& t : tableList) {
            const std::string n = t.name;
            names.push_back({
                .dataset = t.view ? keep("ADO" + n) : t.readBy,
                .dataSource = t.view ? keep("DS" + n) : nullptr,
                .saveObject = keep("SPInsEdit_" + n),
                .saveProcedure = keep("InsEdit_" + n + ";1"),
                .deleteObject = keep("SPDel_" + n),
                .deleteProcedure = keep("Del_" + n + ";1"),
                .keyParameter = keep(parameterName(key(t))),
            });
            moduleOrder.push_back(&t);
        }
        // Sorts pointers and leaves tableList itself in creation order. Equal moduleOrder values
        // would keep that order too.
        std::stable_sort(moduleOrder.begin(), moduleOrder.end(),
                         [](const TableDef* a, const TableDef* b) { return a->moduleOrder < b->moduleOrder; });
    }
};

const Derived& derived()
{
    // Made at the first call, so moduledefs can ask for names and orders while its own globals are
    // being initialised.
    static const Derived d;
    return d;
}

} // namespace

// Made from constants alone, so it is ready before initialisers that run code. The declarations in
// moduledefs reach it through table() at that stage.
const std::span<const TableDef> tables = tableList;

// Matches the exact spelling, including case. A wrong name in references or joins ends up here as
// a logic_error.
const TableDef& table(const char* name)
{
    for (const TableDef& t : tables)
        if (std::strcmp(t.name, name) == 0)
            return t;
    throw std::logic_error(std::string("no base table ") + name);
}

// ID_TK in Model is written with the default type Text, but resolves to Integer, the type of
// TipK's key. The step is taken once, so a key must carry its own type and not be a reference
// itself.
Type typeOf(const ColumnDef& column)
{
    return column.references ? key(table(column.references)).type : column.type;
}

// The table's own columns come first: ID_TK asked of Model gives the reference in Model, not the
// key of TipK. Joined tables are searched in the order of joins, but their own joins are not
// followed, so NameMod asked of Avtomobil gives null.
const ColumnDef* findColumn(const TableDef& t, const char* name)
{
    for (const ColumnDef& c : t.columns)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    for (const char* joined : t.joins)
        for (const ColumnDef& c : table(joined).columns)
            if (std::strcmp(c.name, name) == 0)
                return &c;
    return nullptr;
}

// For names that must exist, such as those in the list descriptions; findColumn is the variant for
// a name that may be absent.
const ColumnDef& column(const TableDef& t, const char* name)
{
    if (const ColumnDef* c = findColumn(t, name))
        return *c;
    throw std::logic_error(std::string(t.name) + " has no column " + name);
}

// The span refers to the vector inside derived(), so it stays valid after the call.
std::span<const TableDef* const> moduleTables() { return derived().moduleOrder; }

const TableDef* tableOfTag(int tag)
{
    // Tag 0 means no window. Without the first test, asking for 0 would return StrahovoyS instead
    // of null.
    for (const TableDef& t : tables)
        if (t.window.tag != 0 && t.window.tag == tag)
            return &t;
    return nullptr;
}

// The index comes from the address, so t must be an element of tableList itself; a copy of a
// TableDef has no valid position there.
const Names& names(const TableDef& t) { return derived().names.at(std::size_t(&t - tableList)); }

// Dropping three characters turns ID_M into @FK_M. The prefix is not checked, so a reference
// column has to begin with "ID_"; a name under three characters would make substr throw. A key
// that is no reference keeps its name, as in @ID_C.
std::string parameterName(const ColumnDef& column)
{
    if (column.references)
        return "@FK_" + std::string(column.name).substr(3);
    return "@" + std::string(column.name);
}

} // namespace schema
