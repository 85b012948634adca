#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// How a column's cells are kept: integers as numbers, everything else
// (texts, dates) as the UTF-8 text the database delivered.
enum class CellKind { Integer, Text };

// The rows of one opened dataset, kept column by column: each text column is
// one arena of UTF-8 bytes with an end offset per row, each integer column a
// vector of numbers. A million rows cost little more than their text.
class Snapshot {
public:
    struct Column {
        CellKind kind = CellKind::Text;
        std::vector<std::int64_t> ints;
        std::string arena;
        std::vector<std::uint32_t> ends;
        std::vector<bool> nulls;   // kept only once the column holds a null
        bool anyNull = false;
    };

    int rowCount() const { return rows; }
    int columnCount() const { return int(columns.size()); }
    CellKind kind(int column) const { return columns[column].kind; }

    bool isNull(int row, int column) const;
    std::int64_t integer(int row, int column) const { return columns[column].ints[row]; }
    std::string_view text(int row, int column) const;
    QString string(int row, int column) const;

    std::size_t bytes() const;   // memory held, for benchmarks

private:
    friend class SnapshotBuilder;
    std::vector<Column> columns;
    int rows = 0;
};

// Fills a snapshot row by row: one append per cell, in column order.
class SnapshotBuilder {
public:
    explicit SnapshotBuilder(const std::vector<CellKind>& kinds);

    void appendText(const char* data, std::size_t size);
    void appendInteger(std::int64_t value);
    void appendNull();
    void endRow();

    int column() const { return current; }
    CellKind currentKind() const { return snap.columns[current].kind; }

    Snapshot finish();

private:
    void markNull(Snapshot::Column& c, bool isNull);
    Snapshot snap;
    int current = 0;
};

} // namespace db
