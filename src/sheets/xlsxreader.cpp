/*
 * Turns the first worksheet of an .xlsx package into rows of typed cells. The constructor follows
 * relationships from the package root to the workbook, then to its styles, shared strings and
 * sheet. Styles and strings are loaded before any row, because cells refer to them by index. After
 * that next() pumps XML tokens through startElement() and endElement(), which gather a cell's text
 * in shared members, and cell() converts it when the cell ends. The archive has one member open at
 * a time, so the sheet is opened last and stays open between calls.
 */
#include "xlsxreader.h"

#include "ziparchive.h"

#include <QDir>
#include <QHash>
#include <cmath>
#include <optional>

namespace sheets {

namespace {

QString damagedBook() { return QStringLiteral("Файл повреждён или не является книгой Excel"); }
QString noSheet() { return QStringLiteral("В книге нет ни одного листа"); }

// The widest sheet Excel makes.
constexpr int maxColumns = 16384;

// The built-in number formats that show a date or a time.
bool builtinDate(int id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

// The folder of a part, with its '/': the base of its relationships' targets.
QString folderOf(const QString& part) { return part.left(part.lastIndexOf(u'/') + 1); }

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part stands for the package
// itself and gives "_rels/.rels", where reading starts.
QString relationshipsOf(const QString& part)
{
    const QString folder = folderOf(part);
    return folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
}

struct Relationship {
    QString type;
    QString target;   // the part's name in the zip
};

// A part's relationships by their ids; those that leave the package aside.
QHash<QString, Relationship> readRelationships(ZipArchive& zip, const QString& part, const QString& missing = {})
{
    QHash<QString, Relationship> found;
    XmlPart rels(zip, relationshipsOf(part), missing);
    while (rels.next()) {
        if (!rels.xml.isStartElement() || rels.xml.name() != u"Relationship"
            || attribute(rels.xml, u"TargetMode") == u"External")
            continue;
        const QStringView target = attribute(rels.xml, u"Target");
        // A target with a leading '/' counts from the package root, and zip names carry no such
        // slash; others are relative to the part's folder. cleanPath folds "..", so
        // "xl/worksheets/../styles.xml" becomes "xl/styles.xml", a name the zip can find.
        const QString name = target.startsWith(u'/') ? target.mid(1).toString() : folderOf(part) + target.toString();
        found.insert(attribute(rels.xml, u"Id").toString(),
                     {attribute(rels.xml, u"Type").toString(), QDir::cleanPath(name)});
    }
    return found;
}

// The target of the first relationship of a type, by the end of the type's
// name (transitional and strict files differ in the rest); empty if none.
QString targetOfType(const QHash<QString, Relationship>& rels, QStringView type)
{
    // Callers pass the type with its leading '/', so the whole last segment has to match and not
    // just its tail.
    for (const Relationship& r : rels)
        if (r.type.endsWith(type))
            return r.target;
    return QString();
}

// A text with Excel's escapes of characters XML cannot hold (_x000D_) undone.
QString unescaped(const QString& s)
{
    if (!s.contains(u"_x"))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        // An escape takes seven characters, hence the check that i + 6 is still inside the text.
        // "_x005F_x000D_" gives '_' for the first seven and resumes at "x000D_", which is copied
        // as it stands, so an escaped underscore yields the literal "_x000D_".
        if (s.at(i) == u'_' && i + 6 < s.size() && s.at(i + 1) == u'x' && s.at(i + 6) == u'_') {
            bool ok = false;
            const uint c = QStringView(s).sliced(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(c));
                i += 7;
                continue;
            }
        }
        // Also reached when the four characters are no hex number: the underscore is kept and the
        // scan goes on one character later.
        out += s.at(i++);
    }
    return out;
}

// The column of a cell reference ("B2" is 2); 0 when it has none.
int columnOf(QStringView ref)
{
    // Letters are digits from 1 to 26 in base 26: "AA12" gives 1, then 1 * 26 + 1 = 27, and stops
    // at the '1'. "XFD" gives 16384, the last column allowed. Checking the limit at each letter
    // keeps a long run of letters from overflowing; the result is then -1.
    int column = 0;
    for (const QChar c : ref) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        column = column * 26 + (u - u'A' + 1);
        if (column > maxColumns)
            return -1;
    }
    return column;
}

class XlsxReader : public SheetReader {
public:
    explicit XlsxReader(const QString& path) : zip(path, damagedBook())
    {
        // The root relationships are the first part needed, so a zip without them is reported as
        // no Excel book rather than by the part's name.
        const QString workbook = targetOfType(readRelationships(zip, QString(), damagedBook()), u"/officeDocument");
        if (workbook.isEmpty())
            throw SheetError(damagedBook());
        const QString firstSheet = readWorkbook(workbook);
        const QHash<QString, Relationship> rels = readRelationships(zip, workbook);
        const auto sheet = rels.constFind(firstSheet);
        if (firstSheet.isEmpty() || sheet == rels.cend())
            throw SheetError(noSheet());
        if (const QString styles = targetOfType(rels, u"/styles"); !styles.isEmpty())
            readStyles(styles);
        if (const QString shared = targetOfType(rels, u"/sharedStrings"); !shared.isEmpty())
            readSharedStrings(shared);
        // Opening a member closes the one before, so no other part may be read from the zip once
        // the sheet is being streamed.
        part.emplace(zip, sheet->target);
    }

    bool next(Row& row) override
    {
        // The part is tested on each turn because endElement() drops it at the end of the rows.
        // Once it is gone, further calls return false.
        while (part && part->next()) {
            const QXmlStreamReader& x = part->xml;
            switch (x.tokenType()) {
            case QXmlStreamReader::StartElement: startElement(x, row); break;
            case QXmlStreamReader::Characters:
                // One text can arrive as several Characters tokens, for instance when a chunk ends
                // inside it, so pieces are appended and not assigned.
                if (collecting)
                    *collecting += x.text();
                break;
            case QXmlStreamReader::EndElement:
                if (endElement(x.name(), row))
                    return true;
                break;
            default: break;
            }
        }
        // The rest of the part after the rows is not needed.
        part.reset();
        return false;
    }

private:
    // The sheet's id among the workbook's relationships, of the first sheet.
    QString readWorkbook(const QString& name)
    {
        XmlPart p(zip, name, damagedBook());
        QString first;
        while (p.next()) {
            if (!p.xml.isStartElement())
                continue;
            if (p.xml.name() == u"workbookPr") {
                const QStringView v = attribute(p.xml, u"date1904");
                date1904 = v == u"1" || v == u"true";
            } else if (p.xml.name() == u"sheet" && first.isEmpty()) {
                // Attributes are matched by local name, so "id" finds r:id, the relationship's id,
                // and not the separate sheetId. The first sheet element with an id wins.
                first = attribute(p.xml, u"id").toString();
            }
        }
        return first;
    }

    // Fills dateStyles with one flag per xf of cellXfs, in file order, since a cell's s attribute
    // is an index into that list. The xf elements of cellStyleXfs are passed over: counting them
    // would shift the indexes. Custom formats come earlier in the part than cellXfs, so they are
    // known by then, and a custom code takes precedence over the built-in meaning of the same id.
    void readStyles(const QString& name)
    {
        XmlPart p(zip, name);
        QHash<int, bool> custom;
        bool inCellFormats = false;
        while (p.next()) {
            const QStringView n = p.xml.name();
            if (p.xml.isEndElement() && n == u"cellXfs")
                inCellFormats = false;
            if (!p.xml.isStartElement())
                continue;
            const int id = attribute(p.xml, u"numFmtId").toInt();
            if (n == u"numFmt")
                custom.insert(id, isDateFormatCode(attribute(p.xml, u"formatCode")));
            else if (n == u"cellXfs")
                inCellFormats = true;
            else if (n == u"xf" && inCellFormats)
                dateStyles.push_back(custom.value(id, builtinDate(id)));
        }
    }

    // Collects the shared strings in file order, as cells name them by position. The t runs of a
    // rich text are joined into one string, while phonetic readings (rPh) are left out.
    void readSharedStrings(const QString& name)
    {
        XmlPart p(zip, name);
        QString text;
        bool inText = false, inPhonetic = false;
        while (p.next()) {
            const QStringView n = p.xml.name();
            switch (p.xml.tokenType()) {
            case QXmlStreamReader::StartElement:
                if (n == u"si")
                    text.clear();
                else if (n == u"rPh")
                    inPhonetic = true;
                else if (n == u"t")
                    inText = !inPhonetic;
                break;
            case QXmlStreamReader::Characters:
                if (inText)
                    text += p.xml.text();
                break;
            // Each si adds an entry even when its text is empty; skipping one would shift the
            // index of those after it.
            case QXmlStreamReader::EndElement:
                if (n == u"t")
                    inText = false;
                else if (n == u"rPh")
                    inPhonetic = false;
                else if (n == u"si")
                    strings.push_back(unescaped(text));
                break;
            default: break;
            }
        }
    }

    void startElement(const QXmlStreamReader& x, Row& row)
    {
        const QStringView n = x.name();
        if (n == u"row") {
            bool ok = false;
            const int r = attribute(x, u"r").toInt(&ok);
            // Row numbers strictly increase. After row 5, r="9" gives 9, while a missing r or
            // r="3" gives 6.
            rowNumber = ok && r > rowNumber ? r : rowNumber + 1;
            // The caller may pass the same Row again, and cells of a skipped empty row must not
            // linger either.
            row.cells.clear();
            column = 0;
        } else if (n == u"c") {
            const QStringView ref = attribute(x, u"r");
            // A cell without a reference stands right after the one before it; the first in a row
            // is column 1.
            const int at = ref.isEmpty() ? column + 1 : columnOf(ref);
            // Catches a reference without letters (0) and one past the last column (-1), so the
            // index column - 1 used later stays in range.
            if (at < 1 || at > maxColumns)
                throw SheetError(part->unreadable());
            column = at;
            type = attribute(x, u"t").toString();
            // A missing s gives 0, the first cell style, which is also the format's default.
            style = attribute(x, u"s").toInt();
            value.clear();
            inlineText.clear();
        } else if (n == u"v") {
            // Collection is switched on just for v and for inline t, so the text of a formula (f)
            // and the white space between elements are dropped; a formula cell is read by its
            // stored result.
            collecting = &value;
        } else if (n == u"is") {
            inInline = true;
        } else if (n == u"rPh") {
            inPhonetic = true;
        } else if (n == u"t" && inInline && !inPhonetic) {
            collecting = &inlineText;
        }
    }

    // True when a row with a cell that is not empty ends.
    bool endElement(QStringView n, Row& row)
    {
        if (n == u"v" || n == u"t") {
            collecting = nullptr;
        } else if (n == u"is") {
            inInline = false;
        } else if (n == u"rPh") {
            inPhonetic = false;
        } else if (n == u"c") {
            Cell c = cell();
            if (c.kind != Cell::Kind::Empty) {
                // The row grows when a non-empty cell arrives: with B and E filled its size goes
                // to 2, then to 5, and C and D are default empty cells. Empty cells at the end add
                // nothing.
                if (row.cells.size() < size_t(column))
                    row.cells.resize(size_t(column));
                row.cells[size_t(column) - 1] = std::move(c);
            }
        } else if (n == u"row") {
            row.number = rowNumber;
            // Cells are stored just when they hold something, so no cells means a blank row.
            // next() then reads on, while rowNumber has already counted it.
            return !row.cells.empty();
        } else if (n == u"sheetData") {
            // This destroys the reader whose buffer n points into, so neither n nor the token may
            // be used after it. next() sees the empty part and ends.
            part.reset();
        }
        return false;
    }

    // An empty text makes an Empty cell, so a formula that yields "" does not keep an otherwise
    // blank row.
    static Cell textCell(const QString& text)
    {
        Cell c;
        if (!text.isEmpty()) {
            c.kind = Cell::Kind::Text;
            c.text = text;
        }
        return c;
    }

    // The cell that ended, by its type.
    Cell cell()
    {
        if (type == u"s") {
            // The value is an index from 0 into the shared strings; an empty, non-numeric or
            // out-of-range one makes the sheet unreadable. The strings were unescaped when loaded
            // and must not be unescaped twice.
            bool ok = false;
            const qlonglong i = value.toLongLong(&ok);
            if (!ok || i < 0 || i >= qlonglong(strings.size()))
                throw SheetError(part->unreadable());
            return textCell(strings[size_t(i)]);
        }
        if (type == u"inlineStr")
            return textCell(unescaped(inlineText.isEmpty() ? value : inlineText));
        // str is the text result of a formula; e is an error such as #N/A, kept as text.
        if (type == u"str" || type == u"e")
            return textCell(unescaped(value));
        if (type == u"b")
            return textCell(value.isEmpty() ? QString() : value.trimmed() == u"1" ? QStringLiteral("ИСТИНА")
                                                                                   : QStringLiteral("ЛОЖЬ"));
        Cell c;
        if (type == u"d") {
            if (!value.isEmpty()) {
                c.kind = Cell::Kind::Date;
                // The first ten characters are the day: "2024-03-05T10:00:00" gives 2024-03-05. A
                // value that gives no valid day stays a Date, with the raw text beside it.
                c.date = QDate::fromString(value.left(10), Qt::ISODate);
                if (!c.date.isValid())
                    c.text = value;
            }
            return c;
        }
        // A cell that has a format but no value counts as empty.
        if (value.isEmpty())
            return c;
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok)
            throw SheetError(part->unreadable());
        // A style number outside the table is treated as no date format, and the value stays a
        // plain number.
        if (style >= 0 && size_t(style) < dateStyles.size() && dateStyles[size_t(style)]) {
            c.kind = Cell::Kind::Date;
            c.date = serialDate(number, date1904);
            // Excel's own day that never was.
            if (!date1904 && std::floor(number) == 60)
                c.text = QStringLiteral("29.02.1900");
        } else {
            c.kind = Cell::Kind::Number;
            c.number = number;
        }
        return c;
    }

    // Declared before part, which keeps a reference to it, so the archive is built first and
    // destroyed last.
    ZipArchive zip;
    bool date1904 = false;
    std::vector<QString> strings;
    std::vector<bool> dateStyles;   // by the cells' style numbers
    std::optional<XmlPart> part;    // the sheet, while rows are left

    // The row and cell being read.
    int rowNumber = 0;
    int column = 0;
    QString type, value, inlineText;
    int style = 0;
    // Points at value or inlineText while a v or an inline t is open, and is null otherwise.
    QString* collecting = nullptr;
    bool inInline = false, inPhonetic = false;
};

} // namespace

// Scans the code once and stops at the first date letter outside skipped text. "dd.mm.yyyy" is a
// date at its first d; in "\"dm\" 0.00" the letters are quoted, so it is not. Minutes share the
// letter m, so "h:mm" counts too, like the built-in time formats.
bool isDateFormatCode(QStringView code)
{
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code.at(i).unicode();
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        switch (c) {
        case u'"': quoted = true; break;
        // An escaped character, and those that only make room or fill.
        case u'\\':
        case u'_':
        // The character after any of these three is a literal, a width or a fill, so it is stepped
        // over even when it is a d, m or y.
        case u'*': ++i; break;
        // A colour, a locale, a condition or elapsed hours.
        case u'[':
            // Jumps to the closing bracket, and the loop steps past it, so the d of "[Red]0" is
            // not taken for a day. An unclosed bracket ends the scan.
            i = code.indexOf(u']', i);
            if (i < 0)
                return false;
            break;
        case u'd':
        case u'D':
        case u'm':
        case u'M':
        case u'y':
        case u'Y': return true;
        default: break;
        }
    }
    return false;
}

QDate serialDate(double serial, bool date1904)
{
    // Text such as "nan" or "inf" can parse as a double, and casting it to an integer below would
    // be undefined.
    if (!std::isfinite(serial))
        return QDate();
    // Half a millisecond up: a time just before midnight stored a little short.
    const double day = std::floor(serial + 0.5 / 86400000.0);
    // Both upper limits are 31.12.9999. The 1904 system starts 1462 days later than the 1900 one:
    // 2958465 - 1462 = 2957003.
    if (date1904)
        return day < 0 || day > 2957003 ? QDate() : QDate(1904, 1, 1).addDays(qint64(day));
    // The 1900 system counts a 29 February 1900 that never was.
    if (day < 1 || day == 60 || day > 2958465)
        return QDate();
    // The base moves back a day after serial 60 to make up for the day that does not exist: 59
    // from 31.12.1899 is 28.02.1900, and 61 from 30.12.1899 is 01.03.1900.
    return QDate(1899, 12, day < 60 ? 31 : 30).addDays(qint64(day));
}

std::unique_ptr<SheetReader> openXlsx(const QString& path) { return std::make_unique<XlsxReader>(path); }

} // namespace sheets
