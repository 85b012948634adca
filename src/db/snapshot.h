#pragma once

#include "rowbuffer.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace db {

// How a column's cells are kept: integers as numbers, everything else
// (texts, dates) as the UTF-8 text the database delivered.
enum class CellKind { Integer, Text };

// The rows of one opened dataset, kept column by column. A text column keeps
// its texts end to end with an end offset for each; where values repeat
// (makes, colours, owners across a million cars) each distinct text is kept
// once and a row holds only its 1-, 2- or 4-byte code. Either way a cell reads
// as a view of its bytes, in constant time.
class Snapshot {
public:
    Snapshot() = default;
    Snapshot(Snapshot&&) noexcept = default;
    Snapshot& operator=(Snapshot&&) noexcept = default;

    int rowCount() const { return rows; }
    int columnCount() const { return int(columns.size()); }
    CellKind kind(int column) const { return columns[std::size_t(column)].kind; }

    bool isNull(int row, int column) const
    {
        const Column& c = columns[std::size_t(column)];
        const std::size_t byte = std::size_t(row) >> 3;
        return byte < c.nulls.size() && (c.nulls.data()[byte] >> (row & 7) & 1);
    }
    std::int64_t integer(int row, int column) const { return columns[std::size_t(column)].ints[std::size_t(row)]; }
    std::string_view text(int row, int column) const
    {
        const Column& c = columns[std::size_t(column)];
        return c.texts().at(c.entry(std::size_t(row)));
    }
    QString string(int row, int column) const;

    std::size_t bytes() const;   // memory held, for benchmarks
    // Distinct texts kept for a column whose values repeat; 0 when each row keeps its own.
    std::size_t sharedTexts(int column) const;
    // For such a column: the number of the distinct text a row holds, and the
    // text of a number, so that work per text is done once per text.
    std::uint32_t sharedEntry(int row, int column) const
    {
        return std::uint32_t(columns[std::size_t(column)].entry(std::size_t(row)));
    }
    std::string_view sharedText(int column, std::size_t entry) const
    {
        return columns[std::size_t(column)].texts().at(entry);
    }

    // Parts of one read, each with the distinct texts of its columns: those
    // of a column coded in more than one part are kept once for all of them,
    // each part's codes pointing into the one list. Parts read side by side
    // would otherwise each hold a list of nearly the same texts (a
    // million cars' hundred thousand owners in every range).
    static void shareTexts(std::span<Snapshot> parts);
    // Whether a column's distinct texts are the one list of both snapshots,
    // so that an entry's number names the same text in either.
    bool sharesTexts(const Snapshot& other, int column) const
    {
        const Column& c = columns[std::size_t(column)];
        return this == &other || (c.common && c.common == other.columns[std::size_t(column)].common);
    }

private:
    friend class SnapshotBuilder;
    // Texts end to end with an end offset for each.
    struct Texts {
        RowBuffer arena;
        RowArray<std::uint32_t> ends;
        std::string_view at(std::size_t i) const
        {
            const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
            return std::string_view(arena.data() + begin, ends[i] - begin);
        }
    };
    struct Column {
        CellKind kind = CellKind::Text;
        RowArray<std::int64_t> ints;
        Texts own;                      // per row, or per distinct text when coded
        std::shared_ptr<const Texts> common;   // instead of `own`: shared with other parts
        RowBuffer codes;                // per row, codeWidth bytes each
        int codeWidth = 0;              // 0: no codes, the row is the entry
        RowBuffer nulls;                // a bit per row, empty until the first null

        const Texts& texts() const { return common ? *common : own; }

        std::size_t entry(std::size_t row) const
        {
            switch (codeWidth) {
            case 1: return std::uint8_t(codes.data()[row]);
            case 2: {
                std::uint16_t v;
                std::memcpy(&v, codes.data() + 2 * row, 2);
                return v;
            }
            case 4: {
                std::uint32_t v;
                std::memcpy(&v, codes.data() + 4 * row, 4);
                return v;
            }
            }
            return row;
        }
    };
    std::vector<Column> columns;
    int rows = 0;
};

// Fills a snapshot row by row: one append per cell, in column order.
class SnapshotBuilder {
public:
    // The rows it finishes are added to `rowsRead` as it goes, for progress
    // shown by another thread; none: not counted.
    explicit SnapshotBuilder(const std::vector<CellKind>& kinds, std::atomic<std::int64_t>* rowsRead = nullptr);
    ~SnapshotBuilder();

    void appendText(const char* data, std::size_t size);
    void appendInteger(std::int64_t value);
    void appendNull();
    void endRow();

    int column() const { return current; }
    CellKind currentKind() const { return snap.columns[std::size_t(current)].kind; }

    Snapshot finish();

private:
    // What a text column needs only while it is built: its distinct texts by hash.
    struct Distinct {
        ProbeSlots probes;   // hash in the high half, entry + 1 in the low
        std::uint32_t count = 0;
        bool coding = true;
    };
    void appendCoded(Snapshot::Column& c, Distinct& d, const char* data, std::size_t size);
    void pushEntry(Snapshot::Column& c, std::uint32_t entry, const char* data, std::size_t size);
    void reviewCoding();
    void stopCoding(Snapshot::Column& c, Distinct& d);
    void publishRows();
    Snapshot snap;
    std::vector<Distinct> distinct;
    int current = 0;
    int published = 0;
    std::atomic<std::int64_t>* progress;
};

} // namespace db
