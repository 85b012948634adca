#pragma once

#include <QString>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace db {

class Dataset;
class RowSet;

// Finds a text in the rows of a dataset as a grid shows them: in the visible
// fields only, dates as dd.MM.yyyy, without regard to case for Latin and
// Cyrillic letters, and with ё and е as one letter. It reads the snapshot's
// UTF-8 column by column and folds case byte by byte, building no string
// per cell, so that a million rows take a few tens of milliseconds.
class RowFinder {
public:
    enum class Direction { Forward, Backward };
    struct Match {
        int row = -1;     // -1: nothing found
        int field = -1;   // index of the first field of that row that holds the text
    };

    explicit RowFinder(const QString& text);

    bool isEmpty() const { return needle.empty(); }

    // The first row that holds the text, starting at `from` itself and going
    // forward or backward, wrapping around at the end; with no rows or an
    // empty text, nothing. Rows are counted in `order` when given (the
    // records a grid shows, in the order it shows them, perhaps none), and
    // `from` and the row found are places in it.
    Match find(const Dataset& rows, int from, Direction direction,
               std::optional<std::span<const int>> order = std::nullopt) const;

    // Whether one cell's shown text (UTF-8) holds the text.
    bool contains(std::string_view shown) const;

    // How many threads a search may use, the caller's own included (8 unless
    // set; benchmarks compare).
    static void setMaxThreads(int threads);

    // The folded form of a UTF-8 text, as comparisons see it.
    static std::string fold(std::string_view text);

private:
    enum class Shown { Text, Date, Number };
    int scanColumn(const RowSet& s, const int* order, int column, Shown shown, int begin, int end, bool ahead) const;
    template <Shown shown>
    int scan(const RowSet& s, const int* order, int column, int begin, int end, bool ahead) const;
    template <Shown shown>
    bool cellHolds(const RowSet& s, int row, int column) const;
    bool holds(std::string_view shown) const;
    bool matchesAt(const unsigned char* cell, std::size_t size, std::size_t start) const;

    std::string needle;                   // folded UTF-8
    // Bytes a cell may hold where the needle has its anchor byte, and where
    // it has a second one: only where both fit is the needle compared.
    std::array<bool, 256> anchor{}, secondAnchor{};
    std::size_t anchorOffset = 0, secondOffset = 0;
    bool dateLike = false;                // only digits, dots, colons and blanks: may be in a date
    bool numberLike = false;              // only digits and a minus: may be in a number
};

} // namespace db
