// What counts as the same letter when a text is found in a cell: Latin and
// Cyrillic case, ё as е, and never a match that starts inside a character.
#include "rowfinder.h"

#include <QTest>

// Each table row gives a cell, a text to look for and whether it is found; one finder is built per
// row.
class tst_RowFinder : public QObject {
    Q_OBJECT
private slots:
    void contains_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");

        QTest::newRow("Cyrillic capitals") << "чёрный" << "ЧЁРНЫЙ" << true;
        QTest::newRow("ё as е") << "Чёрный" << "черн" << true;
        QTest::newRow("Ё as е") << "ЁЛКА" << "елка" << true;
        QTest::newRow("е as ё") << "Семенов" << "семё" << true;
        QTest::newRow("capital Я") << "Ярославль" << "ярос" << true;
        // The text ends in е where the cell has ё, so the last letter has to match in both
        // spellings too.
        QTest::newRow("ё under the last letter") << "Алёна" << "але" << true;
        QTest::newRow("ё under the last letter, after a capital") << "Семёнов" << "Семе" << true;
        QTest::newRow("Ukrainian and Belarusian capitals") << "ЇЖАК Ўладзь" << "їжак ў" << true;
        QTest::newRow("Latin capitals") << "Lada Niva" << "NIVA" << true;
        QTest::newRow("at the very end") << "А123ВС" << "вс" << true;
        QTest::newRow("other characters as they are") << "№ 5" << "№ 5" << true;
        QTest::newRow("б is not the end of ё") << "ёж" << "б" << false;
        // In UTF-8 these letters share their first byte and differ in one bit of the second.
        QTest::newRow("Р is not а") << "Р" << "а" << false;
        // Case is ignored for Latin and Cyrillic letters, but Ï and ï stay different.
        QTest::newRow("other letters keep their case") << "NAÏVE" << "naïve" << false;
        QTest::newRow("longer than the cell") << "Лад" << "Лада" << false;
        // A plain substring search would find an empty text everywhere.
        QTest::newRow("an empty text finds nothing") << "Лада" << "" << false;
    }

    void contains()
    {
        QFETCH(QString, cell);
        QFETCH(QString, text);
        QFETCH(bool, found);
        const db::RowFinder finder(text);
        // The finder takes a QString but searches UTF-8 bytes, so the cell is converted first.
        QCOMPARE(finder.contains(cell.toUtf8().toStdString()), found);
    }
};

QTEST_APPLESS_MAIN(tst_RowFinder)
#include "tst_rowfinder.moc"
