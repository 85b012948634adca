#pragma once

#include <span>
#include <vector>

// What the record editor does per table tag, read from the table's
// description (schema.h): how its rows are laid out and loaded, and what a
// save checks and passes.

enum class InputKind { None, Edit, Lookup, Date };

// One input of the form: its kind and its row (1, 2, ...).
struct InputRef {
    InputKind kind = InputKind::None;
    int row = 0;
};

struct RowLayout {
    const char* caption = nullptr;   // null: the row is hidden
    InputKind input = InputKind::None;
    // A lookup's list: ListSource, KeyField, ListField.
    const char* listSource = nullptr;
    const char* keyField = nullptr;
    const char* listField = nullptr;
    // The field of the table's dataset that change mode copies into the input.
    const char* loadField = nullptr;
};

struct TagLayout {
    int tag;
    const char* dataset;
    // At least the form's six rows; those past the table's own are hidden.
    std::vector<RowLayout> rows;
};

struct ParamBinding {
    const char* parameter = nullptr;
    InputRef input;
};

struct SaveDef {
    int tag;
    const char* procedure;
    // The key: 0 or the empty text in add mode, else the current record's.
    const char* keyParameter;
    bool integerKey;
    const char* dataset;
    const char* keyField;
    // The record's own table, holding the key and the fields that change mode
    // loads under the same names: a change is written only while the record
    // still holds what was loaded.
    const char* table;
    std::vector<InputRef> checks;   // the inputs that must not be left empty
    std::vector<ParamBinding> params;
    // The inputs of the values that make two records the same, in the
    // table's order of them: what the question names the record by.
    std::vector<InputRef> same = {};
};

// The form's rows when a table needs no more.
constexpr int editorRows = 6;
// The rows of the table that needs the most.
int mostEditorRows();

// The row of a tag, or null: a tag without a row does nothing.
const TagLayout* tagLayout(int tag);
const SaveDef* saveDef(int tag);
