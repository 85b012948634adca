// The lines of a record's history made from hand-made entries: the date and
// time, the writer, the action, and each field under its grid caption with
// the names the lookups show for keys.
#include "historyrows.h"

#include <QTest>

// The data table hands its cells over by metatype, so the enum has to be declared as one before
// addColumn and QFETCH can carry it. The macro must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(db::HistoryAction)

namespace {

// The columns of a car, as the window gives them.
std::vector<HistoryColumn> carColumns()
{
    using K = HistoryColumn::Kind;
    // The order here is part of the tests: expected fields follow it, whatever order an entry
    // lists its values in. The lookup pairs map a key, as text, to the name shown for it.
    return {
        {"ID_AM", "Ключ", K::Key, {}},
        {"God", "Год", K::Text, {}},
        {"DataAM", "Дата регистрации", K::Date, {}},
        {"Gosnomer", "Госномер", K::Text, {}},
        {"ID_M", "Марка", K::Reference, {{"1", "Лада"}, {"2", "Волга"}}},
        {"ID_AV", "ФИО владельца", K::Reference, {{"av-1", "Иванов И. И."}, {"av-2", "Петров П. П."}}},
    };
}

// "column=old>new", a side written "~" being null.
std::vector<db::HistoryValue> values(const QStringList& written)
{
    auto side = [](const QString& s) { return s == "~" ? QString() : s; };
    std::vector<db::HistoryValue> out;
    for (const QString& w : written) {
        // Only the first '=' splits, so a value may contain more of them: "ID_AV=av-1>av-2" gives
        // the column ID_AV and the rest "av-1>av-2". The rest is cut at its first '>' in the same
        // way.
        const QString column = w.section('=', 0, 0), rest = w.section('=', 1);
        out.push_back({column, side(rest.section('>', 0, 0)), side(rest.section('>', 1))});
    }
    return out;
}

} // namespace

class tst_HistoryRows : public QObject {
    Q_OBJECT
private slots:
    void lineOfAnEntry_data();
    void lineOfAnEntry();
    void entriesKeepTheirOrder();
};

void tst_HistoryRows::lineOfAnEntry_data()
{
    QTest::addColumn<db::HistoryAction>("action");
    QTest::addColumn<QString>("who");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("shownWho");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QStringList>("fields");

    const auto C = db::HistoryAction::Changed, A = db::HistoryAction::Added, D = db::HistoryAction::Deleted;
    // The entry names ID_AV, Gosnomer, ID_M; the expected fields come as Gosnomer, ID_M, ID_AV,
    // the order of carColumns().
    QTest::newRow("change in the columns' order, names for keys")
        << C << "ivanova" << QStringList{"ID_AV=av-1>av-2", "Gosnomer=А123ВС>В456ОР", "ID_M=2>1"} << "ivanova"
        << "изменено"
        << QStringList{"Госномер: А123ВС → В456ОР", "Марка: Волга → Лада", "ФИО владельца: Иванов И. И. → Петров П. П."};
    // Neither av-9 nor 77 is in the lookups, so the raw key stands on that side while the other
    // side still gets its name.
    QTest::newRow("a key whose row is gone shown as it is")
        << C << "ivanova" << QStringList{"ID_AV=av-9>av-1", "ID_M=1>77"} << "ivanova" << "изменено"
        << QStringList{"Марка: Лада → 77", "ФИО владельца: av-9 → Иванов И. И."};
    // A stored date without a time is shown without one; a stored time is kept after the date.
    QTest::newRow("dates as the grids show them")
        << C << "ivanova" << QStringList{"DataAM=2013-05-15>2014-02-03 10:30:00"} << "ivanova" << "изменено"
        << QStringList{"Дата регистрации: 15.05.2013 → 03.02.2014 10:30:00"};
    // An empty old side and a null new side must read the same, "(пусто)".
    QTest::newRow("empty and null sides")
        << C << "ivanova" << QStringList{"God=>2015", "Gosnomer=А123ВС>~"} << "ivanova" << "изменено"
        << QStringList{"Год: (пусто) → 2015", "Госномер: А123ВС → (пусто)"};
    QTest::newRow("unknown writer") << C << "" << QStringList{"God=2012>2013"} << "(неизвестно)" << "изменено"
                                    << QStringList{"Год: 2012 → 2013"};
    // An entry without values still gives one field line, the placeholder, not an empty list.
    QTest::newRow("a save of the same values")
        << C << "ivanova" << QStringList{} << "ivanova" << "изменено" << QStringList{"(значения не изменились)"};
    // In a change the key column is shown, unlike in the added and deleted rows below. Extra is
    // missing from carColumns(), so it comes last, under its raw name.
    QTest::newRow("a changed key and a column not described")
        << C << "ivanova" << QStringList{"Extra=a>b", "ID_AM=k1>k2"} << "ivanova" << "изменено"
        << QStringList{"Ключ: k1 → k2", "Extra: a → b"};
    // Only the new side is shown, without an arrow. Gosnomer was added empty and is still listed.
    QTest::newRow("added: the values it was added with, not its key")
        << A << "petrov"
        << QStringList{"ID_AM=~>k1", "God=~>2015", "DataAM=~>2014-02-03", "Gosnomer=~>", "ID_M=~>1",
                       "ID_AV=~>av-1"}
        << "petrov" << "добавлено"
        << QStringList{"Год: 2015", "Дата регистрации: 03.02.2014", "Госномер: (пусто)", "Марка: Лада",
                       "ФИО владельца: Иванов И. И."};
    // Only the old side is shown. Columns the entry does not mention are left out, and make 5,
    // unknown to the lookup, stays 5.
    QTest::newRow("deleted: the values it had")
        << D << "" << QStringList{"ID_AM=k1>~", "God=2015>~", "ID_M=5>~"} << "(неизвестно)" << "удалено"
        << QStringList{"Год: 2015", "Марка: 5"};
}

void tst_HistoryRows::lineOfAnEntry()
{
    QFETCH(db::HistoryAction, action);
    QFETCH(QString, who);
    QFETCH(QStringList, values);
    QFETCH(QString, shownWho);
    QFETCH(QString, what);
    QFETCH(QStringList, fields);
    // Single-digit day, month, hour, minute and second, so that missing zero padding would show.
    const QDateTime at(QDate(2024, 3, 7), QTime(9, 5, 3));
    const std::vector<HistoryColumn> columns = carColumns();

    // The fetched QStringList named values hides the helper, hence the leading ::.
    const std::vector<HistoryRow> rows = historyRows({{at, who, action, ::values(values)}}, columns);

    // A failed QCOMPARE returns from the test, so rows[0] below is not reached when there is no
    // row.
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].when, QStringLiteral("07.03.2024 09:05:03"));
    QCOMPARE(rows[0].who, shownWho);
    QCOMPARE(rows[0].what, what);
    QCOMPARE(rows[0].fields, fields);
}

// Newest first as read: the lines keep the entries' order, equal times too.
void tst_HistoryRows::entriesKeepTheirOrder()
{
    const QDateTime late(QDate(2025, 1, 2), QTime(23, 59, 59)), early(QDate(2024, 12, 31), QTime(0, 0, 0));
    // The two late entries share a time and have b before a, so sorting by writer or by rising
    // time would break the expected order.
    const std::vector<db::HistoryEntry> entries{
        {late, "b", db::HistoryAction::Deleted, values({"God=2013>~"})},
        {late, "a", db::HistoryAction::Changed, values({"God=2012>2013"})},
        {early, "a", db::HistoryAction::Added, values({"God=~>2012"})},
    };
    QStringList lines;
    for (const HistoryRow& r : historyRows(entries, carColumns()))
        lines << r.when + " " + r.who + " " + r.what + " " + r.fields.join("; ");
    QCOMPARE(lines, (QStringList{"02.01.2025 23:59:59 b удалено Год: 2013", "02.01.2025 23:59:59 a изменено Год: 2012 → 2013",
                                 "31.12.2024 00:00:00 a добавлено Год: 2012"}));
}

QTEST_GUILESS_MAIN(tst_HistoryRows)
#include "tst_historyrows.moc"
