// Reading a spreadsheet's rows: workbooks written by openpyxl, by the
// program's own saved lists and by hand in LibreOffice's and Excel's ways,
// text files of separated values in each encoding and separator, and the
// clerk's texts for files that cannot be read.
#include "xlsxreader.h"
#include "listexport.h"
#include "registry.h"
#include "sheetreader.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Parts = QList<QPair<QString, QString>>;

QString python()
{
    const QString p = qEnvironmentVariable("AVTO_PYTHON");
    return p.isEmpty() ? QStringLiteral("/usr/bin/python3") : p;
}

// Runs a Python script with the arguments and the input; its standard
// output, or a failure.
QByteArray runPython(const QString& script, const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(python(), QStringList{QStringLiteral("-c"), script} + args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("python failed: %s", process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// A workbook written by openpyxl: `body` fills `wb` and its sheet `ws`.
void writeOpenpyxl(const QString& path, const QString& body)
{
    runPython(QStringLiteral("import sys, datetime as dt, openpyxl, openpyxl.utils.datetime as ud\n"
                             "wb = openpyxl.Workbook()\nws = wb.active\n%1\nwb.save(sys.argv[1])\n")
                  .arg(body),
              {path});
}

// A zip of the parts in order, deflated, by Python's zipfile.
void writeZip(const QString& path, const Parts& parts)
{
    QJsonArray list;
    for (const auto& [name, text] : parts)
        list.append(QJsonArray{name, text});
    runPython(QStringLiteral("import sys, json, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                             "    for name, text in json.load(sys.stdin): z.writestr(name, text)\n"),
              {path}, QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// The text a file shows for a number or a date, when it says.
QString shown(const sheets::Cell& c)
{
    return c.text.isEmpty() ? QString() : " «" + c.text + "»";
}

QString describe(const sheets::Cell& c)
{
    switch (c.kind) {
    case sheets::Cell::Kind::Empty: return QString();
    case sheets::Cell::Kind::Text: return "T:" + c.text;
    case sheets::Cell::Kind::Number: return "N:" + QString::number(c.number, 'g', 15) + shown(c);
    case sheets::Cell::Kind::Date:
        return c.date.isValid() ? "D:" + c.date.toString(Qt::ISODate) + shown(c) : "D:invalid" + shown(c);
    }
    return QString();
}

// Every row as "number: cell|cell|…".
QStringList readAll(const QString& path)
{
    QStringList rows;
    const std::unique_ptr<sheets::SheetReader> reader = sheets::openSheet(path);
    sheets::Row row;
    while (reader->next(row)) {
        QStringList cells;
        for (const sheets::Cell& c : row.cells)
            cells << describe(c);
        rows << QStringLiteral("%1: %2").arg(row.number).arg(cells.join(u'|'));
    }
    return rows;
}

// The clerk's text of the first failure while the file is opened and read.
QString failureOf(const QString& path)
{
    try {
        readAll(path);
    } catch (const sheets::SheetError& e) {
        return e.text();
    }
    return QString();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

const QString transitional = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

QString relationships(const QList<QStringList>& rels)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
                                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    for (const QStringList& r : rels)
        xml += QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>").arg(r[0], r[1], r[2]);
    return xml + QStringLiteral("</Relationships>");
}

const char mainNs[] = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A workbook as LibreOffice Calc 7 saves one: its shared strings (a rich
// text among them), a style with a date format of its own (the one of the
// cell styles is not a cell's), rows with spans, the first tab in the second
// sheet part, the other sheet after it.
Parts libreOfficeBook()
{
    const QString ns = QString::fromLatin1(mainNs);
    const QString rowAttrs = QStringLiteral("customFormat=\"false\" ht=\"12.8\" hidden=\"false\" customHeight=\"false\" "
                                            "outlineLevel=\"0\" collapsed=\"false\"");
    return {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/></Types>"},
        {"_rels/.rels",
         relationships({{"rId1", transitional + "/metadata/core-properties", "docProps/core.xml"},
                        {"rId3", transitional + "/officeDocument", "xl/workbook.xml"}})},
        {"xl/_rels/workbook.xml.rels",
         relationships({{"rId1", transitional + "/styles", "styles.xml"},
                        {"rId2", transitional + "/worksheet", "worksheets/sheet1.xml"},
                        {"rId3", transitional + "/worksheet", "worksheets/sheet2.xml"},
                        {"rId4", transitional + "/sharedStrings", "sharedStrings.xml"}})},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook " + ns
             + "><fileVersion appName=\"Calc\"/><workbookPr backupFile=\"false\" showObjects=\"all\" "
               "date1904=\"false\"/><workbookProtection/><bookViews><workbookView showHorizontalScroll=\"true\" "
               "activeTab=\"0\"/></bookViews><sheets><sheet name=\"Владельцы\" sheetId=\"1\" state=\"visible\" "
               "r:id=\"rId3\"/><sheet name=\"Прочее\" sheetId=\"2\" state=\"visible\" r:id=\"rId2\"/></sheets>"
               "<calcPr iterateCount=\"100\" refMode=\"A1\" iterate=\"false\" iterateDelta=\"0.001\"/></workbook>"},
        {"xl/styles.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<styleSheet " + ns
             + "><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"General\"/><numFmt numFmtId=\"165\" "
               "formatCode=\"DD\\.MM\\.YYYY\"/></numFmts><fonts count=\"1\"><font><sz val=\"10\"/><name "
               "val=\"Arial\"/><family val=\"2\"/></font></fonts><fills count=\"1\"><fill><patternFill "
               "patternType=\"none\"/></fill></fills><borders count=\"1\"><border diagonalUp=\"false\" "
               "diagonalDown=\"false\"><left/><right/><top/><bottom/><diagonal/></border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
               "applyFont=\"true\"/></cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"164\" fontId=\"0\" "
               "fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"false\" applyBorder=\"false\" "
               "applyAlignment=\"false\" applyProtection=\"false\"><alignment horizontal=\"general\" "
               "vertical=\"bottom\" textRotation=\"0\" wrapText=\"false\" indent=\"0\" shrinkToFit=\"false\"/>"
               "<protection locked=\"true\" hidden=\"false\"/></xf><xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" "
               "borderId=\"0\" xfId=\"0\" applyFont=\"false\" applyBorder=\"false\" applyAlignment=\"false\" "
               "applyProtection=\"false\"><alignment horizontal=\"general\" vertical=\"bottom\"/></xf></cellXfs>"
               "<cellStyles count=\"1\"><cellStyle name=\"Default\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               "</styleSheet>"},
        {"xl/sharedStrings.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst " + ns
             + " count=\"6\" uniqueCount=\"5\"><si><t xml:space=\"preserve\">ФИО</t></si><si><t "
               "xml:space=\"preserve\">Дата регистрации</t></si><si><t xml:space=\"preserve\">Телефон</t></si>"
               "<si><r><rPr><b val=\"true\"/><sz val=\"10\"/><rFont val=\"Arial\"/><family val=\"2\"/></rPr><t "
               "xml:space=\"preserve\">Петров </t></r><r><rPr><sz val=\"10\"/><rFont val=\"Arial\"/></rPr><t "
               "xml:space=\"preserve\">П. П.</t></r></si><si><t xml:space=\"preserve\">Сидоров\nС. С.</t></si>"
               "</sst>"},
        {"xl/worksheets/sheet1.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet " + ns
             + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>4</v></c></row></sheetData></worksheet>"},
        {"xl/worksheets/sheet2.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet " + ns
             + "><sheetPr filterMode=\"false\"><pageSetUpPr fitToPage=\"false\"/></sheetPr><dimension "
               "ref=\"A1:C5\"/><sheetViews><sheetView showFormulas=\"false\" tabSelected=\"true\" "
               "workbookViewId=\"0\"><selection pane=\"topLeft\" activeCell=\"A1\" sqref=\"A1\"/></sheetView>"
               "</sheetViews><sheetFormatPr defaultRowHeight=\"12.8\"/><cols><col collapsed=\"false\" "
               "customWidth=\"true\" hidden=\"false\" outlineLevel=\"0\" max=\"1\" min=\"1\" style=\"0\" "
               "width=\"20\"/></cols><sheetData><row r=\"1\" spans=\"1:3\" "
             + rowAttrs
             + "><c r=\"A1\" s=\"0\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"0\" t=\"s\"><v>1</v></c><c r=\"C1\" "
               "s=\"0\" t=\"s\"><v>2</v></c></row><row r=\"2\" spans=\"1:3\" "
             + rowAttrs
             + "><c r=\"A2\" s=\"0\" t=\"s\"><v>3</v></c><c r=\"B2\" s=\"1\" t=\"n\"><v>31136</v></c><c "
               "r=\"C2\" s=\"0\" t=\"n\"><v>89161234567</v></c></row><row r=\"3\" spans=\"1:3\" "
             + rowAttrs
             + "><c r=\"A3\" s=\"0\" t=\"s\"><v>4</v></c><c r=\"B3\" s=\"1\" t=\"n\"><v>45000.5</v></c><c "
               "r=\"C3\" s=\"0\" t=\"str\"><f>\"+7\"&amp;\"916\"</f><v>+7916</v></c></row><row r=\"4\" "
               "spans=\"1:3\" "
             + rowAttrs + "><c r=\"B4\" s=\"1\"/></row><row r=\"5\" spans=\"1:3\" " + rowAttrs
             + "><c r=\"A5\" s=\"0\" t=\"b\"><v>1</v></c><c r=\"C5\" s=\"0\" t=\"e\"><f>1/0</f><v>#DIV/0!</v>"
               "</c></row></sheetData><printOptions headings=\"false\" gridLines=\"false\"/><pageMargins "
               "left=\"0.7875\" right=\"0.7875\" top=\"1.05\" bottom=\"1.05\" header=\"0.7875\" "
               "footer=\"0.7875\"/></worksheet>"},
    };
}

// What Excel writes and LibreOffice does not: strict relationship types, an
// absolute target, phonetic runs and _xHHHH_ escapes in the shared strings,
// inline strings plain and rich, cells and rows without references, ISO
// dates, the 1904 date system, a custom format overriding a built-in one.
Parts excelFeaturesBook()
{
    const QString strict = QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships");
    const QString ns = QString::fromLatin1(mainNs);
    return {
        {"_rels/.rels", relationships({{"rId1", strict + "/officeDocument", "/xl/workbook.xml"}})},
        {"xl/_rels/workbook.xml.rels",
         relationships({{"rId7", strict + "/worksheet", "/xl/worksheets/data.xml"},
                        {"rId8", strict + "/sharedStrings", "sharedStrings.xml"},
                        {"rId9", strict + "/styles", "styles.xml"}})},
        {"xl/workbook.xml", "<workbook " + ns
                                + "><workbookPr date1904=\"1\"/><sheets><sheet name=\"Лист1\" sheetId=\"1\" "
                                  "r:id=\"rId7\"/></sheets></workbook>"},
        {"xl/styles.xml", "<styleSheet " + ns
                              + "><numFmts count=\"1\"><numFmt numFmtId=\"14\" formatCode=\"0.0\"/></numFmts>"
                                "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf "
                                "numFmtId=\"22\"/></cellXfs></styleSheet>"},
        {"xl/sharedStrings.xml",
         "<sst " + ns
             + "><si><t>Иванов</t><rPh sb=\"0\" eb=\"6\"><t>イワノフ</t></rPh></si><si><t>а_x000D_\nб "
               "_x005F_x0041_</t></si></sst>"},
        {"xl/worksheets/data.xml",
         "<worksheet " + ns
             + "><sheetData><row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c "
               "t=\"inlineStr\"><is><t>встроенная</t></is></c></row><row><c t=\"inlineStr\"><is><r><t>бог</t>"
               "</r><r><rPr><b/></rPr><t>атая</t></r></is></c><c t=\"d\"><v>2024-03-05T10:30:00</v></c><c "
               "s=\"2\"><v>40000.25</v></c><c s=\"1\"><v>2.5</v></c></row><row r=\"7\"><c r=\"AB7\"><v>1e3</v>"
               "</c></row></sheetData></worksheet>"},
    };
}

// A spreadsheet as LibreOffice Calc saves an .ods: its content.xml with a
// header row, repeated cells and rows (the million empty ones at the end
// among them), a note on a cell, spaces written as text:s, two paragraphs
// in a cell, a merged cell's covered neighbour, and a second table after.
Parts libreOfficeOds()
{
    const QString office = QStringLiteral(
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.3\"");
    const QString text = QStringLiteral("<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\">"
                                        "<text:p>%1</text:p></table:table-cell>");
    return {
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"META-INF/manifest.xml",
         "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
         "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
         "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/><manifest:file-entry "
         "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>"},
        {"content.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content " + office
             + "><office:automatic-styles/><office:body><office:spreadsheet><table:calculation-settings "
               "table:automatic-find-labels=\"false\"/><table:table table:name=\"Владельцы\" "
               "table:style-name=\"ta1\"><table:table-column table:style-name=\"co1\" "
               "table:number-columns-repeated=\"3\" table:default-cell-style-name=\"Default\"/>"
               "<table:table-header-rows><table:table-row table:style-name=\"ro1\">"
             + text.arg("ФИО") + text.arg("Дата регистрации") + text.arg("Телефон")
             + "<table:table-cell table:number-columns-repeated=\"16381\"/></table:table-row>"
               "</table:table-header-rows><table:table-row table:style-name=\"ro1\"><table:table-cell "
               "office:value-type=\"string\" calcext:value-type=\"string\"><office:annotation><dc:creator>Иван"
               "</dc:creator><text:p>заметка</text:p></office:annotation><text:p>Петров<text:s "
               "text:c=\"2\"/><text:span text:style-name=\"T1\">П.</text:span> П.</text:p></table:table-cell>"
               "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" "
               "office:date-value=\"1985-03-30\" calcext:value-type=\"date\"><text:p>30.03.1985</text:p>"
               "</table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"89161234567\" "
               "calcext:value-type=\"float\"><text:p>89161234567</text:p></table:table-cell>"
               "<table:table-cell table:number-columns-repeated=\"16381\"/></table:table-row>"
               "<table:table-row table:style-name=\"ro1\" table:number-rows-repeated=\"2\"><table:table-cell "
               "table:number-columns-repeated=\"16384\"/></table:table-row><table:table-row "
               "table:style-name=\"ro1\" table:number-rows-repeated=\"2\"><table:table-cell "
               "table:number-columns-repeated=\"2\"/><table:table-cell office:value-type=\"float\" "
               "office:value=\"0.5\" calcext:value-type=\"float\"><text:p>50%</text:p></table:table-cell>"
               "</table:table-row><table:table-row><table:table-cell table:number-columns-spanned=\"2\" "
               "office:value-type=\"string\"><text:p>две</text:p><text:p>строки</text:p></table:table-cell>"
               "<table:covered-table-cell/><table:table-cell table:number-columns-repeated=\"2\" "
               "office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>ИСТИНА</text:p>"
               "</table:table-cell></table:table-row><table:table-row table:number-rows-repeated=\"1048569\">"
               "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row></table:table>"
               "<table:table table:name=\"Прочее\"><table:table-row>"
             + text.arg("не этот лист")
             + "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>"},
    };
}

} // namespace

class tst_SheetReader : public QObject {
    Q_OBJECT
private slots:
    void openpyxlWorkbooks_data();
    void openpyxlWorkbooks();
    void handMadeWorkbooks_data();
    void handMadeWorkbooks();
    void savedListReadsBack();
    void csvFiles_data();
    void csvFiles();
    void windows1251AsPythonDecodesIt();
    void dateFormatCodes_data();
    void dateFormatCodes();
    void unreadableFiles_data();
    void unreadableFiles();

private:
    QTemporaryDir dir;
};

void tst_SheetReader::openpyxlWorkbooks_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("texts, numbers, shared strings")
        << "ws.append(['ФИО', 'Год', 'Сумма'])\n"
           "ws.append(['Иванов И. И.', 1985, 12.5])\n"
           "ws.append(['Иванов И. И.', -3, 0.1])\n"
           "ws.append(['  с пробелами  ', 'строка\\nдве', 12345678901234])"
        << QStringList{"1: T:ФИО|T:Год|T:Сумма", "2: T:Иванов И. И.|N:1985|N:12.5", "3: T:Иванов И. И.|N:-3|N:0.1",
                       "4: T:  с пробелами  |T:строка\nдве|N:12345678901234"};
    QTest::newRow("dates of several formats")
        << "for value, fmt in [(dt.date(2024, 3, 5), None), (dt.date(1985, 12, 31), 'DD.MM.YYYY'),\n"
           "                   (dt.date(2000, 2, 29), 'd mmmm yyyy'), (dt.date(1900, 3, 1), 'mm-dd-yy'),\n"
           "                   (dt.datetime(2023, 3, 15, 23, 59, 59), 'dd.mm.yyyy hh:mm'),\n"
           "                   (dt.date(1900, 2, 28), 'dd.mm.yyyy'), (dt.date(1900, 1, 1), 'dd.mm.yyyy'),\n"
           "                   (45000, '0.00'), (45000, '0\" days\"'), (45000, '[$-419]DD MMMM YYYY;@')]:\n"
           "    ws.append([value])\n"
           "    if fmt: ws.cell(ws.max_row, 1).number_format = fmt"
        << QStringList{"1: D:2024-03-05", "2: D:1985-12-31", "3: D:2000-02-29", "4: D:1900-03-01",
                       "5: D:2023-03-15", "6: D:1900-02-28", "7: D:1900-01-01", "8: N:45000", "9: N:45000",
                       "10: D:2023-03-15"};
    QTest::newRow("a 1904 workbook")
        << "wb.epoch = ud.CALENDAR_MAC_1904\nws.append([dt.date(2024, 3, 5), dt.date(1904, 1, 1), 7])"
        << QStringList{"1: D:2024-03-05|D:1904-01-01|N:7"};
    QTest::newRow("ISO dates") << "wb.iso_dates = True\nws.append([dt.date(2024, 3, 5), dt.datetime(2023, 1, 2, 10, 30)])"
                               << QStringList{"1: D:2024-03-05|D:2023-01-02"};
    QTest::newRow("gaps and empty rows")
        << "ws['A1'] = 'а'\nws['C1'] = 'в'\nws['B4'] = 5\nws['A3'].number_format = '0.00'\n"
           "ws['B5'] = ''\nws['D6'] = 'г'"
        << QStringList{"1: T:а||T:в", "4: |N:5", "6: |||T:г"};
    QTest::newRow("booleans and an error value") << "ws.append([True, False, '#N/A'])"
                                                 << QStringList{"1: T:ИСТИНА|T:ЛОЖЬ|T:#N/A"};
    QTest::newRow("the first tab only")
        << "ws.append(['второй'])\nwb.create_sheet('Первый', 0).append(['первый'])" << QStringList{"1: T:первый"};
}

void tst_SheetReader::openpyxlWorkbooks()
{
    QFETCH(QString, body);
    QFETCH(QStringList, rows);
    const QString path = dir.filePath(QStringLiteral("openpyxl.xlsx"));
    writeOpenpyxl(path, body);
    QCOMPARE(readAll(path), rows);
}

// Both books are made here by hand, part by part, as those programs write them.
void tst_SheetReader::handMadeWorkbooks_data()
{
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("ending");
    QTest::newRow("LibreOffice") << libreOfficeBook()
                                 << QStringList{"1: T:ФИО|T:Дата регистрации|T:Телефон",
                                                "2: T:Петров П. П.|D:1985-03-30|N:89161234567",
                                                "3: T:Сидоров\nС. С.|D:2023-03-15|T:+7916", "5: T:ИСТИНА||T:#DIV/0!"}
                                 << "xlsx";
    QTest::newRow("Excel") << excelFeaturesBook()
                           << QStringList{"1: T:Иванов|T:а\r\nб _x0041_|T:встроенная",
                                          "2: T:богатая|D:2024-03-05|D:2013-07-07|N:2.5",
                                          "7: " + QString(27, u'|') + "N:1000"}
                           << "xlsx";
    QTest::newRow("LibreOffice's .ods") << libreOfficeOds()
                                        << QStringList{"1: T:ФИО|T:Дата регистрации|T:Телефон",
                                                       "2: T:Петров  П. П.|D:1985-03-30 «30.03.1985»|N:89161234567 «89161234567»",
                                                       "5: ||N:0.5 «50%»", "6: ||N:0.5 «50%»", "7: T:две\nстроки||T:ИСТИНА|T:ИСТИНА"}
                                        << "ods";
}

void tst_SheetReader::handMadeWorkbooks()
{
    QFETCH(Parts, parts);
    QFETCH(QStringList, rows);
    QFETCH(QString, ending);
    const QString path = dir.filePath(QStringLiteral("handmade.") + ending);
    writeZip(path, parts);
    QCOMPARE(readAll(path), rows);
}

// A list the program saved reads back cell for cell: texts as texts, numbers
// as numbers, dates as dates.
void tst_SheetReader::savedListReadsBack()
{
    TestDb t(TestDb::Backend::Sqlite);
    TestModule m(t);
    const Registry reg = makeRegistry(*m, t);
    callProc(*m, "SPInsEdit_Avtovladelec",
             {{"@ID_AV", ""}, {"@FIO", "Семёнов «Сёма» С."}, {"@Adres", "Клин;\n\"Речная\", 1"}, {"@Telefon", "007"},
              {"@DataR", "29.02.2016"}, {"@DataVU", "01.03.1900"}, {"@KatVU", "C"}});
    reopenAll(*m);
    const db::Dataset& owners = m->ADOAvtovladelec;
    QVERIFY(owners.recordCount() >= 2);
    std::vector<reports::ListColumn> columns;
    QStringList titles;
    for (const auto& f : owners.fields()) {
        columns.push_back({f.get(), f->fieldName()});
        titles << "T:" + f->fieldName();
    }
    const QString path = dir.filePath(QStringLiteral("Автовладельцы.xlsx"));
    writeBytes(path, QByteArray());
    QVERIFY(reports::writeList(path, owners, columns, {}));

    QStringList expected{"1: " + titles.join(u'|')};
    for (int r = 0; r < owners.recordCount(); ++r) {
        QStringList cells;
        for (const auto& f : owners.fields()) {
            const QVariant v = f->valueAt(r);
            cells << (v.isNull()                                  ? QString()
                      : v.typeId() == QMetaType::QDateTime        ? "D:" + v.toDateTime().date().toString(Qt::ISODate)
                      : v.typeId() == QMetaType::LongLong         ? "N:" + v.toString()
                      : v.toString().isEmpty()                    ? QString()
                                                                  : "T:" + v.toString());
        }
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        expected << QStringLiteral("%1: %2").arg(r + 2).arg(cells.join(u'|'));
    }
    QVERIFY(expected.join(u'\n').contains(u"D:2016-02-29"));
    QCOMPARE(readAll(path), expected);
}

void tst_SheetReader::csvFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("UTF-8 with a BOM, ';', CRLF")
        << QByteArray("\xEF\xBB\xBF\xD0\xA4\xD0\x98\xD0\x9E;\xD0\x93\xD0\xBE\xD0\xB4\r\n"
                      "\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA\xD0\xBE\xD0\xB2;1985\r\n")
        << QStringList{"1: T:ФИО|T:Год", "2: T:Ёжиков|T:1985"};
    QTest::newRow("UTF-8 without a BOM, ',', LF, no end of line")
        << QByteArray("a,b;c,\xE2\x84\x96\n1,2,3") << QStringList{"1: T:a|T:b;c|T:№", "2: T:1|T:2|T:3"};
    QTest::newRow("Windows-1251, tab") << QByteArray("\xD4\xC8\xCE\t\xC0\xE4\xF0\xE5\xF1\n\xB8\xEB\xEA\xE0\t\xB9 5\n")
                                       << QStringList{"1: T:ФИО|T:Адрес", "2: T:ёлка|T:№ 5"};
    QTest::newRow("quotes doubled, separators and line breaks inside quotes")
        << QByteArray("\"\xD0\xB0;\xD0\xB1\";\"\xD1\x81\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB0\xD0\xBB \"\"\xD0\xB4\xD0"
                      "\xB0\"\"\"\r\n\"\xD0\xB4\xD0\xB2\xD0\xB5\r\n\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xBA\xD0\xB8"
                      "\";x\"y\r\n\"\";\"\"\r\nend;\"\"\"\"\r\n")
        << QStringList{"1: T:а;б|T:сказал \"да\"", "2: T:две\r\nстроки|T:x\"y", "4: T:end|T:\""};
    QTest::newRow("empty lines keep their row numbers")
        << QByteArray("a;b\n\n;\n;c\n\n") << QStringList{"1: T:a|T:b", "4: |T:c"};
    QTest::newRow("a separator named on the first line") << QByteArray("sep=,\na;b,c\n")
                                                          << QStringList{"1: T:a;b|T:c"};
    QTest::newRow("one column") << QByteArray("\xCF\xE5\xF2\xF0\xEE\xE2\n\n") << QStringList{"1: T:Петров"};
    // Its bytes are valid UTF-8 and Windows-1251 alike: UTF-8 is meant.
    QTest::newRow("Cyrillic that is also Windows-1251") << QByteArray("\xD0\xAF;\xD0\xB0\n")
                                                         << QStringList{"1: T:Я|T:а"};
}

void tst_SheetReader::csvFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rows);
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    writeBytes(path, bytes);
    QCOMPARE(readAll(path), rows);
    // Read in chunks: a file far larger than one, its multibyte characters
    // and quoted fields across the chunks' borders, reads the same, each
    // copy's rows numbered on from the last's.
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    if (body.startsWith("sep="))
        return;
    if (!body.endsWith('\n'))
        body += '\n';
    QByteArray many = bytes.startsWith("\xEF\xBB\xBF") ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    constexpr int copies = 20000;
    for (int i = 0; i < copies; ++i)
        many += body;
    writeBytes(path, many);
    const QStringList all = readAll(path);
    const qsizetype n = rows.size();
    QCOMPARE(all.size(), n * copies);
    const auto number = [](const QString& row) { return row.section(u':', 0, 0).toInt(); };
    const int step = number(all[n]) - number(all[0]);
    QVERIFY(step >= n);
    for (qsizetype i = 0; i < all.size(); ++i) {
        QCOMPARE(all[i].section(u':', 1), rows[i % n].section(u':', 1));
        QCOMPARE(number(all[i]), number(rows[i % n]) + int(i / n) * step);
    }
}

// The table of Windows-1251 gives each byte the character Python's codec
// gives it.
void tst_SheetReader::windows1251AsPythonDecodesIt()
{
    QByteArray bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        if (b != 0x98)
            bytes += char(b);
    const QString path = dir.filePath(QStringLiteral("cp1251.csv"));
    writeBytes(path, bytes);
    const QString decoded = QString::fromUtf8(runPython(
        QStringLiteral("import sys\nsys.stdout.buffer.write(open(sys.argv[1], 'rb').read().decode('cp1251').encode())"),
        {path}));
    QCOMPARE(decoded.size(), bytes.size());
    QCOMPARE(readAll(path), QStringList{"1: T:" + decoded});
}

void tst_SheetReader::dateFormatCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("date");
    QTest::newRow("General") << "General" << false;
    QTest::newRow("LibreOffice's escaped dots") << "DD\\.MM\\.YYYY" << true;
    QTest::newRow("a locale and a colour") << "[$-419][Red]mmmm\\ yyyy" << true;
    QTest::newRow("letters quoted") << "0\" дней, mdy\"" << false;
    QTest::newRow("a money sign in brackets") << "#,##0.00\\ [$₽-419];[Red]-#,##0.00\\ [$₽-419]" << false;
    QTest::newRow("escaped letters") << "0\\d" << false;
    QTest::newRow("quoted separators") << "dd\".\"mm\".\"yyyy" << true;
    QTest::newRow("a time") << "h:mm:ss" << true;
}

void tst_SheetReader::dateFormatCodes()
{
    QFETCH(QString, code);
    QFETCH(bool, date);
    QCOMPARE(sheets::isDateFormatCode(code), date);
}

namespace {

enum class Damage { None, CutInHalf, OverwrittenInside };

Parts replaced(Parts parts, const QString& name, const QString& text)
{
    for (auto& [n, t] : parts)
        if (n == name)
            t = text;
    return parts;
}

Parts without(Parts parts, const QString& name)
{
    parts.removeIf([&name](const QPair<QString, QString>& p) { return p.first == name; });
    return parts;
}

} // namespace

void tst_SheetReader::unreadableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("error");
    const QString damaged = QStringLiteral("Файл повреждён или не является книгой Excel");
    const auto add = [](const char* tag, const QString& name, const QByteArray& bytes, const Parts& parts,
                        Damage damage, const QString& error) {
        QTest::newRow(tag) << name << bytes << parts << int(damage) << error;
    };
    const Parts book = libreOfficeBook();
    const QString sheet2 = QStringLiteral("xl/worksheets/sheet2.xml");
    add("not a zip", "a.xlsx", "ФИО;Год\n", {}, Damage::None, damaged);
    add("a zip of something else", "a.xlsx", {}, {{"readme.txt", "текст"}}, Damage::None, damaged);
    add("cut in half", "a.xlsx", {}, book, Damage::CutInHalf, damaged);
    add("a sheet's data overwritten", "a.xlsx", {}, book, Damage::OverwrittenInside, damaged);
    add("a workbook of no sheet", "a.xlsx", {},
        replaced(book, "xl/workbook.xml", "<workbook " + QString::fromLatin1(mainNs) + "><sheets/></workbook>"),
        Damage::None, "В книге нет ни одного листа");
    add("the sheet's part missing", "a.xlsx", {}, without(book, sheet2), Damage::None,
        "Книга повреждена: в ней нет части «xl/worksheets/sheet2.xml»");
    add("the sheet's XML broken", "a.xlsx", {},
        replaced(book, sheet2, "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></row></sheetData></worksheet>"),
        Damage::None, "Книга повреждена: не читается её часть «xl/worksheets/sheet2.xml»");
    add("a shared string that is not there", "a.xlsx", {},
        replaced(book, sheet2, "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>99</v></c></row></sheetData>"
                               "</worksheet>"),
        Damage::None, "Книга повреждена: не читается её часть «xl/worksheets/sheet2.xml»");
    add("the shared strings' XML broken", "a.xlsx", {}, replaced(book, "xl/sharedStrings.xml", "<sst><si><t>а</si>"),
        Damage::None, "Книга повреждена: не читается её часть «xl/sharedStrings.xml»");
    add("an .ods without its content", "a.ods", {}, without(libreOfficeOds(), "content.xml"), Damage::None,
        "Файл повреждён или не является таблицей OpenDocument");
    add("an .ods that is no zip", "a.ods", "ФИО", {}, Damage::None,
        "Файл повреждён или не является таблицей OpenDocument");
    add("a text with NULs", "a.csv", QByteArray("a;b\n\0\x01\x02", 7), {}, Damage::None,
        "Файл не является текстом в кодировке UTF-8 или Windows-1251");
    add("UTF-16", "a.csv", QByteArray("\xFF\xFE\x30\x04;\x00", 6), {}, Damage::None,
        "Файл не является текстом в кодировке UTF-8 или Windows-1251");
    add("an old Excel book", "a.xls", "\xD0\xCF\x11\xE0", {}, Damage::None,
        "Формат файла не поддерживается: читаются книги Excel (.xlsx), таблицы OpenDocument (.ods) и файлы CSV");
}

void tst_SheetReader::unreadableFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(Parts, parts);
    QFETCH(int, damage);
    QFETCH(QString, error);
    const QString path = dir.filePath(name);
    if (!parts.isEmpty()) {
        // A sheet large enough that its packed data has an inside.
        if (Damage(damage) != Damage::None) {
            QString rows;
            for (int r = 1; r <= 3000; ++r)
                rows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\"><v>%2</v></c></row>").arg(r).arg(r * 7919 % 10007);
            parts = replaced(parts, "xl/worksheets/sheet2.xml",
                             "<worksheet " + QString::fromLatin1(mainNs) + "><sheetData>" + rows
                                 + "</sheetData></worksheet>");
        }
        writeZip(path, parts);
    } else {
        writeBytes(path, bytes);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray all = f.readAll();
    if (Damage(damage) == Damage::CutInHalf)
        QVERIFY(f.resize(all.size() / 2));
    if (Damage(damage) == Damage::OverwrittenInside) {
        const qsizetype at = all.indexOf("xl/worksheets/sheet2.xml");
        QVERIFY(at > 0);
        QVERIFY(f.seek(at + 200));
        QCOMPARE(f.write(QByteArray(64, '\x5A')), 64);
    }
    f.close();
    QCOMPARE(failureOf(path), error);
}

QTEST_MAIN(tst_SheetReader)
#include "tst_sheetreader.moc"
