/*
 * Builds one SQL script that fills an empty registry and hands it to the installer, with the row
 * count taken from the command line if given. The two backends differ only in the fragments for
 * ids, dates and number series; the statements around them are shared. Tables come in order of
 * dependence, since later inserts look up ids written by earlier ones. Apart from the random ids,
 * values are computed from the row number.
 */
#include "registryfill.h"

#include "installer.h"
#include "tdatamodule2.h"

#include <algorithm>

QByteArray fillSql(int rows, bool postgres)
{
    const QByteArray n = QByteArray::number(rows);
    // Never below one, even for fewer than ten cars: the count is also the divisor that assigns
    // cars to owners.
    const QByteArray owners = QByteArray::number(std::max(1, rows / 10));
    const QByteArray uuid = postgres ? "gen_random_uuid()::text" : "lower(hex(randomblob(16)))";
    // Dates repeat after 7000 rows: row 7000 gets 2000-01-01 again.
    const QByteArray day = postgres ? "(DATE '2000-01-01' + (i % 7000))" : "date('2000-01-01', '+' || (i % 7000) || ' days')";
    // Either form yields a table s with one column i running from 1 to the count put in for %1.
    const QByteArray series = postgres ? "generate_series(1, %1) AS s(i)" : "(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) SELECT i FROM s) AS s";
    auto from = [&](const QByteArray& count) { return QByteArray(series).replace("%1", count); };
    QByteArray sql;
    sql += "INSERT INTO \"TipK\"(\"NameTK\") SELECT 'Тип ' || i FROM " + from("5") + ";\n";
    sql += "INSERT INTO \"Model\"(\"NameMod\", \"GodMod\", \"ID_TK\") SELECT 'Модель ' || i, '2010', (SELECT min(\"ID_TK\") FROM \"TipK\") FROM " + from("100") + ";\n";
    sql += "INSERT INTO \"Marka\"(\"NameM\", \"ID_MOD\") SELECT 'Марка номер ' || i, (SELECT min(\"ID_MOD\") FROM \"Model\") FROM " + from("1000") + ";\n";
    sql += "INSERT INTO \"Cvet\"(\"NameC\") SELECT 'Цвет ' || i FROM " + from("20") + ";\n";
    // Owner ids are random, so this table keeps each one under a number by which the cars can find
    // it.
    sql += "CREATE TEMP TABLE ow (i integer PRIMARY KEY, id text);\n";
    sql += "INSERT INTO ow SELECT i, " + uuid + " FROM " + from(owners) + ";\n";
    sql += "INSERT INTO \"Avtovladelec\"(\"ID_AV\", \"FIO\", \"Adres\", \"Telefon\", \"DataR\", \"DataVU\", \"KatVU\") "
           "SELECT id, 'Владелец Иванович ' || i, 'Город, улица ' || i, '+7 900 ' || i, " + day + ", " + day + ", 'B' FROM ow;\n";
    // With 1000 cars and 100 owners, car 250 gets owner 1 + 250 % 100 = 51 and the year '20' ||
    // (10 + 250 % 15) = 2020. Makes and colours are offsets from the lowest id, which needs their
    // ids to be consecutive.
    sql += "INSERT INTO \"Avtomobil\"(\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", \"ID_C\", \"ID_AV\") "
           "SELECT " + uuid + ", '20' || (10 + i % 15), " + day + ", 'А' || i || 'ВС', "
           "(SELECT min(\"ID_M\") FROM \"Marka\") + i % 1000, (SELECT min(\"ID_C\") FROM \"Cvet\") + i % 20, "
           "(SELECT id FROM ow WHERE ow.i = 1 + s.i % " + owners + ") FROM " + from(n) + ";\n";
    const QByteArray policyDay = postgres ? "DATE '2013-05-20'" : "'2013-05-20'";
    // Half the cars insured, each policy with one company out of fifty.
    sql += "INSERT INTO \"StrahovayaK\"(\"NameSK\") SELECT 'Компания ' || i FROM " + from("50") + ";\n";
    // Integer division: 7 cars give 3 policies. Each takes a different car, and all name the
    // company with the lowest id.
    sql += "INSERT INTO \"Strahovka\"(\"ID_S\", \"ID_SK\", \"DataS\", \"ID_AM\") "
           "SELECT " + uuid + ", (SELECT min(\"ID_SK\") FROM \"StrahovayaK\"), " + policyDay + ", \"ID_AM\" "
           "FROM \"Avtomobil\" LIMIT " + QByteArray::number(rows / 2) + ";\n";
    return sql;
}


// A trailing --rows without a value is ignored, the last of several wins, and text that is not a
// number gives 0.
int rowsArgument(const QStringList& arguments)
{
    int rows = 1000000;
    for (int i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--rows"))
            rows = arguments[i + 1].toInt();
    return rows;
}

// The flag must match the module's own backend, as the script's syntax depends on it.
void fillRegistry(TDataModule2& module, int rows, bool postgres)
{
    const QByteArray sql = fillSql(rows, postgres);
    db::install(module.ADOAvto.driver(), std::span<const QByteArray>(&sql, 1));
}
