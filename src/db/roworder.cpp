#include "roworder.h"

#include "dateformat.h"
#include "field.h"
#include "inthreads.h"
#include "rowset.h"
#include "snapshot.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace db {

namespace {

std::atomic<int> sortThreads{8};

// Classes of characters in a key, in the order they sort.
enum : unsigned char {
    punctuation = 0x08,
    number = 0x10,
    russian = 0x20,     // а-я, ё as е
    cyrillic = 0x21,    // the other Cyrillic letters, after я
    latin = 0x30,
    other = 0x40,       // the character's own UTF-8 bytes follow
};

// Decodes the UTF-8 character at p; a stray byte counts as itself.
std::size_t decode(const unsigned char* p, std::size_t avail, unsigned& cp)
{
    const unsigned b = p[0];
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len > avail)
        len = 1;
    for (std::size_t k = 1; k < len; ++k)
        if ((p[k] & 0xC0) != 0x80)
            len = 1;
    if (len == 1) {
        cp = b;
        return 1;
    }
    cp = b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (p[k] & 0x3F);
    return len;
}

void appendKey(std::string& out, std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b >= '0' && b <= '9') {
            // The number a run of digits writes: its length without leading
            // zeros, then its digits, so that a longer number sorts later.
            std::size_t end = i;
            while (end < n && p[end] >= '0' && p[end] <= '9')
                ++end;
            std::size_t first = i;
            while (first + 1 < end && p[first] == '0')
                ++first;
            const std::size_t digits = std::min<std::size_t>(end - first, 250);
            out += char(number);
            out += char(digits);
            out.append(text.data() + first, digits);
            i = end;
            continue;
        }
        if (b < 0x80) {
            if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') {
                out += char(latin);
                out += char(b | 0x20);
            } else {
                out += char(punctuation);
                out += char(b ? b : 1);
            }
            ++i;
            continue;
        }
        unsigned cp;
        const std::size_t len = decode(p + i, n - i, cp);
        if (cp >= 0x400 && cp < 0x500) {
            if (cp >= 0x410 && cp <= 0x42F)
                cp += 0x20;
            else if (cp >= 0x400 && cp <= 0x40F)
                cp += 0x50;
            if (cp == 0x451)
                cp = 0x435;
            if (cp >= 0x430 && cp <= 0x44F) {
                out += char(russian);
                out += char(cp - 0x430 + 1);
            } else {
                out += char(cyrillic);
                out += char(cp & 0xFF);   // 0x50-0xFF: never zero
            }
        } else {
            out += char(other);
            out.append(text.data() + i, len);
        }
        i += len;
    }
}

// A row to sort: the first eight bytes of its key as a number, so that most
// comparisons end there, and where the key goes on.
struct Item {
    std::uint64_t prefix;
    const unsigned char* rest;
    std::uint32_t restSize;
    std::uint32_t row;
};

std::uint64_t prefixOf(std::string_view key)
{
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 8; ++k)
        v = (v << 8) | (k < key.size() ? std::uint8_t(key[k]) : 0);
    return v;
}

inline int compareKeys(const Item& a, const Item& b)
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix ? -1 : 1;
    const std::uint32_t n = std::min(a.restSize, b.restSize);
    if (n)
        if (const int c = std::memcmp(a.rest, b.rest, n))
            return c;
    return a.restSize < b.restSize ? -1 : a.restSize > b.restSize;
}

int threadsFor(std::size_t rows) { return db::threadsFor(rows, sortThreads.load()); }

// Sorts the parts side by side, then merges them pairwise, the merges of a
// round side by side too.
template <class T, class Less>
void parallelSort(std::vector<T>& v, Less less)
{
    const int threads = threadsFor(v.size());
    std::vector<std::size_t> bounds;
    for (int t = 0; t <= threads; ++t)
        bounds.push_back(v.size() * std::size_t(t) / std::size_t(threads));
    inThreads(threads, [&](int t) { std::sort(v.begin() + bounds[t], v.begin() + bounds[t + 1], less); });
    if (threads == 1)
        return;
    std::vector<T> other(v.size());
    std::vector<T>*from = &v, *to = &other;
    while (bounds.size() > 2) {
        const int merges = int(bounds.size() - 1) / 2;
        const bool odd = (bounds.size() - 1) % 2 != 0;
        inThreads(merges, [&](int m) {
            const std::size_t a = bounds[2 * m], b = bounds[2 * m + 1], c = bounds[2 * m + 2];
            std::merge(from->begin() + a, from->begin() + b, from->begin() + b, from->begin() + c,
                       to->begin() + a, less);
        });
        if (odd)
            std::copy(from->begin() + bounds[bounds.size() - 2], from->end(),
                      to->begin() + bounds[bounds.size() - 2]);
        std::vector<std::size_t> next;
        for (std::size_t k = 0; k < bounds.size(); k += 2)
            next.push_back(bounds[k]);
        if (next.back() != v.size())
            next.push_back(v.size());
        bounds = std::move(next);
        std::swap(from, to);
    }
    if (from != &v)
        v.swap(other);
}

bool plainDate(std::string_view t)
{
    return t.size() >= 10 && t[4] == '-' && t.back() != 'C';
}

// The rows of [begin, end) with a key each, those without a value apart.
struct Part {
    std::string keys;
    std::vector<std::uint32_t> rows, ends;
    std::vector<int> empty;
    bool unusualDate = false;
};

void keyPart(const RowSet& s, int column, SortAs as, int begin, int end, Part& part)
{
    for (int r = begin; r < end; ++r) {
        if (s.isNull(r, column)) {
            part.empty.push_back(r);
            continue;
        }
        if (as == SortAs::Number) {
            part.rows.push_back(std::uint32_t(r));
            continue;
        }
        const std::string_view text = s.text(r, column);
        if (text.empty()) {
            part.empty.push_back(r);
            continue;
        }
        if (as == SortAs::Date) {
            // Dates of our era order as their ISO texts.
            part.unusualDate = part.unusualDate || !plainDate(text);
            part.keys.append(text);
        } else {
            appendKey(part.keys, text);
        }
        part.rows.push_back(std::uint32_t(r));
        part.ends.push_back(std::uint32_t(part.keys.size()));
    }
}

// The items of keys kept end to end, each key less the bytes all of them
// begin with: the first eight after those are what most comparisons see.
void addItems(std::vector<Item>& items, const std::string& keys, const std::vector<std::uint32_t>& ends,
              const std::vector<std::uint32_t>& rows, std::size_t common)
{
    const auto* base = reinterpret_cast<const unsigned char*>(keys.data());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::uint32_t begin = std::uint32_t((k == 0 ? 0 : ends[k - 1]) + common);
        const std::string_view key(keys.data() + begin, ends[k] - begin);
        const std::uint32_t restSize = key.size() > 8 ? std::uint32_t(key.size() - 8) : 0;
        items.push_back({prefixOf(key), base + begin + 8 * (restSize > 0), restSize, rows[k]});
    }
}

std::size_t commonStart(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

void sortItems(std::vector<Item>& items, bool descending)
{
    // Equal keys keep their rows' order in both directions.
    if (descending)
        parallelSort(items, [](const Item& a, const Item& b) {
            const int c = compareKeys(a, b);
            return c > 0 || (c == 0 && a.row < b.row);
        });
    else
        parallelSort(items, [](const Item& a, const Item& b) {
            const int c = compareKeys(a, b);
            return c < 0 || (c == 0 && a.row < b.row);
        });
}

// A column whose values repeat, read in one piece or in parts that share
// their distinct texts: the texts are put in order once, and its rows then
// placed by the rank of their text in one pass that keeps equal ones in
// their order. Empty on a column that does not qualify.
std::vector<int> sortShared(const RowSet& s, int column, SortAs as, bool descending)
{
    const int count = s.rowCount();
    if (as == SortAs::Number || s.runs().empty() || count == 0)
        return {};
    const Snapshot* snap = s.parts()[std::size_t(s.runs().front().part)].get();
    for (const RowSet::Run& run : s.runs())
        if (!s.parts()[std::size_t(run.part)]->sharesTexts(*snap, column))
            return {};
    const std::size_t entries = snap->sharedTexts(column);
    if (entries == 0 || entries > std::size_t(count) / 4)
        return {};

    // The distinct texts in order; equal keys share a rank, and the empty text is apart.
    std::vector<std::uint32_t> rank(entries, 0);
    std::vector<std::uint32_t> ids;
    for (std::uint32_t e = 0; e < entries; ++e)
        if (!snap->sharedText(column, e).empty())
            ids.push_back(e);
    auto text = [&](std::uint32_t e) { return snap->sharedText(column, e); };
    std::uint32_t ranks = 1;   // 0: the empty group
    if (as == SortAs::Date) {
        std::stable_sort(ids.begin(), ids.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return compareIsoDates(text(a), text(b)) < 0; });
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if (k > 0 && compareIsoDates(text(ids[k - 1]), text(ids[k])) != 0)
                ++ranks;
            rank[ids[k]] = ranks;
        }
    } else {
        std::string keys;
        std::vector<std::uint32_t> ends;
        for (const std::uint32_t e : ids) {
            appendKey(keys, text(e));
            ends.push_back(std::uint32_t(keys.size()));
        }
        std::vector<Item> items;
        addItems(items, keys, ends, ids, 0);
        sortItems(items, false);
        for (std::size_t k = 0; k < items.size(); ++k) {
            if (k > 0 && compareKeys(items[k - 1], items[k]) != 0)
                ++ranks;
            rank[items[k].row] = ranks;
        }
    }
    ++ranks;

    // Counting sort: stable, and going down only the ranks are taken the other way.
    std::vector<std::uint32_t> rowRank(static_cast<std::size_t>(count));
    std::vector<int> placeOf(ranks + 1, 0);
    const std::vector<RowSet::Run>& runs = s.runs();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Snapshot& part = *s.parts()[std::size_t(runs[i].part)];
        const int end = i + 1 < runs.size() ? runs[i + 1].start : count;
        for (int r = runs[i].start; r < end; ++r) {
            const int row = runs[i].first + (r - runs[i].start);
            const std::uint32_t k = part.isNull(row, column) ? 0 : rank[part.sharedEntry(row, column)];
            const std::uint32_t at = descending ? (k == 0 ? ranks - 1 : ranks - 1 - k) : k;
            rowRank[std::size_t(r)] = at;
            ++placeOf[at + 1];
        }
    }
    for (std::uint32_t k = 1; k <= ranks; ++k)
        placeOf[k] += placeOf[k - 1];
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r)
        order[std::size_t(placeOf[rowRank[std::size_t(r)]]++)] = r;
    return order;
}

} // namespace

std::string sortKey(std::string_view utf8)
{
    std::string key;
    appendKey(key, utf8);
    return key;
}

void setSortThreads(int threads)
{
    sortThreads = std::max(1, threads);
}

SortAs sortAsOf(const Field& field, const RowSet& rows)
{
    if (field.fieldClass() == FieldClass::DateTime)
        return SortAs::Date;
    return rows.kind(field.index()) == CellKind::Integer ? SortAs::Number : SortAs::Text;
}

std::vector<int> sortedRows(const RowSet& s, int column, SortAs as, bool descending)
{
    if (std::vector<int> shared = sortShared(s, column, as, descending); !shared.empty())
        return shared;
    const int count = s.rowCount();
    const int threads = threadsFor(std::size_t(count));
    std::vector<Part> parts(static_cast<std::size_t>(threads));
    inThreads(threads, [&](int t) {
        keyPart(s, column, as, int(std::int64_t(count) * t / threads), int(std::int64_t(count) * (t + 1) / threads),
                parts[std::size_t(t)]);
    });

    std::vector<int> order;
    order.reserve(std::size_t(count));
    std::vector<int> empty;
    for (const Part& p : parts)
        empty.insert(empty.end(), p.empty.begin(), p.empty.end());
    if (!descending)
        order = empty;

    const bool unusualDates
        = std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.unusualDate; });
    if (unusualDates) {
        // Years past 9999, before our era or infinite: compared as dates, one by one.
        std::vector<int> rows;
        for (const Part& p : parts)
            rows.insert(rows.end(), p.rows.begin(), p.rows.end());
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            const int c = compareIsoDates(s.text(a, column), s.text(b, column));
            return descending ? c > 0 : c < 0;
        });
        order.insert(order.end(), rows.begin(), rows.end());
    } else {
        std::vector<Item> items;
        items.reserve(std::size_t(count));
        if (as == SortAs::Number) {
            for (const Part& p : parts)
                for (const std::uint32_t row : p.rows)
                    // Signed to unsigned order.
                    items.push_back({std::uint64_t(s.integer(int(row), column)) ^ (std::uint64_t(1) << 63), nullptr,
                                     0, row});
        } else {
            // The bytes every key begins with ("Марка номер …") decide nothing.
            const Part* firstPart = nullptr;
            for (const Part& p : parts)
                if (!firstPart && !p.rows.empty())
                    firstPart = &p;
            std::size_t common = firstPart ? firstPart->ends.front() : 0;
            const std::string_view firstKey = firstPart ? std::string_view(firstPart->keys).substr(0, common) : "";
            std::vector<std::size_t> partCommon(parts.size(), common);
            inThreads(threads, [&](int t) {
                const Part& p = parts[std::size_t(t)];
                std::size_t c = firstKey.size();
                for (std::size_t k = 0; k < p.rows.size() && c > 0; ++k) {
                    const std::uint32_t begin = k == 0 ? 0 : p.ends[k - 1];
                    c = std::min(c, commonStart(firstKey, std::string_view(p.keys.data() + begin, p.ends[k] - begin)));
                }
                partCommon[std::size_t(t)] = c;
            });
            for (const std::size_t c : partCommon)
                common = std::min(common, c);
            for (const Part& p : parts)
                addItems(items, p.keys, p.ends, p.rows, common);
        }
        sortItems(items, descending);
        for (const Item& i : items)
            order.push_back(int(i.row));
    }
    if (descending)
        order.insert(order.end(), empty.begin(), empty.end());
    return order;
}

} // namespace db
