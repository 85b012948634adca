#include "rangeplan.h"

#include "sqltext.h"

namespace db {

namespace {

bool sameText(const QVariant& value, std::string_view bytes)
{
    return value.toString().toUtf8() == QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// The sample's row as a bound; none when a cell would not go to the database as it reads.
std::vector<QVariant> boundAt(const Snapshot& sample, int row)
{
    std::vector<QVariant> bound;
    for (int c = 0; c < sample.columnCount(); ++c) {
        if (sample.isNull(row, c))
            return {};
        if (sample.kind(c) == CellKind::Integer) {
            bound.emplace_back(qint64(sample.integer(row, c)));
            continue;
        }
        bound.emplace_back(sample.string(row, c));
        // A bound goes to the database as UTF-8: one whose bytes would not
        // come back the same could fall out of order.
        if (!sameText(bound.back(), sample.text(row, c)))
            return {};
    }
    return bound;
}

// One range's rows: from bound `from` on (none: from the first row), up to
// bound `to` (none: to the last); or those whose sort column is null.
struct Piece {
    int from = -1;
    int to = -1;
    bool nulls = false;
};

// Writes the statement of each piece of a range.
class StatementWriter {
public:
    StatementWriter(const Driver& driver, const QByteArray& view, std::span<const ColumnSpec> columns,
                    const SortOrder& order, const RangeBounds& bounds)
        : driver(driver), order(order), bounds(bounds),
          head("SELECT " + columnList(columns) + " FROM " + quoted(view) + " WHERE ")
    {
        for (const ColumnSpec& c : order.key)
            items += (items.isEmpty() ? "" : ", ") + driver.orderedBy(c);
    }

    RangeStatement write(const Piece& piece) const
    {
        RangeStatement s;
        QByteArray where;
        if (piece.nulls) {
            where = quoted(order.key.front().name) + " IS NULL";
        } else {
            for (const auto& [bound, op] : {std::pair{piece.from, ">="}, std::pair{piece.to, "<"}})
                if (bound >= 0)
                    where += (where.isEmpty() ? "" : " AND ") + compared(bound, op, s.params);
        }
        s.sql = head + where + " ORDER BY " + items;
        return s;
    }

private:
    // The sort key compared as a row with bound `bound`.
    QByteArray compared(int bound, const char* op, std::vector<BoundParam>& params) const
    {
        QByteArray values;
        for (std::size_t c = 0; c < order.key.size(); ++c) {
            const QVariant& v = bounds[std::size_t(bound)][c];
            const ParamType type = v.typeId() == QMetaType::LongLong ? ParamType::Integer : ParamType::String;
            params.push_back({driver.untypedPlaceholder(int(params.size()) + 1), type, v});
            values += (c ? ", " : "") + params.back().name;
        }
        return "(" + items + ") " + op + " (" + values + ")";
    }

    const Driver& driver;
    const SortOrder& order;
    const RangeBounds& bounds;
    const QByteArray head;
    QByteArray items;
};

} // namespace

RangeBounds boundsFromSample(const Snapshot& sample, int ranges)
{
    RangeBounds bounds;
    int last = -1;
    for (int i = 1; i < ranges; ++i) {
        const int at = int(std::int64_t(i) * sample.rowCount() / ranges);
        if (at <= last || at >= sample.rowCount())
            continue;
        std::vector<QVariant> bound = boundAt(sample, at);
        if (bound.empty())
            continue;
        bounds.push_back(std::move(bound));
        last = at;
    }
    return bounds;
}

RangePlan planRanges(const Driver& driver, const QByteArray& view, std::span<const ColumnSpec> columns,
                     const SortOrder& order, const RangeBounds& bounds)
{
    // Without bounds one range holds the whole view, as the view orders it.
    RangePlan plan;
    if (bounds.empty()) {
        plan.ranges.push_back({{"SELECT " + columnList(columns) + " FROM " + quoted(view), {}}});
        return plan;
    }
    const StatementWriter writer(driver, view, columns, order, bounds);
    // Nulls are looked for in the sort column alone: the row key has none.
    const bool hasNulls = order.key.size() > 1;
    const int count = int(bounds.size()) + 1;
    const int nullsAt = driver.nullsFirst() ? 0 : count - 1;
    plan.ranges.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        std::vector<RangeStatement>& range = plan.ranges[std::size_t(i)];
        const bool nullsHere = hasNulls && i == nullsAt;
        if (nullsHere && driver.nullsFirst())
            range.push_back(writer.write({-1, -1, true}));
        range.push_back(writer.write({i - 1, i < count - 1 ? i : -1, false}));
        if (nullsHere && !driver.nullsFirst())
            range.push_back(writer.write({-1, -1, true}));
    }
    return plan;
}

} // namespace db
