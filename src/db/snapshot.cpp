#include "snapshot.h"

#include "dberror.h"

#include <limits>

namespace db {

bool Snapshot::isNull(int row, int column) const
{
    const Column& c = columns[column];
    return c.anyNull && c.nulls[std::size_t(row)];
}

std::string_view Snapshot::text(int row, int column) const
{
    const Column& c = columns[column];
    const std::uint32_t begin = row == 0 ? 0 : c.ends[row - 1];
    return std::string_view(c.arena.data() + begin, c.ends[row] - begin);
}

QString Snapshot::string(int row, int column) const
{
    const Column& c = columns[column];
    if (c.kind == CellKind::Integer)
        return isNull(row, column) ? QString() : QString::number(c.ints[row]);
    const std::string_view t = text(row, column);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

std::size_t Snapshot::bytes() const
{
    std::size_t total = sizeof(*this);
    for (const Column& c : columns)
        total += c.arena.capacity() + c.ends.capacity() * sizeof(std::uint32_t)
            + c.ints.capacity() * sizeof(std::int64_t) + c.nulls.capacity() / 8;
    return total;
}

SnapshotBuilder::SnapshotBuilder(const std::vector<CellKind>& kinds)
{
    snap.columns.resize(kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        snap.columns[i].kind = kinds[i];
}

void SnapshotBuilder::markNull(Snapshot::Column& c, bool isNull)
{
    if (isNull && !c.anyNull) {
        c.nulls.assign(std::size_t(snap.rows), false);
        c.anyNull = true;
    }
    if (c.anyNull)
        c.nulls.push_back(isNull);
}

void SnapshotBuilder::appendText(const char* data, std::size_t size)
{
    Snapshot::Column& c = snap.columns[current++];
    if (c.arena.size() + size > std::numeric_limits<std::uint32_t>::max())
        throw DbError(QStringLiteral("Слишком много данных в одном столбце"));
    c.arena.append(data, size);
    c.ends.push_back(std::uint32_t(c.arena.size()));
    markNull(c, false);
}

void SnapshotBuilder::appendInteger(std::int64_t value)
{
    Snapshot::Column& c = snap.columns[current++];
    c.ints.push_back(value);
    markNull(c, false);
}

void SnapshotBuilder::appendNull()
{
    Snapshot::Column& c = snap.columns[current++];
    if (c.kind == CellKind::Integer)
        c.ints.push_back(0);
    else
        c.ends.push_back(std::uint32_t(c.arena.size()));
    markNull(c, true);
}

void SnapshotBuilder::endRow()
{
    current = 0;
    ++snap.rows;
}

Snapshot SnapshotBuilder::finish()
{
    for (Snapshot::Column& c : snap.columns) {
        c.arena.shrink_to_fit();
        c.ends.shrink_to_fit();
        c.ints.shrink_to_fit();
    }
    current = 0;
    return std::move(snap);
}

} // namespace db
