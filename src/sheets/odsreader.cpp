/*
 * Reads the first sheet of an OpenDocument spreadsheet as a stream of rows. The constructor moves
 * the parser of content.xml to the first table's start tag; next() goes on from there, with
 * startElement collecting attributes and text state, endCell filling the caller's row and endRow
 * deciding whether it is returned. Repeat counts stand for runs of equal cells and rows, so
 * positions are found by counting, and repeated rows are handed out from `last` before more is
 * parsed.
 */
#include "odsreader.h"

#include "ziparchive.h"

#include <algorithm>
#include <optional>

namespace sheets {

namespace {

QString damagedTable() { return QStringLiteral("Файл повреждён или не является таблицей OpenDocument"); }

// The widest and longest sheet LibreOffice makes.
constexpr int maxColumns = 16384;
constexpr int maxRows = 1048576;

const QString officeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString tableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");

// A missing, zero, negative or unreadable count means 1.
int repeats(const QXmlStreamReader& x, const QString& ns, QLatin1StringView name)
{
    bool ok = false;
    const int n = x.attributes().value(ns, name).toInt(&ok);
    return ok && n > 0 ? n : 1;
}

class OdsReader : public SheetReader {
public:
    explicit OdsReader(const QString& path) : zip(path, damagedTable())
    {
        part.emplace(zip, QStringLiteral("content.xml"), damagedTable());
        // Up to the first table.
        while (part->next())
            if (part->xml.isStartElement() && part->xml.name() == u"table")
                return;
        throw SheetError(QStringLiteral("В книге нет ни одного листа"));
    }

    bool next(Row& row) override
    {
        if (repeatsLeft > 0) {
            --repeatsLeft;
            // For row 5 repeated 3 times, `last` is numbered 5 and repeatsLeft is 2, so this gives
            // rows 6 and 7.
            row = last;
            row.number = ++last.number;
            return true;
        }
        while (part && part->next()) {
            const QXmlStreamReader& x = part->xml;
            const QStringView n = x.name();
            switch (x.tokenType()) {
            case QXmlStreamReader::StartElement: startElement(x, row); break;
            case QXmlStreamReader::Characters:
                if (inText && !inAnnotation)
                    text += x.text();
                break;
            case QXmlStreamReader::EndElement:
                // The first table's end finishes the reading; later sheets are not read. The reset
                // destroys the reader that `x` and `n` refer to, so nothing after it may use them.
                if (n == u"table" && --tables == 0)
                    part.reset();
                else if (n == u"annotation")
                    inAnnotation = false;
                else if (n == u"p" || n == u"h")
                    inText = false;
                else if (n == u"table-cell" || n == u"covered-table-cell")
                    endCell(row);
                else if (n == u"table-row" && endRow(row))
                    return true;
                break;
            default: break;
            }
        }
        part.reset();
        return false;
    }

private:
    void startElement(const QXmlStreamReader& x, Row& row)
    {
        const QStringView n = x.name();
        // A comment on a cell holds paragraphs of its own, which must not reach the cell's text.
        if (inAnnotation)
            return;
        if (n == u"table") {
            ++tables;
        } else if (n == u"table-row") {
            row.cells.clear();
            rowRepeats = repeats(x, tableNs, QLatin1StringView("number-rows-repeated"));
            column = 0;
        } else if (n == u"table-cell" || n == u"covered-table-cell") {
            cellRepeats = repeats(x, tableNs, QLatin1StringView("number-columns-repeated"));
            // LibreOffice's own calcext:value-type beside it may differ.
            type = x.attributes().value(officeNs, QLatin1StringView("value-type")).toString();
            value = x.attributes().value(officeNs, QLatin1StringView(type == u"date" ? "date-value" : "value")).toString();
            text.clear();
            paragraphs = 0;
        } else if (n == u"annotation") {
            inAnnotation = true;
        } else if (n == u"p" || n == u"h") {
            // Paragraphs are counted because `text` may still be empty after the first one, and
            // the line break is due all the same.
            if (paragraphs++ > 0)
                text += u'\n';
            inText = true;
        } else if (inText && n == u"s") {
            text += QString(std::min(repeats(x, textNs, QLatin1StringView("c")), maxColumns), u' ');
        } else if (inText && n == u"tab") {
            text += u'\t';
        } else if (inText && n == u"line-break") {
            text += u'\n';
        }
    }

    Cell cell() const
    {
        Cell c;
        if (type == u"float" || type == u"percentage" || type == u"currency") {
            bool ok = false;
            c.number = value.toDouble(&ok);
            // A numeric type needs a readable value; the displayed text does not stand in for it.
            if (!ok)
                throw SheetError(part->unreadable());
            c.kind = Cell::Kind::Number;
            c.text = text;
        } else if (type == u"date") {
            c.kind = Cell::Kind::Date;
            // The first ten characters are the day: 2024-03-05T10:00:00 gives 2024-03-05.
            c.date = QDate::fromString(value.left(10), Qt::ISODate);
            c.text = text;
        } else if (!text.isEmpty()) {
            // Any other type, such as string or boolean, is taken by its displayed text.
            c.kind = Cell::Kind::Text;
            c.text = text;
        }
        return c;
    }

    void endCell(Row& row)
    {
        const Cell c = cell();
        const int from = column;
        column = std::min(maxColumns, column + cellRepeats);
        // An empty cell only moves `column`, so a long run of them at the end of a row builds
        // nothing.
        if (c.kind == Cell::Kind::Empty)
            return;
        // Two empty cells, then x repeated 3 times: `from` is 2 and `column` 5, so the resize adds
        // empty cells 0 and 1 and the fill sets 2 to 4.
        row.cells.resize(size_t(column));
        std::fill(row.cells.begin() + from, row.cells.end(), c);
    }

    // True when a row with a cell that is not empty ends.
    bool endRow(Row& row)
    {
        const int first = rowNumber + 1;
        // Blank rows are counted too, so after ten of them the next row is numbered 11.
        rowNumber = std::min(maxRows, rowNumber + rowRepeats);
        if (row.cells.empty() || first > maxRows)
            return false;
        row.number = first;
        repeatsLeft = rowNumber - first;
        // A copy, because the caller may change its row between calls.
        if (repeatsLeft > 0)
            last = row;
        return true;
    }

    ZipArchive zip;
    std::optional<XmlPart> part;   // content.xml, while rows are left
    // Starts at 1 because the constructor has already passed the first table's start tag.
    int tables = 1;                // the first one's and those inside it
    int rowNumber = 0, rowRepeats = 1, column = 0, cellRepeats = 1;
    int repeatsLeft = 0;
    Row last;
    QString type, value, text;
    int paragraphs = 0;
    bool inText = false, inAnnotation = false;
};

} // namespace

std::unique_ptr<SheetReader> openOds(const QString& path) { return std::make_unique<OdsReader>(path); }

} // namespace sheets
