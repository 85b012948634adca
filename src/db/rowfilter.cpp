/*
 * Turns a clicked cell or a clerk's typed text into a condition on one column, and finds the
 * records that meet all such conditions. CellFilter reduces its input to a test with ready bounds
 * or text, so that testing a cell parses no input again. filteredRows first settles the answers
 * for texts that rows share, then marks passing records in a bitmap, and last lists them in the
 * order asked for. Its threads share these results without locks, because each one writes only to
 * its own words, counter or stretch of the list.
 */
#include "rowfilter.h"

#include "dateformat.h"
#include "inthreads.h"
#include "rowset.h"
#include "snapshot.h"

#include <QDate>
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <thread>

namespace db {

namespace {

std::atomic<int> filterThreads{8};

// Qualified with db::, since the name declared here hides the shared function.
int threadsFor(std::size_t rows) { return db::threadsFor(rows, filterThreads.load()); }

// Nothing unless the whole text is one decimal number that fits 64 bits.
std::optional<std::int64_t> readNumber(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(v) : std::nullopt;
}

// A day as the grids write it, as the ISO text the rows keep.
std::optional<std::string> readDay(const QString& text)
{
    const QString t = text.trimmed();
    // The first format that gives a valid day wins. The second also takes days and months without
    // a leading zero: 5.3.2024 becomes 2024-03-05.
    for (const QString& format : {shortDateFormat(), QStringLiteral("d.M.yyyy")}) {
        const QDate d = QDate::fromString(t, format);
        if (d.isValid())
            return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    }
    return std::nullopt;
}

// A cell's day against a day (yyyy-MM-dd): -1, 0 or 1.
int compareDay(std::string_view cell, std::string_view day)
{
    // ISO days of equal length sort as their bytes do. Only the first ten are compared, so
    // 2024-03-05 10:30:00 equals the day 2024-03-05.
    if (cell.size() >= 10 && cell[4] == '-' && (cell.size() == 10 || cell[10] == ' ')) {
        const int c = std::memcmp(cell.data(), day.data(), 10);
        return c < 0 ? -1 : c > 0;
    }
    return compareIsoDates(cell, day);   // years past 9999, before our era, infinite
}

// The comparisons a typed bound may begin with, longest first.
struct Comparison {
    // `below` and `above` say on which sides of the typed value cells may lie, and `strict` that
    // the value itself is out. With both sides set, as for "=", the value becomes both bounds.
    const char* sign;
    bool below, above, strict;
};
// Were ">" tried before ">=", the input ">=5" would leave "=5", which is no number.
const Comparison comparisons[] = {
    {">=", false, true, false}, {"<=", true, false, false}, {">", false, true, true},
    {"<", true, false, true},   {"=", true, true, false},
};

} // namespace

void setFilterThreads(int threads)
{
    filterThreads = std::max(1, threads);
}

// A date is matched by its whole stored text, so the same day at another time does not match.
CellFilter CellFilter::equalTo(const RowSet& rows, int row, int column, SortAs as)
{
    const bool null = rows.isNull(row, column);
    if (as == SortAs::Number) {
        // For numbers, Equals is used only to find null cells; a value is a range whose two ends
        // are the same.
        CellFilter f(column, as, null ? Test::Equals : Test::Within);
        f.nullValue = null;
        if (!null)
            f.low = f.high = rows.integer(row, column);
        return f;
    }
    CellFilter f(column, as, Test::Equals);
    const std::string_view text = null ? std::string_view() : rows.text(row, column);
    f.nullValue = text.empty();
    f.value = std::string(text);
    return f;
}

std::optional<CellFilter> CellFilter::typed(const QString& input, int column, SortAs as)
{
    const QString t = input.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const bool bounded = t.contains(QLatin1String(".."))
        || std::any_of(std::begin(comparisons), std::end(comparisons),
                       [&t](const Comparison& c) { return t.startsWith(QLatin1String(c.sign)); });
    if (as == SortAs::Text) {
        // A comparison of numbers also reads a text column's cells as the
        // numbers they write (a year kept as text); anything else is a text to find.
        if (bounded)
            if (std::optional<CellFilter> numbers = typed(input, column, SortAs::Number)) {
                // Marked as text again so that numeric() is false and filteredRows hands over the
                // cell's text, which passesText then reads as a number. When the bounds are not
                // numbers, as in ">abc", the whole input is searched for as text instead.
                numbers->as = SortAs::Text;
                return numbers;
            }
        CellFilter f(column, as, Test::Contains);
        f.finder.emplace(t);
        return f;
    }
    // Bounds: "a..b" (either end may be left open), or a comparison, or a value.
    QString lowText, highText;
    bool lowStrict = false, highStrict = false;
    // "10..20" gives 10 and 20, and "..20" leaves the lower side open. Two dots alone bound
    // nothing and are refused.
    if (const qsizetype dots = t.indexOf(QLatin1String("..")); dots >= 0) {
        lowText = t.left(dots).trimmed();
        highText = t.mid(dots + 2).trimmed();
        if (lowText.isEmpty() && highText.isEmpty())
            return std::nullopt;
    } else {
        QString rest = t;
        // Without a sign these defaults stand, so a plain 5 becomes the range from 5 to 5.
        bool below = true, above = true, strict = false;
        for (const Comparison& c : comparisons)
            if (t.startsWith(QLatin1String(c.sign))) {
                rest = t.mid(qsizetype(std::strlen(c.sign))).trimmed();
                below = c.below, above = c.above, strict = c.strict;
                break;
            }
        if (rest.isEmpty())
            return std::nullopt;
        if (above)
            lowText = rest, lowStrict = strict;
        if (below)
            highText = rest, highStrict = strict;
    }
    CellFilter f(column, as, Test::Within);
    if (as == SortAs::Number) {
        // An open side takes the furthest value of the type, so the test always compares both
        // ends.
        const std::optional<std::int64_t> low = lowText.isEmpty() ? std::optional<std::int64_t>(INT64_MIN)
                                                                  : readNumber(lowText);
        const std::optional<std::int64_t> high = highText.isEmpty() ? std::optional<std::int64_t>(INT64_MAX)
                                                                    : readNumber(highText);
        if (!low || !high)
            return std::nullopt;
        // Numbers keep inclusive bounds only, so ">5" is stored as 6 and up. A range written
        // backwards, such as 20..10, is accepted and matches no cell.
        f.low = *low, f.high = *high;
        // Past the ends of the numbers nothing is left.
        if (lowStrict && f.low++ == INT64_MAX)
            f.low = INT64_MAX, f.high = INT64_MIN;
        if (highStrict && f.high-- == INT64_MIN)
            f.low = INT64_MAX, f.high = INT64_MIN;
        return f;
    }
    std::optional<std::string> from = lowText.isEmpty() ? std::optional<std::string>("") : readDay(lowText);
    std::optional<std::string> to = highText.isEmpty() ? std::optional<std::string>("") : readDay(highText);
    if (!from || !to)
        return std::nullopt;
    f.from = std::move(*from), f.to = std::move(*to);
    // Days are not shifted as numbers are: ">05.03.2024" keeps that day as its bound, and the flag
    // makes passesText drop every cell of the day, whatever its time.
    f.fromStrict = lowStrict, f.toStrict = highStrict;
    return f;
}

bool CellFilter::passesText(std::string_view text, bool null) const
{
    switch (test) {
    case Test::Contains: return !null && finder->contains(text);
    // A filter made from a null or empty cell takes both kinds; any other needs exactly the same
    // text.
    case Test::Equals: return nullValue ? null || text.empty() : !null && text == value;
    case Test::Within:
        if (null || text.empty())
            return false;
        if (as == SortAs::Text) {
            std::int64_t v = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
            // The whole cell must be a number: "1999" is compared, while "1999 a" or a number too
            // large for 64 bits fails.
            return error == std::errc() && end == text.data() + text.size() && v >= low && v <= high;
        }
        if (!from.empty()) {
            const int c = compareDay(text, from);
            if (c < 0 || (c == 0 && fromStrict))
                return false;
        }
        if (!to.empty()) {
            const int c = compareDay(text, to);
            if (c > 0 || (c == 0 && toStrict))
                return false;
        }
        return true;
    }
    return false;
}

bool CellFilter::passesNumber(std::int64_t v, bool null) const
{
    if (test == Test::Equals)
        return null;
    return !null && v >= low && v <= high;
}

// Every record in `order` must be below the row count, since it indexes the bitmap directly. A
// record listed twice is also returned twice.
std::vector<int> filteredRows(const RowSet& rows, std::span<const CellFilter> filters, std::span<const int> order)
{
    const int count = rows.rowCount();
    const auto& parts = rows.parts();
    const auto& runs = rows.runs();

    // A text column's distinct texts, tested once per list of them: each part
    // points to its table, shared by the parts that share the list.
    struct Plan {
        const CellFilter* filter;
        bool nullPasses;
        std::vector<const char*> table;   // by part; null: test each row
    };
    std::vector<std::vector<char>> tables;
    tables.reserve(filters.size() * parts.size());
    std::vector<Plan> plans;
    for (const CellFilter& f : filters) {
        // The answer for a null cell is the same in all rows, so it is worked out once here.
        Plan plan{&f, f.numeric() ? f.passesNumber(0, true) : f.passesText({}, true),
                  std::vector<const char*>(parts.size(), nullptr)};
        if (!f.numeric())
            for (std::size_t p = 0; p < parts.size(); ++p) {
                const Snapshot& part = *parts[p];
                // With no shared list, or no rows, the part's entry stays null and its cells, if
                // any, are tested one by one.
                const std::size_t entries = part.rowCount() ? part.sharedTexts(f.column()) : 0;
                if (entries == 0)
                    continue;
                // An earlier part with the same list already has its answers, so the pointer is
                // taken over.
                for (std::size_t q = 0; q < p && !plan.table[p]; ++q)
                    if (plan.table[q] && part.sharesTexts(*parts[q], f.column()))
                        plan.table[p] = plan.table[q];
                if (plan.table[p])
                    continue;
                std::vector<char>& table = tables.emplace_back(entries);
                // Entries are tested as non-null texts; a null row never looks at the table but
                // takes `nullPasses`.
                for (std::size_t e = 0; e < entries; ++e)
                    table[e] = f.passesText(part.sharedText(f.column(), e), false);
                plan.table[p] = table.data();
            }
        plans.push_back(std::move(plan));
    }

    // A bit per record, set when it passes, each thread on whole words of its own.
    const std::size_t words = (std::size_t(count) + 63) / 64;
    std::vector<std::uint64_t> passed(words, 0);
    const int threads = threadsFor(std::size_t(count));
    inThreads(threads, [&](int t) {
        // Shares are cut in words and then turned into records, because two threads setting bits
        // in one word could lose some. With 1000 records and 3 threads, the 16 words split at 5
        // and 10, giving records 0 to 319, 320 to 639 and 640 to 999.
        const int begin = int(std::min<std::size_t>(std::size_t(count), words * std::size_t(t) / std::size_t(threads) * 64));
        const int end = int(std::min<std::size_t>(std::size_t(count), words * std::size_t(t + 1) / std::size_t(threads) * 64));
        if (begin >= end)
            return;
        // The last run that starts at or before `begin`. This relies on the runs being sorted by
        // start, the first one at 0.
        auto run = std::upper_bound(runs.begin(), runs.end(), begin,
                                    [](int r, const RowSet::Run& x) { return r < x.start; }) - 1;
        for (int r = begin; r < end; ++run) {
            // A run ends where the next begins, or at the last record, and is cut short at this
            // thread's own end.
            const int runEnd = std::min(end, run + 1 != runs.end() ? (run + 1)->start : count);
            const std::size_t p = std::size_t(run->part);
            const Snapshot& part = *parts[p];
            for (; r < runEnd; ++r) {
                // Turns a record number into a row of the part: the tenth record of a run is the
                // tenth row from `first`.
                const int row = run->first + (r - run->start);
                bool pass = true;
                // All filters must pass, so the first failure ends the row; with no filters every
                // row passes.
                for (const Plan& plan : plans) {
                    const int column = plan.filter->column();
                    const bool null = part.isNull(row, column);
                    if (plan.filter->numeric())
                        pass = plan.filter->passesNumber(part.integer(row, column), null);
                    else if (const char* table = plan.table[p])
                        pass = null ? plan.nullPasses : table[part.sharedEntry(row, column)];
                    else
                        pass = plan.filter->passesText(part.text(row, column), null);
                    if (!pass)
                        break;
                }
                if (pass)
                    passed[std::size_t(r) >> 6] |= std::uint64_t(1) << (r & 63);
            }
        }
    });

    // The records that passed, in the order given: counted, then written
    // where each thread's share begins, into a list of the exact size.
    const std::size_t places = order.empty() ? words : order.size();
    // Record 70 is bit 6 of word 1.
    auto isPassed = [&](int record) { return passed[std::size_t(record) >> 6] >> (record & 63) & 1; };
    std::vector<std::size_t> counted(std::size_t(threads) + 1, 0);
    // Counting and writing must cut the work alike, or a thread would write past the room counted
    // for it.
    auto share = [&](int t) {
        return std::pair(places * std::size_t(t) / std::size_t(threads), places * std::size_t(t + 1) / std::size_t(threads));
    };
    inThreads(threads, [&](int t) {
        const auto [b, e] = share(t);
        std::size_t n = 0;
        if (order.empty())
            for (std::size_t w = b; w < e; ++w)
                n += std::size_t(std::popcount(passed[w]));
        else
            for (std::size_t i = b; i < e; ++i)
                n += isPassed(order[i]);
        // Stored one place up, so that the running sum leaves in counted[t] where thread t starts.
        // Counts of 3, 0 and 5 become 0, 3, 3, 8, and the last is the total.
        counted[std::size_t(t) + 1] = n;
    });
    for (int t = 0; t < threads; ++t)
        counted[std::size_t(t) + 1] += counted[std::size_t(t)];
    std::vector<int> shown(counted.back());
    inThreads(threads, [&](int t) {
        const auto [b, e] = share(t);
        int* out = shown.data() + counted[std::size_t(t)];
        if (order.empty()) {
            // Each step takes the lowest set bit and clears it, so records come out ascending and
            // words without a match cost one test.
            for (std::size_t w = b; w < e; ++w)
                for (std::uint64_t bits = passed[w]; bits; bits &= bits - 1)
                    *out++ = int(w * 64 + std::size_t(std::countr_zero(bits)));
        } else {
            for (std::size_t i = b; i < e; ++i)
                if (isPassed(order[i]))
                    *out++ = order[i];
        }
    });
    return shown;
}

} // namespace db
