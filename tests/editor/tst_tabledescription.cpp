// The tables' description read as the windows read it: what would go wrong
// only when a clerk opens the window of a table described wrongly.
#include "editordefs.h"
#include "moduledefs.h"
#include "schema.h"
#include "session.h"
#include "taddtable.h"

#include <QTest>
#include <cstring>

class tst_TableDescription : public QObject {
    Q_OBJECT
private slots:
    void everyTagHasOneTable();
    void editorRows_data();
    void editorRows();
    void everyTableSaysWhatMakesTwoTheSame();
    void entriesToldApartByAFieldOfTheList();
};

// A tag names one window, and its flag is one of OpenFlags.
void tst_TableDescription::everyTagHasOneTable()
{
    for (const schema::TableDef& t : schema::tables) {
        const int tag = t.window.tag;
        if (tag == 0)
            continue;
        QVERIFY2(tag >= 1 && std::size_t(tag) <= OpenFlags.size(), t.name);
        QCOMPARE(schema::tableOfTag(tag), &t);
    }
}

void tst_TableDescription::editorRows_data()
{
    QTest::addColumn<int>("tag");
    for (const schema::TableDef& t : schema::tables)
        if (t.window.tag > 0)
            QTest::addRow("%s", t.name) << t.window.tag;
}

// Every written column is on a row of the editor, or the save would pass its
// parameter as the last save left it; each row has its kind of input on the
// form, and a lookup its list.
void tst_TableDescription::editorRows()
{
    QFETCH(int, tag);
    const schema::TableDef& t = *schema::tableOfTag(tag);
    const TagLayout* layout = tagLayout(tag);
    const SaveDef* save = saveDef(tag);
    QVERIFY(layout && save);
    for (const schema::ColumnDef& c : t.columns.subspan(1)) {
        bool shown = false;
        for (const RowLayout& r : layout->rows)
            shown = shown || (r.loadField && std::strcmp(r.loadField, c.name) == 0);
        QVERIFY2(shown, c.name);
    }
    TAddTable editor;
    for (int row = 1; row <= int(layout->rows.size()); ++row) {
        const RowLayout& r = layout->rows[std::size_t(row) - 1];
        switch (r.input) {
        case InputKind::Edit: QVERIFY2(editor.edit(row), r.caption); break;
        case InputKind::Date: QVERIFY2(editor.datePicker(row), r.caption); break;
        case InputKind::Lookup:
            QVERIFY2(editor.lookup(row), r.caption);
            QVERIFY2(r.listSource && r.keyField && r.listField, r.caption);
            break;
        case InputKind::None: break;
        }
    }
}

// Each table names the columns of its own that make two records the same,
// and the editor shows each of them, for its question to name the record by.
void tst_TableDescription::everyTableSaysWhatMakesTwoTheSame()
{
    for (const schema::TableDef& t : schema::tables) {
        QVERIFY2(!t.sameBy.empty(), t.name);
        for (const char* name : t.sameBy) {
            bool own = false;
            for (const schema::ColumnDef& c : t.columns.subspan(1))
                own = own || std::strcmp(c.name, name) == 0;
            QVERIFY2(own, name);
        }
        if (const SaveDef* save = t.window.tag > 0 ? saveDef(t.window.tag) : nullptr)
            QCOMPARE(save->same.size(), t.sameBy.size());
    }
}

// What tells a table's entries apart is a field of its own list, carried by
// the field its entries are chosen by: a name misspelt here would leave the
// makes shown by their names alone.
void tst_TableDescription::entriesToldApartByAFieldOfTheList()
{
    QCOMPARE(schema::table("Marka").toldApartBy, "NameMod");
    for (const schema::TableDef& t : schema::tables) {
        const moduledefs::TableDef* list = t.view ? &moduledefs::table(schema::names(t).dataset) : nullptr;
        for (const db::FieldDef& f : list ? list->fields : std::span<const db::FieldDef>()) {
            const bool chosenBy = t.sortedBy && std::strcmp(f.fieldName, t.sortedBy) == 0;
            QCOMPARE(f.toldApartBy, chosenBy ? t.toldApartBy : nullptr);
        }
        if (!t.toldApartBy)
            continue;
        bool listed = false;
        for (const db::FieldDef& f : list->fields)
            listed = listed || std::strcmp(f.fieldName, t.toldApartBy) == 0;
        QVERIFY2(listed, t.toldApartBy);
    }
}

QTEST_MAIN(tst_TableDescription)
#include "tst_tabledescription.moc"
