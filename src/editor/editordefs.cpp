/*
 * Holds the constant tables that describe, for each table tag, the input rows of its editor and
 * the procedure that saves them. The two are tied by row number: a save entry refers to an input
 * by its kind and its place in the layout of the same tag. Both are searched by tag, and a tag
 * without an entry gives null.
 */
#include "editordefs.h"

#include <cstddef>

namespace {

// Fills the unused places, as each layout lists six rows.
constexpr RowLayout none{};

// The three nulls are the source, key and list names, which only a lookup row has.
constexpr RowLayout edit(const char* caption, const char* field)
{
    return {caption, InputKind::Edit, nullptr, nullptr, nullptr, field};
}

constexpr RowLayout date(const char* caption, const char* field)
{
    return {caption, InputKind::Date, nullptr, nullptr, nullptr, field};
}

constexpr RowLayout lookup(const char* caption, const char* source, const char* key,
                           const char* list, const char* field)
{
    return {caption, InputKind::Lookup, source, key, list, field};
}

// The order of rows matters: their places, counted from 1, are the numbers used in `saves`. Moving
// a row here means renumbering it there.
const TagLayout layouts[] = {
    {1, "ADOAvtomobil",
     {edit("Год", "God"), date("Дата регистрации", "DataAM"), edit("Госномер", "Gosnomer"),
      lookup("Марка", "DSMarka", "ID_M", "NameM", "ID_M"),
      lookup("Цвет", "DSCvet", "ID_C", "NameC", "ID_C"),
      lookup("Автовладелец", "DSAvtovladelec", "ID_AV", "FIO", "ID_AV")}},
    {2, "ADOAvtovladelec",
     {edit("ФИО", "FIO"), edit("Адрес", "Adres"), edit("Телефон", "Telefon"),
      date("Дата регистрации", "DataR"), date("Дата выдачи ВУ", "DataVU"),
      edit("Категория ВУ", "KatVU")}},
    {3, "ADOCvet", {edit("Цвет", "NameC"), none, none, none, none, none}},
    {5, "ADOMarka",
     {edit("Марка", "NameM"), lookup("Модель", "DSModel", "ID_MOD", "NameMod", "ID_MOD"), none,
      none, none, none}},
    {6, "ADOModel",
     {edit("Модель", "NameMod"), edit("Год", "GodMod"),
      lookup("Тип кузова", "DSTipK", "ID_TK", "NameTK", "ID_TK"), none, none, none}},
    {7, "ADOStrahovayaK", {edit("Страховая компания", "NameSK"), none, none, none, none, none}},
    {8, "ADOTipSS", {edit("Тип страхового случая", "NameTSS"), none, none, none, none, none}},
    {9, "ADOTipK", {edit("Тип кузова", "NameTK"), none, none, none, none, none}},
    {10, "ADOStrahovka",
     {lookup("Страховая компания", "DSStrahovayaK", "ID_SK", "NameSK", "ID_SK"),
      date("Дата страховки", "DataS"),
      lookup("Госномер", "DSAvtomobil", "ID_AM", "Gosnomer", "ID_AM"), none, none, none}},
};

// The number counts rows of all kinds together: for tag 1, L(4) is the fourth row, "Марка", though
// it is the first lookup there.
constexpr InputRef E(int row) { return {InputKind::Edit, row}; }
constexpr InputRef L(int row) { return {InputKind::Lookup, row}; }
constexpr InputRef D(int row) { return {InputKind::Date, row}; }

// Each entry names its inputs twice: first as a plain list in an order of its own, then paired
// with the procedure's parameters. For tag 10, "@FK_AM" takes L(3), the "Госномер" lookup. An
// input added to one list belongs in the other as well.
const SaveDef saves[] = {
    {1, "SPInsEdit_Avtomobil", "@ID_AM", false, "ADOAvtomobil", "ID_AM", "Avtomobil",
     {E(1), L(4), L(5), L(6), E(3), D(2)},
     {{"@God", E(1)}, {"@DataAM", D(2)}, {"@Gosnomer", E(3)}, {"@FK_M", L(4)}, {"@FK_C", L(5)},
      {"@FK_AV", L(6)}}},
    {2, "SPInsEdit_Avtovladelec", "@ID_AV", false, "ADOAvtovladelec", "ID_AV", "Avtovladelec",
     {E(1), E(2), E(3), E(6), D(4), D(5)},
     {{"@FIO", E(1)}, {"@Adres", E(2)}, {"@Telefon", E(3)}, {"@DataR", D(4)}, {"@DataVU", D(5)},
      {"@KatVU", E(6)}}},
    {3, "SPInsEdit_Cvet", "@ID_C", true, "ADOCvet", "ID_C", "Cvet", {E(1)}, {{"@NameC", E(1)}}},
    {5, "SPInsEdit_Marka", "@ID_M", true, "ADOMarka", "ID_M", "Marka", {E(1), L(2)},
     {{"@NameM", E(1)}, {"@FK_MOD", L(2)}}},
    {6, "SPInsEdit_Model", "@ID_MOD", true, "ADOModel", "ID_MOD", "Model", {E(1), E(2), L(3)},
     {{"@NameMod", E(1)}, {"@GodMod", E(2)}, {"@FK_TK", L(3)}}},
    {7, "SPInsEdit_StrahovayaK", "@ID_SK", true, "ADOStrahovayaK", "ID_SK", "StrahovayaK", {E(1)},
     {{"@NameSK", E(1)}}},
    {8, "SPInsEdit_TipSS", "@ID_TSS", true, "ADOTipSS", "ID_TSS", "TipSS", {E(1)}, {{"@NameTSS", E(1)}}},
    {9, "SPInsEdit_TipK", "@ID_TK", true, "ADOTipK", "ID_TK", "TipK", {E(1)}, {{"@NameTK", E(1)}}},
    {10, "SPInsEdit_Strahovka", "@ID_S", false, "ADOStrahovka", "ID_S", "Strahovka", {L(1), L(3), D(2)},
     {{"@FK_SK", L(1)}, {"@DataS", D(2)}, {"@FK_AM", L(3)}}},
};

// Compares tags and not positions, because the numbers have gaps: tag 4 is in neither table and
// gives null. The first match wins, so a tag must not be repeated.
template <typename Row, std::size_t N>
const Row* byTag(const Row (&rows)[N], int tag)
{
    for (const Row& r : rows)
        if (r.tag == tag)
            return &r;
    return nullptr;
}

} // namespace

const TagLayout* tagLayout(int tag) { return byTag(layouts, tag); }
// Null here leaves commandProcedure() without a name for adding and changing, and mayRun() then
// allows the command. The pointer is into a static table and stays valid.
const SaveDef* saveDef(int tag) { return byTag(saves, tag); }
