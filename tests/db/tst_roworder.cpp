// The order a column's title click puts rows in: letters as a Russian reader
// orders them, numbers in texts as numbers, dates as dates, empty cells at
// the start going up and at the end going down, equal cells in their own order.
#include "roworder.h"
#include "rowset.h"
#include "snapshot.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

namespace {

// Marks a null cell in the lists. It has to differ from "", because the tests place null and empty
// cells side by side.
const QString null = QStringLiteral("<null>");

// One column of cells: integers for Number, texts for Text and Date, so the order of dates has to
// come from reading their texts.
db::Snapshot part(db::SortAs as, const QStringList& cells)
{
    const db::CellKind kind = as == db::SortAs::Number ? db::CellKind::Integer : db::CellKind::Text;
    db::SnapshotBuilder b({kind});
    for (const QString& c : cells) {
        if (c == null) {
            b.appendNull();
        } else if (kind == db::CellKind::Integer) {
            b.appendInteger(c.toLongLong());
        } else {
            const QByteArray utf8 = c.toUtf8();
            b.appendText(utf8.constData(), std::size_t(utf8.size()));
        }
        b.endRow();
    }
    return b.finish();
}

db::RowSet column(db::SortAs as, const QStringList& cells)
{
    return db::RowSet(part(as, cells));
}

// The cells read in `count` parts side by side, as a large view's ranges
// are, their distinct texts kept once for all of them.
db::RowSet columnInParts(db::SortAs as, const QStringList& cells, int count)
{
    std::vector<db::Snapshot> parts;
    // Each part ends where the next begins, also when the count does not divide evenly: 10 cells
    // in 4 parts start at 0, 2, 5 and 7.
    for (int p = 0; p < count; ++p)
        parts.push_back(part(as, cells.mid(p * cells.size() / count, (p + 1) * cells.size() / count - p * cells.size() / count)));
    db::Snapshot::shareTexts(parts);
    return db::RowSet(std::move(parts));
}

} // namespace

Q_DECLARE_METATYPE(db::SortAs)

class tst_RowOrder : public QObject {
    Q_OBJECT
private slots:
    // The expected list names, for each place from the top, the row of `cells` shown there.
    void order_data()
    {
        QTest::addColumn<db::SortAs>("as");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QList<int>>("rows");   // the row shown at each place

        using S = db::SortAs;
        const QStringList names{"Жуков", "Ёлкин", "Елисеев", "Дубов", "Ершов", "Яковлев", "Абрамов"};
        QTest::newRow("alphabet, ё beside е") << S::Text << names << false << QList<int>{6, 3, 2, 1, 4, 0, 5};
        QTest::newRow("alphabet going down") << S::Text << names << true << QList<int>{5, 0, 4, 1, 2, 3, 6};
        QTest::newRow("case does not count") << S::Text << QStringList{"бв", "АБ", "Аа", "ба", "БВА"} << false
                                             << QList<int>{2, 1, 3, 0, 4};
        const QStringList same{"Иванов", "иванов", "ИВАНОВ", "Ёж", "еж", "ЕЖ"};
        QTest::newRow("equal but for case and ё keep their order")
            << S::Text << same << false << QList<int>{3, 4, 5, 0, 1, 2};
        // Going down is not the upward list reversed, which would give 2, 1, 0, 5, 4, 3. The
        // groups change places, but the rows inside each keep their order.
        QTest::newRow("and keep it going down") << S::Text << same << true << QList<int>{0, 1, 2, 3, 4, 5};
        // А09 stands by its value, beside А9 and before А10, where a comparison letter by letter
        // would put А10 and А100 ahead of А9.
        QTest::newRow("digits as numbers") << S::Text << QStringList{"А10", "А9", "А100", "А09", "Б1", "А"} << false
                                           << QList<int>{5, 1, 3, 0, 2, 4};
        QTest::newRow("numbers inside a text")
            << S::Text << QStringList{"дом 10", "дом 2 кв 10", "дом 2 кв 9", "дом 2"} << false
            << QList<int>{3, 2, 1, 0};
        // Both long numbers are beyond 64 bits, so their order cannot come from converting them to
        // an integer. The one of 21 digits follows the one of 20.
        QTest::newRow("long numbers") << S::Text
                                      << QStringList{"99999999999999999999", "100000000000000000000", "7"} << false
                                      << QList<int>{2, 0, 1};
        QTest::newRow("Cyrillic before Latin") << S::Text << QStringList{"Lada", "bmw", "Ауди", "Ё-мобиль"} << false
                                               << QList<int>{2, 3, 1, 0};
        QTest::newRow("blanks and signs, then digits, then letters")
            << S::Text << QStringList{"а", "1", "-", " "} << false << QList<int>{3, 2, 1, 0};
        QTest::newRow("a shorter word first") << S::Text << QStringList{"Иванова", "Иванов", "Ивановская"} << false
                                              << QList<int>{1, 0, 2};
        const QStringList gaps{"б", null, "", "а", null};
        // Null and empty are equal here: rows 1, 2 and 4 keep their order in both directions, and
        // only their end of the list changes.
        QTest::newRow("empty and null first going up") << S::Text << gaps << false << QList<int>{1, 2, 4, 3, 0};
        QTest::newRow("and last going down") << S::Text << gaps << true << QList<int>{0, 3, 1, 2, 4};

        const QStringList numbers{"10", "-5", null, "3", "10", "-40"};
        QTest::newRow("numbers") << S::Number << numbers << false << QList<int>{2, 5, 1, 3, 0, 4};
        // The two tens stay as 0, 4 going down as well, and the null moves behind -40.
        QTest::newRow("numbers going down") << S::Number << numbers << true << QList<int>{0, 4, 3, 1, 5, 2};

        const QStringList dates{"2013-05-15", "1999-12-31 10:00:00", "2013-05-15 00:00:01", null, "2001-01-02",
                                "2013-05-15"};
        // Rows 0 and 5 are the same day without a time and keep their order; row 2 is one second
        // later and follows them.
        QTest::newRow("dates as dates, not as shown") << S::Date << dates << false << QList<int>{3, 1, 4, 0, 5, 2};
        QTest::newRow("dates going down") << S::Date << dates << true << QList<int>{2, 0, 5, 4, 1, 3};
        // Compared as texts, 12000 would come before 2013. The infinities stand outside all the
        // other dates, at either end.
        QTest::newRow("years past 9999 and before our era")
            << S::Date << QStringList{"12000-01-01", "2013-01-01", "0044-03-15 BC", "infinity", "-infinity"} << false
            << QList<int>{4, 2, 1, 0, 3};
    }

    void order()
    {
        QFETCH(db::SortAs, as);
        QFETCH(QStringList, cells);
        QFETCH(bool, descending);
        QFETCH(QList<int>, rows);
        const std::vector<int> got = db::sortedRows(column(as, cells), 0, as, descending);
        QCOMPARE(QList<int>(got.begin(), got.end()), rows);
    }

    // A list long enough for several threads sorts as one thread sorting
    // the keys would, with equal keys in their own order: texts that repeat
    // (ranked once each) and texts of their own.
    void largeListAsOneSort_data()
    {
        QTest::addColumn<bool>("descending");
        QTest::addColumn<bool>("repeating");
        QTest::addColumn<int>("parts");   // read in ranges that share their texts
        QTest::newRow("repeating, going up") << false << true << 1;
        QTest::newRow("repeating, going down") << true << true << 1;
        QTest::newRow("each its own, going up") << false << false << 1;
        QTest::newRow("each its own, going down") << true << false << 1;
        QTest::newRow("repeating, in parts, going up") << false << true << 4;
        QTest::newRow("repeating, in parts, going down") << true << true << 4;
        QTest::newRow("each its own, in parts") << false << false << 4;
    }

    // Works out the expected order independently, by a stable sort of the keys on one thread, and
    // compares it with the result for several thread counts.
    void largeListAsOneSort()
    {
        QFETCH(bool, descending);
        QFETCH(bool, repeating);
        QFETCH(int, parts);
        const QStringList letters{"А", "б", "Е", "ё", "z", "Я", "1", "02", "10", " ", ""};
        // The fixed seed gives the same cells on each run, so a failure can be repeated.
        QRandomGenerator random(20);
        QStringList cells;
        for (int r = 0; r < 300000; ++r) {
            // Texts that are not meant to repeat share a long beginning, so keys have to be
            // compared far in before they differ.
            QString text = repeating ? QString() : QStringLiteral("Общее начало %1 ").arg(r % 1000);
            // Takes 0 to 4 pieces out of 11. Without a beginning or row number added, that makes
            // at most 16105 different sequences for 300000 rows, so texts are bound to repeat.
            for (int k = int(random.bounded(5)); k > 0; --k)
                text += letters[int(random.bounded(letters.size()))];
            if (!repeating)
                text += QString::number(r);
            // Nulls are spread through the list, beside the empty texts that arise when no piece,
            // or only the empty one, is drawn.
            cells.push_back(r % 97 == 0 ? null : text);
        }
        const db::RowSet s = parts > 1 ? columnInParts(db::SortAs::Text, cells, parts) : column(db::SortAs::Text, cells);
        // Makes sure the parts really hold one list of texts; otherwise the sort could pass
        // without that case being tried.
        if (parts > 1 && repeating)
            QVERIFY(s.parts().back()->sharesTexts(*s.parts().front(), 0));
        std::vector<std::string> keys;
        std::vector<int> expected, empty;
        // Rows with an empty key are set aside in row order, because their place depends on the
        // direction and not on a comparison.
        for (int r = 0; r < s.rowCount(); ++r) {
            keys.push_back(db::sortKey(s.text(r, 0)));
            (keys.back().empty() ? empty : expected).push_back(r);
        }
        // Going down turns the comparison around instead of reversing the result; a reversal would
        // also turn equal keys around.
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return descending ? keys[std::size_t(a)] > keys[std::size_t(b)] : keys[std::size_t(a)] < keys[std::size_t(b)];
        });
        expected.insert(descending ? expected.end() : expected.begin(), empty.begin(), empty.end());
        // The number of threads may change how the work is split, but not a single place in the
        // result.
        for (const int threads : {1, 3, 8}) {
            db::setSortThreads(threads);
            QVERIFY(db::sortedRows(s, 0, db::SortAs::Text, descending) == expected);
        }
    }
};

QTEST_APPLESS_MAIN(tst_RowOrder)
#include "tst_roworder.moc"
