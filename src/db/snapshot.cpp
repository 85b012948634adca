/*
 * Cells arrive in column order through the builder, which hashes each text, looks it up in an
 * open-addressing table and appends either a code for a known text or a new entry. Ending a row
 * resets the column cursor, and at intervals drops the coding where texts hardly repeat; finishing
 * trims the buffers and moves the snapshot out. Several finished snapshots can then have their
 * lists of distinct texts merged into one, with their codes rewritten to match. Codes, their width
 * and the list they index must change together, since every read goes through all three.
 */
#include "snapshot.h"

#include "dberror.h"

#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace db {

namespace {

// Past this many rows a column whose texts hardly repeat stops being coded.
constexpr int reviewEvery = 1 << 17;

std::uint32_t hashOf(const char* data, std::size_t size)
{
    // Every byte reaches every bit of the result: texts that differ only in
    // their last digits must not crowd the same probes.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (size * 0xFF51AFD7ED558CCDull);
    // The multiplication carries differences only upwards, so the shift folds the high bits back
    // down to where the probe mask picks its slot.
    auto mix = [&h](std::uint64_t w) {
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
    };
    while (size >= 8) {
        std::uint64_t w;
        std::memcpy(&w, data, 8);
        mix(w);
        data += 8;
        size -= 8;
    }
    // An empty text may come without a pointer: no copy of nothing from null.
    std::uint64_t w = 0;
    if (size)
        std::memcpy(&w, data, size);
    // The tail is padded with zeros; the size in the seed still tells "a" from "a" followed by a
    // zero byte.
    mix(w);
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return std::uint32_t(h);
}

void setNull(RowBuffer& nulls, int row)
{
    // Row 10 is bit 2 of byte 1. The bitmap reaches only as far as the last null, and rows past
    // its end read as not null.
    const std::size_t byte = std::size_t(row) >> 3;
    if (byte >= nulls.size()) {
        const std::size_t more = byte + 1 - nulls.size();
        std::memset(nulls.extend(more), 0, more);
    }
    nulls.data()[byte] = char(nulls.data()[byte] | (1 << (row & 7)));
}

// The code must already fit the width, as higher bits are cut off silently. Bytes go in native
// order, the way Column::entry copies them out.
void pushCode(RowBuffer& codes, int width, std::uint32_t code)
{
    if (width == 1) {
        *codes.extend(1) = char(code);
    } else if (width == 2) {
        const std::uint16_t v = std::uint16_t(code);
        codes.append(&v, 2);
    } else {
        codes.append(&code, 4);
    }
}

// Three quarters full at most: a probe still ends within a line or two of
// slots, each carrying its text's hash, and a column of a hundred thousand
// distinct texts in each of the ranges read side by side keeps half the table.
bool fullProbes(std::uint32_t count, const ProbeSlots& probes)
{
    // With 256 slots, 192 texts still fit (768 against 768) and the 193rd makes the table grow.
    // The free slots left over are also what ends an unsuccessful probe.
    return std::size_t(count) * 4 > probes.size() * 3;
}

// Twice the probes, each slot (hash in the high half) placed anew.
void growProbes(ProbeSlots& probes)
{
    ProbeSlots grown(probes.size() * 2);
    // Masking replaces a modulo only while the size is a power of two: tables start at 256 or 1024
    // and only ever double.
    const std::size_t mask = grown.size() - 1;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const std::uint64_t slot = probes[i];
        if (!slot)
            continue;
        // The stored hash gives the new place without reading a text, and as the entries are
        // distinct, the first free slot will do. A used slot is never zero, because its low half
        // is the entry plus one.
        std::size_t to = std::size_t(slot >> 32) & mask;
        while (grown[to])
            to = (to + 1) & mask;
        grown[to] = slot;
    }
    probes = std::move(grown);
}

} // namespace

QString Snapshot::string(int row, int column) const
{
    const Column& c = columns[std::size_t(column)];
    // A null integer has a placeholder 0 in its row, so the null bit has to be asked first. A null
    // text needs no such test: its row holds an empty text.
    if (c.kind == CellKind::Integer)
        return isNull(row, column) ? QString() : QString::number(c.ints[std::size_t(row)]);
    const std::string_view t = text(row, column);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

// A common list is divided by its number of owners: 300 bytes held by three parts add 100 to each.
// One snapshot's figure therefore rises when another owner goes away.
std::size_t Snapshot::bytes() const
{
    std::size_t total = sizeof(*this);
    for (const Column& c : columns) {
        total += sizeof(Column) + c.ints.held() + c.own.arena.held() + c.own.ends.held() + c.codes.held() + c.nulls.held();
        // Texts shared by parts count once among them.
        if (c.common)
            total += (c.common->arena.held() + c.common->ends.held()) / std::size_t(c.common.use_count());
    }
    return total;
}

std::size_t Snapshot::sharedTexts(int column) const
{
    const Column& c = columns[std::size_t(column)];
    return c.codeWidth ? c.texts().ends.size() : 0;
}

namespace {

// Where one column's distinct texts went in the one list of all the parts.
struct SharedColumn {
    std::size_t column;
    // Untyped because Snapshot's Texts is private and cannot be named here; the member function
    // that fills it casts it back.
    std::shared_ptr<const void> texts;
    int width;
    std::vector<std::vector<std::uint32_t>> moved;   // by part: an old entry's new one; empty: not coded there
};

} // namespace

// Works in two passes: the first only reads the parts while it builds the merged lists, so text
// exceeding the offset limit throws with every part unchanged; the second replaces the codes.
// Parts with differing column counts are left as they are.
void Snapshot::shareTexts(std::span<Snapshot> parts)
{
    const std::size_t columnCount = parts.empty() ? 0 : parts.front().columns.size();
    for (const Snapshot& p : parts)
        if (p.columns.size() != columnCount)
            return;
    std::vector<SharedColumn> shared;
    for (std::size_t col = 0; col < columnCount; ++col) {
        // Columns that already have a common list are not counted, so a repeated call leaves them
        // alone, and a single coded part has nothing to share with.
        int coded = 0;
        for (const Snapshot& p : parts)
            coded += p.columns[col].codeWidth > 0 && !p.columns[col].common;
        if (coded < 2)
            continue;
        // Every part's distinct texts, each once, and where each part's went.
        auto all = std::make_shared<Texts>();
        ProbeSlots probes(1024);
        std::uint32_t count = 0;
        SharedColumn& sc = shared.emplace_back();
        sc.column = col;
        sc.moved.resize(parts.size());
        for (std::size_t k = 0; k < parts.size(); ++k) {
            const Column& c = parts[k].columns[col];
            if (c.codeWidth == 0 || c.common)
                continue;
            sc.moved[k].resize(c.own.ends.size());
            for (std::size_t e = 0; e < c.own.ends.size(); ++e) {
                const std::string_view t = c.own.at(e);
                const std::uint32_t hash = hashOf(t.data(), t.size());
                const std::size_t mask = probes.size() - 1;
                std::size_t at = hash & mask;
                std::uint32_t found = 0;
                for (; probes[at] != 0; at = (at + 1) & mask)
                    if (std::uint32_t(probes[at] >> 32) == hash && all->at(std::uint32_t(probes[at]) - 1) == t) {
                        found = std::uint32_t(probes[at]);
                        break;
                    }
                if (!found) {
                    // Offsets are 32-bit, so one list holds at most 4294967295 bytes; checked
                    // before the append.
                    if (all->arena.size() + t.size() > std::numeric_limits<std::uint32_t>::max())
                        throw DbError(QStringLiteral("Слишком много данных в одном столбце"));
                    all->arena.append(t.data(), t.size());
                    all->ends.push(std::uint32_t(all->arena.size()));
                    found = ++count;
                    probes[at] = std::uint64_t(hash) << 32 | found;
                    if (fullProbes(count, probes))
                        growProbes(probes);
                }
                // With red, blue in the first part and blue, green in the second, the list becomes
                // red, blue, green, and the parts' maps are 0, 1 and 1, 2.
                sc.moved[k][e] = found - 1;
            }
        }
        all->arena.trim();
        all->ends.trim();
        // 256 texts have entries 0 to 255 and fit one byte; the 257th needs two.
        sc.width = count > 65536 ? 4 : count > 256 ? 2 : 1;
        sc.texts = std::move(all);
    }
    if (shared.empty())
        return;

    // Each part's codes rewritten to the new entries, the parts side by side.
    const auto rewrite = [&shared](Snapshot& p, std::size_t k) {
        for (const SharedColumn& sc : shared) {
            Column& c = p.columns[sc.column];
            if (sc.moved[k].empty())
                continue;
            // Built aside, because entry() goes on reading the old codes at the old width until
            // the last row is done.
            RowBuffer codes;
            codes.extend(0);
            for (std::size_t row = 0; row < std::size_t(p.rows); ++row)
                pushCode(codes, sc.width, sc.moved[k][c.entry(row)]);
            codes.trim();
            c.codes = std::move(codes);
            c.codeWidth = sc.width;
            c.own = Texts();
            c.common = std::static_pointer_cast<const Texts>(sc.texts);
        }
    };
    std::size_t rows = 0;
    for (const Snapshot& p : parts)
        rows += std::size_t(p.rows);
    if (rows < 100000) {
        for (std::size_t k = 0; k < parts.size(); ++k)
            rewrite(parts[k], k);
        return;
    }
    std::vector<std::thread> threads;
    std::exception_ptr failure;
    std::mutex failed;
    // Each thread changes only its own part and merely reads the merged lists, so the lock guards
    // nothing but the failure. An exception must be caught inside the thread, where leaving it
    // would end the program.
    for (std::size_t k = 0; k < parts.size(); ++k)
        threads.emplace_back([&, k] {
            try {
                rewrite(parts[k], k);
            } catch (...) {
                std::lock_guard lock(failed);
                failure = std::current_exception();
            }
        });
    // All threads are joined before anything is rethrown, as they use this function's locals.
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

SnapshotBuilder::SnapshotBuilder(const std::vector<CellKind>& kinds, std::atomic<std::int64_t>* rowsRead)
    : distinct(kinds.size()), progress(rowsRead)
{
    snap.columns.resize(kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        snap.columns[i].kind = kinds[i];
        if (kinds[i] == CellKind::Text) {
            snap.columns[i].codeWidth = 1;
            distinct[i].probes = ProbeSlots(256);
        } else {
            distinct[i].coding = false;
        }
    }
}

SnapshotBuilder::~SnapshotBuilder() = default;

void SnapshotBuilder::pushEntry(Snapshot::Column& c, std::uint32_t, const char* data, std::size_t size)
{
    // Checked before anything is appended, so that an end offset never wraps around.
    if (c.own.arena.size() + size > std::numeric_limits<std::uint32_t>::max())
        throw DbError(QStringLiteral("Слишком много данных в одном столбце"));
    c.own.arena.append(data, size);
    c.own.ends.push(std::uint32_t(c.own.arena.size()));
}

void SnapshotBuilder::appendCoded(Snapshot::Column& c, Distinct& d, const char* data, std::size_t size)
{
    const std::uint32_t hash = hashOf(data, size);
    const std::size_t mask = d.probes.size() - 1;
    std::size_t at = hash & mask;
    for (;;) {
        const std::uint64_t slot = d.probes[at];
        if (slot == 0)
            break;
        if (std::uint32_t(slot >> 32) == hash) {
            const std::uint32_t entry = std::uint32_t(slot) - 1;
            const std::uint32_t begin = entry == 0 ? 0 : c.own.ends[entry - 1];
            const std::uint32_t end = c.own.ends[entry];
            // Equal hashes prove nothing by themselves, so length and bytes decide. An empty text
            // skips memcmp, as its pointer may be null.
            if (end - begin == size && (size == 0 || std::memcmp(c.own.arena.data() + begin, data, size) == 0)) {
                pushCode(c.codes, c.codeWidth, entry);
                return;
            }
        }
        at = (at + 1) & mask;
    }
    const std::uint32_t entry = d.count++;
    pushEntry(c, entry, data, size);
    // The slot found free is still the right one here: the table grows only at the end, after this
    // entry is in it.
    d.probes[at] = std::uint64_t(hash) << 32 | (entry + 1);
    // A wider code once the distinct texts no longer fit the narrower one.
    const int needed = d.count > 65536 ? 4 : d.count > 256 ? 2 : 1;
    // The 257th distinct text is entry 256, which one byte would store as 0. So the earlier codes
    // are widened first, read at the old width until the new one is set, and only then is this
    // row's code added.
    if (needed != c.codeWidth) {
        RowBuffer wider;
        const std::size_t n = c.codes.size() / std::size_t(c.codeWidth);
        wider.extend(0);
        for (std::size_t row = 0; row < n; ++row)
            pushCode(wider, needed, std::uint32_t(c.entry(row)));
        c.codes = std::move(wider);
        c.codeWidth = needed;
    }
    pushCode(c.codes, c.codeWidth, entry);
    if (fullProbes(d.count, d.probes))
        growProbes(d.probes);
}

void SnapshotBuilder::appendText(const char* data, std::size_t size)
{
    const std::size_t i = std::size_t(current++);
    Snapshot::Column& c = snap.columns[i];
    if (distinct[i].coding)
        appendCoded(c, distinct[i], data, size);
    else
        pushEntry(c, 0, data, size);
}

void SnapshotBuilder::appendInteger(std::int64_t value)
{
    snap.columns[std::size_t(current++)].ints.push(value);
}

// A null still takes a place in its column, 0 or an empty text, so that row numbers stay aligned.
// The bit goes to snap.rows, the row still being filled, since endRow counts it only afterwards.
void SnapshotBuilder::appendNull()
{
    const std::size_t i = std::size_t(current++);
    Snapshot::Column& c = snap.columns[i];
    setNull(c.nulls, snap.rows);
    if (c.kind == CellKind::Integer)
        c.ints.push(0);
    else if (distinct[i].coding)
        appendCoded(c, distinct[i], "", 0);
    else
        c.own.ends.push(std::uint32_t(c.own.arena.size()));
}

// Each row back in its own place, the distinct texts dropped.
void SnapshotBuilder::stopCoding(Snapshot::Column& c, Distinct& d)
{
    // Only right between rows, when every column has exactly snap.rows cells.
    const std::size_t n = std::size_t(snap.rows);
    if (d.count != n) {
        RowBuffer arena;
        RowArray<std::uint32_t> ends;
        for (std::size_t row = 0; row < n; ++row) {
            const std::size_t e = c.entry(row);
            const std::uint32_t begin = e == 0 ? 0 : c.own.ends[e - 1];
            arena.append(c.own.arena.data() + begin, c.own.ends[e] - begin);
            ends.push(std::uint32_t(arena.size()));
        }
        c.own.arena = std::move(arena);
        c.own.ends = std::move(ends);
    }
    // With every text distinct the entries already are the rows, in order.
    c.codes = RowBuffer();
    c.codeWidth = 0;
    // Frees the probe table. A fresh Distinct has coding switched on, so it must be switched off
    // again; nothing turns it back on for this column.
    d = Distinct();
    d.coding = false;
}

void SnapshotBuilder::reviewCoding()
{
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        Distinct& d = distinct[i];
        // At 131072 rows, 117965 distinct texts end the coding and 117964 keep it. The products
        // are taken in 64 bits so that they cannot overflow.
        if (d.coding && std::uint64_t(d.count) * 10 > std::uint64_t(snap.rows) * 9)
            stopCoding(snap.columns[i], d);
    }
}

void SnapshotBuilder::publishRows()
{
    // Adds only the rows since the last call. Relaxed order is enough for a bare count that
    // publishes no other data.
    if (progress)
        progress->fetch_add(snap.rows - published, std::memory_order_relaxed);
    published = snap.rows;
}

void SnapshotBuilder::endRow()
{
    current = 0;
    ++snap.rows;
    // The review sits inside this test because its interval, 131072, is a multiple of 4096.
    if ((snap.rows & 4095) == 0) {
        publishRows();
        if (snap.rows % reviewEvery == 0)
            reviewCoding();
    }
}

Snapshot SnapshotBuilder::finish()
{
    // Reports the remainder: after 5000 rows, endRow has published 4096 and this adds 904.
    publishRows();
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        Snapshot::Column& c = snap.columns[i];
        Distinct& d = distinct[i];
        // Texts all different: the codes would only add to them.
        if (d.coding && d.count == std::size_t(snap.rows))
            stopCoding(c, d);
        d = Distinct();
        c.ints.trim();
        c.own.arena.trim();
        c.own.ends.trim();
        c.codes.trim();
        c.nulls.trim();
    }
    current = 0;
    published = 0;
    // A member is not moved implicitly on return, and Snapshot cannot be copied. The builder is
    // left without columns to append to.
    return std::move(snap);
}

} // namespace db
