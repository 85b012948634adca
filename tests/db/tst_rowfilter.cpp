// Filters of a grid's rows: texts held (case ignored, ё as е), numbers and
// dates by value, comparison and range, the null and empty cells, input that
// cannot be read; on a column read whole, on one whose texts repeat (tested
// once per text, in parts that share them) and in a given order.
#include "rowfilter.h"
#include "rowset.h"
#include "snapshot.h"

#include <QTest>
#include <algorithm>

namespace {

// Stands for a null cell in the lists below. A null QString could not do that, since it compares
// equal to an empty one, and the empty text has to stay a cell of its own kind.
const QString null = QStringLiteral("<null>");

// Builds a one-column snapshot. Number cells are stored as integers, while dates stay texts just
// like Text cells, so a date filter has to read them out of the text.
db::Snapshot part(db::SortAs as, const QStringList& cells)
{
    const db::CellKind kind = as == db::SortAs::Number ? db::CellKind::Integer : db::CellKind::Text;
    db::SnapshotBuilder b({kind});
    for (const QString& c : cells) {
        if (c == null) {
            b.appendNull();
        } else if (kind == db::CellKind::Integer) {
            // toLongLong gives 0 for what it cannot read, so a Number list may hold only whole
            // numbers and the null marker; a slip would quietly become a row that passes "=0".
            b.appendInteger(c.toLongLong());
        } else {
            // Kept in a variable because the pointer handed on points into it. The size is in
            // bytes, not letters: "ёлка" is 8.
            const QByteArray utf8 = c.toUtf8();
            b.appendText(utf8.constData(), std::size_t(utf8.size()));
        }
        b.endRow();
    }
    return b.finish();
}

// The cells repeated `times` over, read in `count` parts sharing their texts.
db::RowSet rowsOf(db::SortAs as, const QStringList& cells, int times, int count)
{
    // Cell c of repetition k lands in row k * cells.size() + c; the tests work out their expected
    // rows from this.
    QStringList all;
    for (int k = 0; k < times; ++k)
        all += cells;
    std::vector<db::Snapshot> parts;
    // Neighbouring parts use the same formula for the bound between them, so no row is lost or
    // read twice when the division leaves a rest. 160000 cells in 3 parts start at 0, 53333 and
    // 106666, and the last part takes 53334.
    for (int p = 0; p < count; ++p)
        parts.push_back(part(as, all.mid(p * all.size() / count, (p + 1) * all.size() / count - p * all.size() / count)));
    db::Snapshot::shareTexts(parts);
    return db::RowSet(std::move(parts));
}

// The tables name rows by their place in these lists, so a cell put in the middle shifts the
// expected rows after it. The lists also have to stay below the null marker, which is built before
// them in file order.
const QStringList names{"Чёрный", "черный", "ЗЕЛЁНЫЙ", "", null, "Оранжевый", "BMW Black", "ёлка"};
const QStringList years{"2015", "1999", null, "2008", "-5", "2018", "0"};
// "20x5" tells the two ways of filtering a text apart: it holds "20", but it has no value to
// compare.
const QStringList yearTexts{"2015", "1999", "", "2008", "20x5", "2018", null};
const QStringList days{"2024-01-01", "2024-01-31 10:30:00", "2023-12-31", null, "2024-02-01", "2020-01-01", ""};

} // namespace

// Lets a test table carry these types in its columns; it has to stand outside any namespace.
Q_DECLARE_METATYPE(db::SortAs)
Q_DECLARE_METATYPE(std::vector<int>)

class tst_RowFilter : public QObject {
    Q_OBJECT
private slots:
    void typed_data();
    void typed();
    void equalTo_data();
    void equalTo();
    void filtersAddUpInTheOrderGiven();
};

// Each row gives the kind of column, its cells, the typed text, whether that text can be read, and
// the rows of one copy of the cells that pass.
void tst_RowFilter::typed_data()
{
    QTest::addColumn<db::SortAs>("as");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<std::vector<int>>("passing");   // filtered by hand

    using db::SortAs;
    QTest::newRow("text: е finds ё, case ignored") << SortAs::Text << names << "черн" << true << std::vector{0, 1};
    QTest::newRow("text: ё typed finds е") << SortAs::Text << names << "ЧЁРН" << true << std::vector{0, 1};
    QTest::newRow("text: capitals of ё") << SortAs::Text << names << "зелен" << true << std::vector{2};
    QTest::newRow("text: Latin case") << SortAs::Text << names << "black" << true << std::vector{6};
    QTest::newRow("text: inside a word") << SortAs::Text << names << "анж" << true << std::vector{5};
    QTest::newRow("text: at the start") << SortAs::Text << names << "елк" << true << std::vector{7};
    // Row 6 begins with BMW and has no blank before it, so the search fails unless the typed
    // blanks are dropped.
    QTest::newRow("text: blanks around kept out") << SortAs::Text << names << "  bmw " << true << std::vector{6};
    // Readable with no row passing differs from unreadable: here a filter exists and lets nothing
    // through.
    QTest::newRow("text: nothing holds it") << SortAs::Text << names << "синий" << true << std::vector<int>{};
    QTest::newRow("number: value") << SortAs::Number << years << "2015" << true << std::vector{0};
    QTest::newRow("number: above") << SortAs::Number << years << ">2008" << true << std::vector{0, 5};
    QTest::newRow("number: at least") << SortAs::Number << years << ">=2008" << true << std::vector{0, 3, 5};
    // The null in row 2 is not taken for a small number; only -5 passes.
    QTest::newRow("number: below, negative") << SortAs::Number << years << "<0" << true << std::vector{4};
    QTest::newRow("number: at most") << SortAs::Number << years << "<= 1999" << true << std::vector{1, 4, 6};
    QTest::newRow("number: equal sign") << SortAs::Number << years << "=0" << true << std::vector{6};
    QTest::newRow("number: range") << SortAs::Number << years << "2008..2018" << true << std::vector{0, 3, 5};
    // The minus belongs to the number, and both ends of the range count: -5 and 0 pass.
    QTest::newRow("number: range from a negative") << SortAs::Number << years << "-5..0" << true
                                                   << std::vector{4, 6};
    QTest::newRow("number: open range") << SortAs::Number << years << "2009.." << true << std::vector{0, 5};
    // The ends are not swapped: no value is at least 2018 and at most 2008.
    QTest::newRow("number: reversed range") << SortAs::Number << years << "2018..2008" << true
                                            << std::vector<int>{};
    QTest::newRow("number: a word") << SortAs::Number << years << "год" << false << std::vector<int>{};
    QTest::newRow("number: a sign alone") << SortAs::Number << years << ">" << false << std::vector<int>{};
    QTest::newRow("number: dots alone") << SortAs::Number << years << ".." << false << std::vector<int>{};
    QTest::newRow("number: half a range") << SortAs::Number << years << "2000..x" << false << std::vector<int>{};
    // Without a sign or dots a text column is searched for the text, so "20x5" passes. The sign
    // and the range in the next rows compare by value and leave it out.
    QTest::newRow("years as text: contains") << SortAs::Text << yearTexts << "20" << true << std::vector{0, 3, 4, 5};
    QTest::newRow("years as text: above") << SortAs::Text << yearTexts << ">2008" << true << std::vector{0, 5};
    QTest::newRow("years as text: range") << SortAs::Text << yearTexts << "1999..2015" << true
                                          << std::vector{0, 1, 3};
    QTest::newRow("date: a day, its time of day too") << SortAs::Date << days << "31.01.2024" << true
                                                      << std::vector{1};
    QTest::newRow("date: short day and month") << SortAs::Date << days << "1.1.2024" << true << std::vector{0};
    // The typed day counts as a whole: 10:30 on 31 January is not after it, so only 1 February
    // passes.
    QTest::newRow("date: after") << SortAs::Date << days << ">31.01.2024" << true << std::vector{4};
    QTest::newRow("date: from") << SortAs::Date << days << ">=31.01.2024" << true << std::vector{1, 4};
    // Null and empty cells are not early dates; rows 3 and 6 stay out.
    QTest::newRow("date: before") << SortAs::Date << days << "<01.01.2024" << true << std::vector{2, 5};
    QTest::newRow("date: until") << SortAs::Date << days << "<=01.01.2020" << true << std::vector{5};
    QTest::newRow("date: a month") << SortAs::Date << days << "01.01.2024..31.01.2024" << true
                                   << std::vector{0, 1};
    // A day the calendar lacks is refused, not carried over into March.
    QTest::newRow("date: no such day") << SortAs::Date << days << "31.02.2024" << false << std::vector<int>{};
    QTest::newRow("date: a year alone") << SortAs::Date << days << "2024" << false << std::vector<int>{};
    QTest::newRow("date: half a range") << SortAs::Date << days << "01.01.2024..завтра" << false
                                        << std::vector<int>{};
}

// Reads the typed text into a filter, then runs it over one copy of the cells and over 20000
// copies in three parts. Unreadable input ends the test once the missing filter is confirmed.
void tst_RowFilter::typed()
{
    QFETCH(db::SortAs, as);
    QFETCH(QStringList, cells);
    QFETCH(QString, input);
    QFETCH(bool, readable);
    QFETCH(std::vector<int>, passing);

    const std::optional<db::CellFilter> filter = db::CellFilter::typed(input, 0, as);
    QCOMPARE(filter.has_value(), readable);
    if (!filter)
        return;
    // Few rows read whole; many, whose texts repeat, in parts.
    for (const auto& [times, parts] : {std::pair{1, 1}, std::pair{20000, 3}}) {
        const db::RowSet rows = rowsOf(as, cells, times, parts);
        // The passing rows of one copy, moved on by the rows before it: with 8 cells and rows 0
        // and 1 passing, copy 2 gives 16 and 17.
        std::vector<int> expected;
        for (int k = 0; k < times; ++k)
            for (const int p : passing)
                expected.push_back(k * int(cells.size()) + p);
        const db::CellFilter filters[] = {*filter};
        QCOMPARE(db::filteredRows(rows, filters, {}), expected);
    }
}

// Here `row` names the cell whose value becomes the filter.
void tst_RowFilter::equalTo_data()
{
    QTest::addColumn<db::SortAs>("as");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<int>("row");
    QTest::addColumn<std::vector<int>>("passing");

    using db::SortAs;
    const QStringList texts{"Лада", "лада", "BMW", null, "", "Лада"};
    QTest::newRow("text: exactly, case counts") << SortAs::Text << texts << 0 << std::vector{0, 5};
    QTest::newRow("text: the empty one is the null one") << SortAs::Text << texts << 4 << std::vector{3, 4};
    QTest::newRow("text: the null one is the empty one") << SortAs::Text << texts << 3 << std::vector{3, 4};
    QTest::newRow("number") << SortAs::Number << years << 3 << std::vector{3};
    // A null number finds the null alone, not the 0 in row 6.
    QTest::newRow("number: null") << SortAs::Number << years << 2 << std::vector{2};
    QTest::newRow("date with its time") << SortAs::Date << days << 1 << std::vector{1};
}

// The chosen cell lies in the first copy, and so in the first of the four parts, while its equals
// have to be found in all of them.
void tst_RowFilter::equalTo()
{
    QFETCH(db::SortAs, as);
    QFETCH(QStringList, cells);
    QFETCH(int, row);
    QFETCH(std::vector<int>, passing);
    for (const auto& [times, parts] : {std::pair{1, 1}, std::pair{20000, 4}}) {
        const db::RowSet rows = rowsOf(as, cells, times, parts);
        std::vector<int> expected;
        for (int k = 0; k < times; ++k)
            for (const int p : passing)
                expected.push_back(k * int(cells.size()) + p);
        // Made anew for each set of rows, because the value is read from a cell of that set.
        const db::CellFilter filters[] = {db::CellFilter::equalTo(rows, row, 0, as)};
        QCOMPARE(db::filteredRows(rows, filters, {}), expected);
    }
}

void tst_RowFilter::filtersAddUpInTheOrderGiven()
{
    // Two columns: a make and a year; three filters on them at once.
    db::SnapshotBuilder b({db::CellKind::Text, db::CellKind::Integer});
    const int count = 100000;
    for (int r = 0; r < count; ++r) {
        // Two makes with seven endings give 14 distinct texts over 100000 rows.
        const QByteArray make = QByteArray(r % 3 == 0 ? "Лада" : "BMW") + QByteArray::number(r % 7);
        b.appendText(make.constData(), std::size_t(make.size()));
        b.appendInteger(1990 + r % 30);
        b.endRow();
    }
    const db::RowSet rows(b.finish());
    std::vector<int> order(count);
    // Row 99999 comes first and row 0 last, so a result in plain row order would fail.
    for (int r = 0; r < count; ++r)
        order[std::size_t(r)] = count - 1 - r;
    const db::CellFilter filters[] = {*db::CellFilter::typed("лада", 0, db::SortAs::Text),
                                      *db::CellFilter::typed("2000..2010", 1, db::SortAs::Number)};
    std::vector<int> expected;
    // Walks the given order, so the expected rows keep it. Row 42 passes: it divides by 3 and its
    // year is 1990 + 12 = 2002.
    for (const int r : order)
        if (r % 3 == 0 && 1990 + r % 30 >= 2000 && 1990 + r % 30 <= 2010)
            expected.push_back(r);
    QCOMPARE(db::filteredRows(rows, filters, order), expected);
    // With the make filter alone and no order given, every third row from 0 to 99999 passes:
    // 33334, hence the rounding up.
    QCOMPARE(db::filteredRows(rows, std::span(filters, 1), {}).size(), std::size_t((count + 2) / 3));
}

QTEST_APPLESS_MAIN(tst_RowFilter)
#include "tst_rowfilter.moc"
