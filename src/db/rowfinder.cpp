#include "rowfinder.h"

#include "dataset.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <thread>
#include <vector>

namespace db {

namespace {

// Rows searched column by column at a time: long enough for the scan of one
// column to run on, short enough to stop soon after an early match.
constexpr int rowsPerBlock = 16384;
// Threads that search at most, the caller's own included.
std::atomic<std::size_t> maxThreads{8};

// Latin A-Z to a-z; every other byte as it is.
constexpr std::array<unsigned char, 256> makeAsciiFold()
{
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[std::size_t(b)] = (b >= 'A' && b <= 'Z') ? (unsigned char)(b + 32) : (unsigned char)b;
    return t;
}
constexpr std::array<unsigned char, 256> asciiFold = makeAsciiFold();

// Cyrillic capitals А-Я and Ѐ-Џ to their small letters, then ё to е. Every
// fold keeps a letter's UTF-8 length, so a match is as long as the text.
constexpr unsigned foldCyrillic(unsigned cp)
{
    if (cp >= 0x410 && cp <= 0x42F)
        cp += 0x20;
    else if (cp >= 0x400 && cp <= 0x40F)
        cp += 0x50;
    return cp == 0x451 ? 0x435 : cp;
}

// Folds the character at p (at most `avail` bytes) into out; returns its length.
inline std::size_t foldChar(const unsigned char* p, std::size_t avail, unsigned char out[4])
{
    const unsigned b = p[0];
    if (b < 0x80) {
        out[0] = asciiFold[b];
        return 1;
    }
    if ((b == 0xD0 || b == 0xD1) && avail >= 2 && (p[1] & 0xC0) == 0x80) {
        const unsigned cp = foldCyrillic(((b & 0x1F) << 6) | (p[1] & 0x3F));
        out[0] = (unsigned char)(0xC0 | (cp >> 6));
        out[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len > avail)
        len = avail;
    std::memcpy(out, p, len);
    return len;
}

bool onlyOf(std::string_view text, std::string_view allowed)
{
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// A date as the grids show it, from the ISO text the snapshot keeps:
// dd.MM.yyyy, and the time of day only when it is not midnight.
std::size_t shownDate(std::string_view iso, char out[19])
{
    if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-')
        return 0;
    const char* p = iso.data();
    const char date[10] = {p[8], p[9], '.', p[5], p[6], '.', p[0], p[1], p[2], p[3]};
    std::memcpy(out, date, 10);
    if (iso.size() < 19 || std::memcmp(p + 11, "00:00:00", 8) == 0)
        return 10;
    out[10] = ' ';
    std::memcpy(out + 11, p + 11, 8);
    return 19;
}

} // namespace

void RowFinder::setMaxThreads(int threads)
{
    maxThreads = std::size_t(std::max(1, threads));
}

std::string RowFinder::fold(std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c[4];
        const std::size_t len = foldChar(p + i, text.size() - i, c);
        folded.append(reinterpret_cast<const char*>(c), len);
        i += len;
    }
    return folded;
}

RowFinder::RowFinder(const QString& text) : needle(fold(text.toUtf8().toStdString()))
{
    dateLike = onlyOf(needle, "0123456789.: ");
    numberLike = onlyOf(needle, "0123456789-");
    // The anchor is the last byte of the needle's character with the fewest
    // spellings (a blank only when nothing else is there): cells are scanned
    // for it. The second is the last byte of the needle's first or last
    // character, whichever the anchor is not.
    struct Spelling {
        std::array<bool, 256> bytes{};
        std::size_t offset = 0;
        int count = 0;
    };
    std::vector<Spelling> chars;
    const auto* p = reinterpret_cast<const unsigned char*>(needle.data());
    for (std::size_t i = 0; i < needle.size();) {
        unsigned char c[4];
        const std::size_t len = foldChar(p + i, needle.size() - i, c);
        Spelling s;
        s.offset = i + len - 1;
        if (len == 1) {
            for (unsigned b = 0; b < 128; ++b)
                if (asciiFold[b] == p[i])
                    s.bytes[b] = true, ++s.count;
        } else if (len == 2 && (p[i] == 0xD0 || p[i] == 0xD1)) {
            const unsigned cp = ((p[i] & 0x1F) << 6) | (p[i + 1] & 0x3F);
            for (unsigned other = 0x400; other < 0x480; ++other)
                if (foldCyrillic(other) == cp)
                    s.bytes[0x80 | (other & 0x3F)] = true, ++s.count;
        } else {
            s.bytes[p[s.offset]] = true, s.count = 1;
        }
        if (p[i] == ' ')
            s.count += 100;
        chars.push_back(s);
        i += len;
    }
    if (chars.empty())
        return;
    std::size_t best = 0;
    for (std::size_t k = 1; k < chars.size(); ++k)
        if (chars[k].count < chars[best].count)
            best = k;
    const Spelling& second = chars[best == chars.size() - 1 ? 0 : chars.size() - 1];
    anchor = chars[best].bytes;
    anchorOffset = chars[best].offset;
    secondAnchor = second.bytes;
    secondOffset = second.offset;
}

bool RowFinder::matchesAt(const unsigned char* cell, std::size_t size, std::size_t start) const
{
    // A match begins on a character, never inside one.
    if ((cell[start] & 0xC0) == 0x80)
        return false;
    const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
    for (std::size_t j = 0; j < needle.size();) {
        unsigned char c[4];
        const std::size_t len = foldChar(cell + start + j, size - start - j, c);
        if (j + len > needle.size())
            return false;
        for (std::size_t k = 0; k < len; ++k)
            if (c[k] != n[j + k])
                return false;
        j += len;
    }
    return true;
}

bool RowFinder::contains(std::string_view shown) const
{
    return holds(shown);
}

inline bool RowFinder::holds(std::string_view shown) const
{
    const std::size_t n = needle.size(), m = shown.size();
    if (n == 0 || m < n)
        return false;
    const auto* cell = reinterpret_cast<const unsigned char*>(shown.data());
    const std::size_t last = m - n + anchorOffset;
    for (std::size_t i = anchorOffset; i <= last; ++i)
        if (anchor[cell[i]] && secondAnchor[cell[i - anchorOffset + secondOffset]]
            && matchesAt(cell, m, i - anchorOffset))
            return true;
    return false;
}

template <RowFinder::Shown shown>
bool RowFinder::cellHolds(const RowSet& s, int row, int column) const
{
    if constexpr (shown == Shown::Text) {
        // A null cell has no text; isNull is asked only once the text matched.
        return holds(s.text(row, column)) && !s.isNull(row, column);
    } else if constexpr (shown == Shown::Date) {
        char out[19];
        const std::string_view iso = s.text(row, column);
        return iso.size() >= needle.size() && holds(std::string_view(out, shownDate(iso, out)))
            && !s.isNull(row, column);
    } else {
        char out[24];
        const auto end = std::to_chars(out, out + sizeof out, s.integer(row, column)).ptr;
        return holds(std::string_view(out, std::size_t(end - out))) && !s.isNull(row, column);
    }
}

// The row of [begin, end) nearest to its start (or its end, going backward)
// whose cell of the column holds the text; -1 when none does. The kind of
// cell is settled once per column, not once per cell.
template <RowFinder::Shown shown>
int RowFinder::scan(const RowSet& s, const int* order, int column, int begin, int end, bool ahead) const
{
    if (ahead) {
        for (int r = begin; r < end; ++r)
            if (cellHolds<shown>(s, order ? order[r] : r, column))
                return r;
    } else {
        for (int r = end - 1; r >= begin; --r)
            if (cellHolds<shown>(s, order ? order[r] : r, column))
                return r;
    }
    return -1;
}

int RowFinder::scanColumn(const RowSet& s, const int* order, int column, Shown shown, int begin, int end,
                          bool ahead) const
{
    switch (shown) {
    case Shown::Text: return scan<Shown::Text>(s, order, column, begin, end, ahead);
    case Shown::Date: return scan<Shown::Date>(s, order, column, begin, end, ahead);
    case Shown::Number: return scan<Shown::Number>(s, order, column, begin, end, ahead);
    }
    return -1;
}

RowFinder::Match RowFinder::find(const Dataset& rows, int from, Direction direction,
                                 std::optional<std::span<const int>> order) const
{
    const RowSet& snap = rows.snapshot();
    const int all = rows.active() ? snap.rowCount() : 0;
    // An order of records these rows do not hold is not followed.
    if (order && std::any_of(order->begin(), order->end(), [all](int r) { return r < 0 || r >= all; }))
        order.reset();
    const int count = order ? int(order->size()) : all;
    if (needle.empty() || count == 0)
        return {};
    const int* shown = order ? order->data() : nullptr;
    from = std::clamp(from, 0, count - 1);

    struct Searched {
        int column;
        Shown shown;
    };
    std::vector<Searched> searched;
    for (const auto& f : rows.fields()) {
        if (!f->visible())
            continue;
        const int column = f->index();
        const Shown shown = f->fieldClass() == FieldClass::DateTime           ? Shown::Date
            : rows.snapshot().kind(column) == CellKind::Integer ? Shown::Number
                                                                : Shown::Text;
        // A date or a number cannot hold a letter: such columns are skipped whole.
        if ((shown == Shown::Date && !dateLike) || (shown == Shown::Number && !numberLike))
            continue;
        searched.push_back({column, shown});
    }

    // The stretches of rows in the order they are searched, wrapping at the
    // end, cut into blocks. Each block is read column by column; in a block a
    // later column need only look at the rows before (or after) the best
    // found so far, and on a tie the leftmost field wins.
    const bool ahead = direction == Direction::Forward;
    struct Block {
        int begin, end;
    };
    std::vector<Block> blocks;
    auto cut = [&](int begin, int end) {
        if (ahead)
            for (int b = begin; b < end; b += rowsPerBlock)
                blocks.push_back({b, std::min(end, b + rowsPerBlock)});
        else
            for (int e = end; e > begin; e -= rowsPerBlock)
                blocks.push_back({std::max(begin, e - rowsPerBlock), e});
    };
    if (ahead) {
        cut(from, count);
        cut(0, from);
    } else {
        cut(0, from + 1);
        cut(from + 1, count);
    }
    auto searchBlock = [&](const Block& block) {
        Match best;
        for (const Searched& s : searched) {
            const int begin = !ahead && best.row >= 0 ? best.row + 1 : block.begin;
            const int end = ahead && best.row >= 0 ? best.row : block.end;
            const int r = scanColumn(snap, shown, s.column, s.shown, begin, end, ahead);
            if (r >= 0)
                best = {r, s.column};
        }
        return best;
    };

    // The first block alone, since the text is often right there; the others
    // are taken in order by a few threads (the snapshot is only read), and
    // none starts a block after one that already holds the text.
    if (const Match m = searchBlock(blocks.front()); m.row >= 0)
        return m;
    std::vector<Match> found(blocks.size());
    std::atomic<std::size_t> nextBlock{1}, firstFound{blocks.size()};
    auto work = [&] {
        for (std::size_t i; (i = nextBlock.fetch_add(1)) < firstFound.load();) {
            found[i] = searchBlock(blocks[i]);
            if (found[i].row < 0)
                continue;
            std::size_t earliest = firstFound.load();
            while (i < earliest && !firstFound.compare_exchange_weak(earliest, i)) {
            }
        }
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min({cores, maxThreads.load(), blocks.size()}) - 1;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < helpers; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    return firstFound < blocks.size() ? found[firstFound] : Match{};
}

} // namespace db
