#pragma once

#include <span>

// The table catalogue, read from the tables' description (schema.h): for each
// table tag, the menu item that opens its window, the window's caption (the
// item's caption too), the data source put on its grid, its OpenFlags index
// (the tag less one), and whether Change and Delete follow the table's Eof
// at opening.
struct CatalogueRow {
    int tag;
    const char* menuItem;
    const char* caption;
    const char* dataSource;   // null for the policy window, which binds its own grids
    int flagIndex;
    bool buttonsFollowEof;
};

extern const std::span<const CatalogueRow> tableCatalogue;

// The row of a tag, or null: a tag without a row does nothing.
const CatalogueRow* catalogueRow(int tag);
