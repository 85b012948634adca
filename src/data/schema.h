#pragma once

#include <span>
#include <string>

// The registry's tables, each described once: its columns, its list, the
// record editor's rows, its window in the menu. Everything else is read from
// here: the contract generator (contractgen/) writes every per-table piece
// of SQL from it, the data module makes its datasets and procedure objects
// from it (moduledefs), the record editor lays out and saves by it
// (editordefs), the main window's catalogue and the deletes follow it.
//
// The names of what it gives follow from the table's name, as the windows
// know them: the dataset "ADO<name>" over the view "V<name>", its data source
// "DS<name>", the procedure objects "SPInsEdit_<name>" / "SPDel_<name>" of the
// procedures "InsEdit_<name>" / "Del_<name>", whose parameters are "@<key>"
// and then, for the written columns in order, "@<column>" or, for a reference,
// "@FK_" and the column's name after its "ID_".
namespace schema {

enum class Type { Text, Integer, Date };

struct ColumnDef {
    const char* name;
    Type type = Type::Text;
    int size = 0;                      // characters of a text column; 0: not limited
    const char* references = nullptr;  // the table whose key this column holds
    // Its procedure parameter is declared this wide instead of the column's
    // size (0: as the column); a text without a limit is declared 50 wide.
    int parameterSize = 0;
    bool mayBeEmpty = false;           // the editor saves it left empty
};

// A field of the table's list: a column of the table or of a table the list joins.
struct ListField {
    const char* column;
    const char* caption = nullptr;     // null: a key, hidden in the grids
    bool counter = false;              // declared as the database's counter (read only)
};

// A row of the record editor, in the order of the rows: the column it fills
// and its caption. The input follows the column: a text is typed, a date
// picked, a reference chosen from the referenced table's list by its name
// (the table's sortedBy).
struct EditorRow {
    const char* caption;
    const char* column;
};

// The table's window: opened from the main menu by its tag.
struct WindowDef {
    int tag = 0;                       // 1..10; 0: no window of its own
    const char* menuItem = nullptr;    // the menu item's component name
    const char* caption = nullptr;     // the item's and the window's caption
    // Change and Delete follow the table's Eof when the window opens.
    bool buttonsFollowEof = false;
    // The policy window, which binds its own grids, rather than a browser.
    bool policyWindow = false;
};

struct TableDef {
    const char* name;
    const char* alias;                 // the table's letter in every query over it
    // The key first: an integer key is made by the database's counter, a
    // text key is a random UUID; the columns that the procedures write follow.
    std::span<const ColumnDef> columns;
    const char* view = nullptr;        // the list over the table, if any
    // The tables the list joins for the names beside the keys, in the
    // list's order; each through the column of this table holding its key.
    std::span<const char* const> joins = {};
    const char* sortedBy = nullptr;    // the list's order before its key
    // The list's fields as the data module reads them.
    std::span<const ListField> list = {};
    std::span<const EditorRow> editor = {};
    WindowDef window = {};
    // Its place among the data module's components: the order of its lists,
    // their reads and of the deletes.
    int moduleOrder = 0;
    // The procedure object reading its rows when no list does.
    const char* readBy = nullptr;
    // The delete's procedure object starts its key as Null, not as 0.
    bool deleteKeyStartsNull = false;
    // The fields of its list (or of the procedure reading its rows) that name
    // a record to the clerk, as the grid shows them, in the order they are
    // said: a car by its plate, a policy by its date, company and plate.
    std::span<const char* const> namedBy = {};
    // The columns whose values make two of its records the same: a save that
    // would give another record's values to this one asks first. In the order
    // the question names them.
    std::span<const char* const> sameBy = {};
    // The column of its list that tells apart entries of the same name
    // (one make, several models), shown after the name where the table's
    // entries are chosen; null: the name alone.
    const char* toldApartBy = nullptr;
};

// In the order of creation: a table after the tables it refers to.
extern const std::span<const TableDef> tables;

const TableDef& table(const char* name);
inline const ColumnDef& key(const TableDef& t) { return t.columns.front(); }
inline bool integerKey(const TableDef& t) { return key(t).type == Type::Integer; }
// The column's type, a reference taking the type of the key it holds.
Type typeOf(const ColumnDef& column);
// The column of that name in the table or, for its list, in a table it joins.
const ColumnDef& column(const TableDef& t, const char* name);
const ColumnDef* findColumn(const TableDef& t, const char* name);

// The tables in the data module's order, and the one with a window's tag (or null).
std::span<const TableDef* const> moduleTables();
const TableDef* tableOfTag(int tag);

// The names the windows and the database know the table's parts by.
struct Names {
    const char* dataset;        // "ADOCvet"; the reading procedure object when no list
    const char* dataSource;     // "DSCvet"; null when no list
    const char* saveObject;     // "SPInsEdit_Cvet"
    const char* saveProcedure;  // "InsEdit_Cvet;1"
    const char* deleteObject;   // "SPDel_Cvet"
    const char* deleteProcedure;
    const char* keyParameter;   // "@ID_C"
};
const Names& names(const TableDef& t);
// The procedure parameter that carries a column: "@God", "@FK_M".
std::string parameterName(const ColumnDef& column);

} // namespace schema
