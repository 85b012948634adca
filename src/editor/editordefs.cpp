/*
 * Turns the schema's table descriptions into the layouts and save definitions of the record
 * editor, a pair for each table whose window tag is positive. The first lookup builds them all;
 * later ones search the same lists by tag. Their entries hold bare char pointers, so whatever text
 * is made here has to live as long as they do.
 */
#include "editordefs.h"

#include "schema.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace {

InputKind inputFor(const schema::ColumnDef& c)
{
    if (c.references)
        return InputKind::Lookup;
    return c.type == schema::Type::Date ? InputKind::Date : InputKind::Edit;
}

// The layouts and saves of every table with a window, made once.
struct Built {
    // A deque, because appending leaves earlier strings where they are: the pointers that keep()
    // hands out stay valid, which a growing vector would not ensure.
    std::deque<std::string> texts;
    std::deque<TagLayout> layouts;
    std::deque<SaveDef> saves;

    const char* keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }

    void add(const schema::TableDef& t)
    {
        const schema::Names& n = schema::names(t);
        TagLayout& layout = layouts.emplace_back(TagLayout{t.window.tag, n.dataset, {}});
        SaveDef& save = saves.emplace_back(SaveDef{t.window.tag, n.saveObject, n.keyParameter, schema::integerKey(t),
                                                   n.dataset, schema::key(t).name, t.name, {}, {}});
        int row = 0;
        for (const schema::EditorRow& r : t.editor) {
            ++row;
            const schema::ColumnDef& c = schema::column(t, r.column);
            RowLayout shown{r.caption, inputFor(c), nullptr, nullptr, nullptr, c.name};
            if (c.references) {
                // Chosen by name from the referenced table's own list.
                const schema::TableDef& target = schema::table(c.references);
                shown.listSource = schema::names(target).dataSource;
                shown.keyField = schema::key(target).name;
                shown.listField = target.sortedBy;
            }
            layout.rows.push_back(shown);
            const InputRef input{shown.input, row};
            if (!c.mayBeEmpty)
                save.checks.push_back(input);
            save.params.push_back({keep(schema::parameterName(c)), input});
        }
        // The outer loop follows sameBy, so the inputs come in that order and not the form's: with
        // sameBy B, A and editor rows A, B, rows 2 and 1 are stored.
        for (const char* column : t.sameBy)
            for (std::size_t r = 0; r < t.editor.size(); ++r)
                if (std::strcmp(t.editor[r].column, column) == 0)
                    save.same.push_back({layout.rows[r].input, int(r) + 1});
        // Hidden rows fill a short layout: four rows get two more, eight stay eight. Checks and
        // parameters are complete by now and never refer to the filling.
        while (layout.rows.size() < std::size_t(editorRows))
            layout.rows.push_back({});
    }

    Built()
    {
        for (const schema::TableDef& t : schema::tables)
            if (t.window.tag > 0)
                add(t);
    }
};

const Built& built()
{
    static const Built b;
    return b;
}

template <typename Row>
const Row* byTag(const std::deque<Row>& rows, int tag)
{
    for (const Row& r : rows)
        if (r.tag == tag)
            return &r;
    return nullptr;
}

} // namespace

const TagLayout* tagLayout(int tag) { return byTag(built().layouts, tag); }
const SaveDef* saveDef(int tag) { return byTag(built().saves, tag); }

int mostEditorRows()
{
    std::size_t most = editorRows;
    for (const TagLayout& layout : built().layouts)
        most = std::max(most, layout.rows.size());
    return int(most);
}
