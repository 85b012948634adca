#pragma once

// What the record editor does per table tag, as data: how the six rows are
// laid out and loaded, and what a save checks and passes.

enum class InputKind { None, Edit, Lookup, Date };

// One input of the form: its kind and its row (1..6).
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
    RowLayout rows[6];
};

struct ParamBinding {
    const char* parameter = nullptr;   // null ends the list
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
    InputRef checks[6];          // in order; an input of kind None ends the list
    ParamBinding params[6];
};

// The row of a tag, or null: a tag without a row does nothing.
const TagLayout* tagLayout(int tag);
const SaveDef* saveDef(int tag);
