/*
 * Builds the catalogue once from schema::tables, keeping the tables whose window has a positive
 * tag and sorting them by it, then serves the same rows as a span and by tag lookup.
 */
#include "catalogue.h"

#include "schema.h"

#include <algorithm>
#include <vector>

namespace {

// Every table with a window, in the order of the tags.
std::vector<CatalogueRow> makeRows()
{
    std::vector<CatalogueRow> rows;
    for (const schema::TableDef& t : schema::tables) {
        const schema::WindowDef& w = t.window;
        if (w.tag > 0)
            rows.push_back({w.tag, w.menuItem, w.caption, w.policyWindow ? nullptr : schema::names(t).dataSource,
                            w.tag - 1, w.buttonsFollowEof});
    }
    std::sort(rows.begin(), rows.end(), [](const CatalogueRow& a, const CatalogueRow& b) { return a.tag < b.tag; });
    return rows;
}

const std::vector<CatalogueRow>& rows()
{
    static const std::vector<CatalogueRow> made = makeRows();
    return made;
}

} // namespace

// The span borrows the static vector, so that vector must not change once made; the pointers from
// catalogueRow rest on this too.
const std::span<const CatalogueRow> tableCatalogue = rows();

const CatalogueRow* catalogueRow(int tag)
{
    for (const CatalogueRow& row : rows())
        if (row.tag == tag)
            return &row;
    return nullptr;
}
