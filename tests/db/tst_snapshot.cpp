// A snapshot reads back exactly what was appended, however its texts are kept.
#include "snapshot.h"

#include <QTest>
#include <functional>
#include <optional>
#include <string>

using Cell = std::optional<std::string>;
using Maker = std::function<Cell(int row)>;
// Lets a table row carry a function. The cell is computed from its row number, so the test makes
// it once to append and again to compare, without keeping a list of 300000 expected texts.
Q_DECLARE_METATYPE(Maker)

class tst_Snapshot : public QObject {
    Q_OBJECT
private slots:
    void readsWhatWasAppended_data();
    void readsWhatWasAppended();
    void countsRowsInItsCounter();
    void partsShareTheirTexts_data();
    void partsShareTheirTexts();
};

namespace {
std::string numbered(const char* prefix, int n)
{
    return std::string(prefix) + std::to_string(n);
}

// Repeats the text, not bytes: "я" taken 100000 times is 200000 bytes of UTF-8.
std::string repeated(const char* text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}
} // namespace

void tst_Snapshot::readsWhatWasAppended_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<Maker>("make");
    // How many distinct texts the column keeps once: 0 when each row keeps its own.
    QTest::addColumn<int>("shared");

    QTest::newRow("all distinct") << 300000 << Maker([](int i) -> Cell { return numbered("А", i); }) << 0;
    QTest::newRow("all distinct, short") << 1000 << Maker([](int i) -> Cell { return numbered("", i); }) << 0;
    QTest::newRow("all equal") << 300000 << Maker([](int) -> Cell { return "Синий"; }) << 1;
    QTest::newRow("few distinct") << 100000 << Maker([](int i) -> Cell { return numbered("Цвет ", i % 20); }) << 20;
    // 1000 texts are more than one byte can number.
    QTest::newRow("two-byte codes") << 100000 << Maker([](int i) -> Cell { return numbered("Марка ", i % 1000); }) << 1000;
    // 100000 texts are more than the 65536 that two bytes can number.
    QTest::newRow("four-byte codes, names cycling")
        << 300000 << Maker([](int i) -> Cell { return numbered("Владелец Иванович ", i % 100000); }) << 100000;
    // One row in ten repeats the same text, which is too little: the column still keeps a text for
    // each row.
    QTest::newRow("mostly distinct") << 300000
                                     << Maker([](int i) -> Cell { return i % 10 ? numbered("Г", i) : "повтор"; }) << 0;
    // Seven texts and one entry for the null make 8.
    QTest::newRow("nulls among repeats")
        << 50000 << Maker([](int i) -> Cell { return i % 3 ? Cell(numbered("к", i % 7)) : std::nullopt; }) << 8;
    // Every fifth row is null, so 240000 texts of their own and the null's entry make 240001.
    // Compare the row with one repeat in ten, which shares nothing.
    QTest::newRow("nulls among distinct")
        << 300000 << Maker([](int i) -> Cell { return i % 5 ? Cell(numbered("н", i)) : std::nullopt; }) << 240001;
    QTest::newRow("all null") << 1000 << Maker([](int) -> Cell { return std::nullopt; }) << 1;
    // x0, x1, x2 and the empty text make 4. The odd rows are empty, and by the i % 4 test below
    // row 1 is appended without a pointer and row 3 with one.
    QTest::newRow("empty texts") << 10000 << Maker([](int i) -> Cell { return i % 2 ? "" : numbered("x", i % 3); })
                                 << 4;
    // Both kinds use the same single entry, so a null cannot be told by its text; the test asks
    // isNull for each row.
    QTest::newRow("empty and null alike in bytes")
        << 1000 << Maker([](int i) -> Cell { return i % 2 ? Cell("") : std::nullopt; }) << 1;
    QTest::newRow("long texts") << 40 << Maker([](int i) -> Cell { return repeated("я", 100000 + i % 4); })
                                << 4;
    // Each text is longer than 65535 bytes, and each has a length of its own.
    QTest::newRow("long distinct texts")
        << 60 << Maker([](int i) -> Cell { return std::string(std::size_t(70000 + i), char('a' + i % 26)); }) << 0;
    // 301 is odd, so the even rows run through all its remainders; with the one text of the odd
    // rows that makes 302.
    QTest::newRow("Cyrillic and beyond")
        << 5000 << Maker([](int i) -> Cell { return i % 2 ? "Ёлка 🚗" : numbered("Жёлтый ", i % 301); }) << 302;
}

// Each row a text cell, then an integer beside it, then a text cell of its own.
void tst_Snapshot::readsWhatWasAppended()
{
    QFETCH(int, rows);
    QFETCH(Maker, make);
    QFETCH(int, shared);

    db::SnapshotBuilder b({db::CellKind::Text, db::CellKind::Integer, db::CellKind::Text});
    for (int i = 0; i < rows; ++i) {
        const Cell c = make(i);
        // A driver may hand an empty text over without a pointer.
        if (c)
            b.appendText(c->empty() && i % 4 == 1 ? nullptr : c->data(), c->size());
        else
            b.appendNull();
        // Nulls at a step of 11 fall on other rows than those of the text column, so a null
        // recorded in the wrong column shows up. The first integers are negative: row 1 holds -4.
        if (i % 11 == 0)
            b.appendNull();
        else
            b.appendInteger(qint64(i) * 3 - 7);
        // A column without repeats beside the tested one, so that both ways of keeping texts can
        // occur in one snapshot.
        const std::string own = numbered("собственный ", i);
        b.appendText(own.data(), own.size());
        b.endRow();
    }
    const db::Snapshot s = b.finish();
    QCOMPARE(s.rowCount(), rows);
    QCOMPARE(s.columnCount(), 3);
    QCOMPARE(s.sharedTexts(0), std::size_t(shared));
    // Reads back after the last append, with each expected cell made again from its row number.
    for (int i = 0; i < rows; ++i) {
        const Cell c = make(i);
        // The text of a null cell reads as empty; only isNull tells the two apart.
        if (s.isNull(i, 0) != !c || s.text(i, 0) != (c ? *c : std::string()))
            QFAIL(qPrintable(QStringLiteral("row %1 of the tested column").arg(i)));
        if (c && s.string(i, 0) != QString::fromStdString(*c))
            QFAIL(qPrintable(QStringLiteral("row %1 as a string").arg(i)));
        const bool intNull = i % 11 == 0;
        if (s.isNull(i, 1) != intNull || (!intNull && s.integer(i, 1) != qint64(i) * 3 - 7))
            QFAIL(qPrintable(QStringLiteral("row %1 of the integers").arg(i)));
        if (s.isNull(i, 2) || s.text(i, 2) != numbered("собственный ", i))
            QFAIL(qPrintable(QStringLiteral("row %1 of the row's own texts").arg(i)));
    }
}

// The builder gets a pointer to the counter, which is declared first and so outlives it. After
// 10000 closed rows it has to hold 10000.
void tst_Snapshot::countsRowsInItsCounter()
{
    std::atomic<std::int64_t> counted = 0;
    db::SnapshotBuilder b({db::CellKind::Integer}, &counted);
    for (int i = 0; i < 10000; ++i) {
        b.appendInteger(i);
        b.endRow();
    }
    const db::Snapshot s = b.finish();
    QCOMPARE(counted.load(), std::int64_t(10000));
}

void tst_Snapshot::partsShareTheirTexts_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<Maker>("make");
    QTest::addColumn<bool>("shared");   // the parts keep one list of texts
    // A part has 75000 rows and the names repeat after 30000, so each part holds all of them.
    QTest::newRow("names in every part")
        << 300000 << Maker([](int i) -> Cell { return numbered("Владелец Иванович ", i % 30000); }) << true;
    QTest::newRow("nulls and empty texts among the names")
        << 200000 << Maker([](int i) -> Cell {
               return i % 3 == 0 ? Cell() : i % 3 == 1 ? Cell("") : Cell(numbered("Петров Пётр ", i % 20000));
           })
        << true;
    QTest::newRow("a few texts") << 100000 << Maker([](int i) -> Cell { return numbered("Цвет ", i % 20); }) << true;
    // Each part codes its own 200 long texts in one byte; the list of all of
    // them, overlapping from part to part, needs two from the 257th text on.
    QTest::newRow("257 texts across the parts") << 120000 << Maker([](int i) -> Cell {
        // Parts have 30000 rows and begin 19 texts apart: the first uses numbers 0 to 199, the
        // last 57 to 256, which makes 257 in all.
        return numbered(repeated("м", 300).c_str(), i / 30000 * 19 + i % 200);
    }) << true;
    QTest::newRow("512 texts across the parts") << 40000 << Maker([](int i) -> Cell {
        // Here parts have 10000 rows and begin 104 apart, so the last one uses 312 to 511.
        return numbered(repeated("м", 300).c_str(), i / 10000 * 104 + i % 200);
    }) << true;
    QTest::newRow("each its own, nothing to share")
        << 100000 << Maker([](int i) -> Cell { return numbered("Ключ ", i); }) << false;
}

// Four parts read side by side, as a ranged read gives them: after sharing
// their texts each cell reads as before, and the texts are held once.
void tst_Snapshot::partsShareTheirTexts()
{
    QFETCH(int, rows);
    QFETCH(Maker, make);
    QFETCH(bool, shared);
    constexpr int partCount = 4;
    std::vector<db::Snapshot> parts;
    for (int p = 0; p < partCount; ++p) {
        db::SnapshotBuilder b({db::CellKind::Integer, db::CellKind::Text});
        for (int i = p * rows / partCount; i < (p + 1) * rows / partCount; ++i) {
            // The row number is stored beside the text, so a cell read from a part can be traced
            // to the row it was made from.
            b.appendInteger(i);
            const Cell c = make(i);
            if (c)
                b.appendText(c->data(), c->size());
            else
                b.appendNull();
            b.endRow();
        }
        parts.push_back(b.finish());
    }
    // Sizes are added up before and after, because sharing changes the parts in place.
    std::size_t before = 0, after = 0;
    for (const db::Snapshot& s : parts)
        before += s.bytes();
    db::Snapshot::shareTexts(parts);
    for (const db::Snapshot& s : parts)
        after += s.bytes();
    // Checked both ways: shared texts have to take fewer bytes, and where nothing repeats the
    // total must not shrink.
    QCOMPARE(after < before, shared);
    QCOMPARE(parts.back().sharesTexts(parts.front(), 1), shared);
    for (const db::Snapshot& s : parts) {
        for (int r = 0; r < s.rowCount(); ++r) {
            const int i = int(s.integer(r, 0));
            const Cell c = make(i);
            if (s.isNull(r, 1) != !c || s.text(r, 1) != (c ? *c : std::string()))
                QFAIL(qPrintable(QStringLiteral("row %1").arg(i)));
        }
        // A shared list counts the texts of all parts, so each part reports the same number, even
        // if its own rows use only some of them.
        if (shared)
            QCOMPARE(s.sharedTexts(1), parts.front().sharedTexts(1));
    }
}

QTEST_APPLESS_MAIN(tst_Snapshot)
#include "tst_snapshot.moc"
