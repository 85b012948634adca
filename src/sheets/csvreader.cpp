/*
 * Turns a file of separated values into rows of text cells in two passes. The constructor reads
 * all the bytes once to choose the encoding, rewinds, and settles the separator from the first
 * line; next() then pulls records through readRecord, which takes characters from `pending`. When
 * more() finds that text used up, fill() decodes another chunk.
 */
#include "csvreader.h"

#include <QFile>
#include <QStringDecoder>
#include <cstring>
#include <optional>

namespace sheets {

namespace {

constexpr qint64 chunkBytes = 64 * 1024;

// Windows-1251 from 0x80 to 0xBF; 0xC0 to 0xFF are А to я in order. 0x98
// has no character and stays the control character of its number.
constexpr char16_t cp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

QString notText() { return QStringLiteral("Файл не является текстом в кодировке UTF-8 или Windows-1251"); }
QString cannotOpen(const QString& path) { return QStringLiteral("Не удалось открыть файл «%1»").arg(path); }
QString cannotRead(const QString& path) { return QStringLiteral("Не удалось прочитать файл «%1»").arg(path); }

// Whether a stream of bytes fed in pieces is well-formed UTF-8: no overlong
// forms, no surrogates, nothing past U+10FFFF, no sequence left unfinished.
class Utf8Check {
public:
    // State carries over between calls, so a sequence cut by a chunk's end goes on in the next
    // one. Once `ok` is false it stays so.
    void feed(const unsigned char* p, qint64 n)
    {
        for (const unsigned char* end = p + n; ok && p < end; ++p) {
            const unsigned char b = *p;
            if (need > 0) {
                ok = b >= low && b <= high;
                // Only the first continuation byte can have a narrower range, so the full one is
                // restored after it.
                low = 0x80;
                high = 0xBF;
                --need;
            } else if (b >= 0x80) {
                start(b);
            }
        }
    }
    bool valid() const { return ok && need == 0; }

private:
    void start(unsigned char b)
    {
        // 0xC0, 0xC1, anything above 0xF4 and a stray continuation byte start no valid sequence.
        if (b >= 0xC2 && b <= 0xDF)
            need = 1;
        else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            // The second byte's range shuts out bad forms: E0 9F would be overlong, ED A0 a
            // surrogate.
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            // F0 8F would be overlong, and F4 90 lies past U+10FFFF.
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else
            ok = false;
    }
    bool ok = true;
    int need = 0;
    unsigned char low = 0x80, high = 0xBF;
};

class CsvReader : public SheetReader {
public:
    explicit CsvReader(const QString& path) : path(path), file(path)
    {
        if (!file.open(QIODevice::ReadOnly))
            throw SheetError(cannotOpen(path));
        // A first pass over the bytes tells the encoding; a NUL is no text.
        Utf8Check utf8;
        QByteArray chunk;
        bool bom = false, first = true;
        while (!(chunk = file.read(chunkBytes)).isEmpty()) {
            if (std::memchr(chunk.constData(), 0, size_t(chunk.size())))
                throw SheetError(notText());
            if (first)
                bom = chunk.startsWith("\xEF\xBB\xBF");
            first = false;
            utf8.feed(reinterpret_cast<const unsigned char*>(chunk.constData()), chunk.size());
        }
        // A failed read also ends the loop above, so the error is asked for here. The seek goes
        // back for the second pass, past the three bytes of a BOM if there is one.
        if (file.error() != QFileDevice::NoError || !file.seek(bom ? 3 : 0))
            throw SheetError(cannotRead(path));
        // Pure ASCII and an empty file count as UTF-8.
        if (utf8.valid())
            decoder.emplace(QStringConverter::Utf8);
        findSeparator();
    }

    bool next(Row& row) override
    {
        std::vector<QString> fields;
        while (readRecord(fields)) {
            // Blank records are counted before they are skipped, so later rows keep their numbers;
            // a line break inside quotes adds none.
            ++record;
            row.number = record;
            row.cells.clear();
            for (QString& f : fields) {
                Cell c;
                if (!f.isEmpty()) {
                    c.kind = Cell::Kind::Text;
                    c.text = std::move(f);
                }
                row.cells.push_back(std::move(c));
            }
            // Empty cells at the end are dropped: a;; gives one cell, and ;; gives no row at all.
            while (!row.cells.empty() && row.cells.back().kind == Cell::Kind::Empty)
                row.cells.pop_back();
            if (!row.cells.empty())
                return true;
        }
        return false;
    }

private:
    // More decoded text after what is still unread; false at the end.
    bool fill()
    {
        // What has been read is dropped and `pos` goes back to 0, so an index into `pending` taken
        // before this call may be stale after it.
        pending.remove(0, pos);
        pos = 0;
        if (atEnd)
            return false;
        const QByteArray chunk = file.read(chunkBytes);
        if (file.error() != QFileDevice::NoError)
            throw SheetError(cannotRead(path));
        if (chunk.isEmpty()) {
            atEnd = true;
            return false;
        }
        if (decoder) {
            // The decoder keeps an unfinished sequence for the next chunk, so true can be returned
            // with no character added; more() loops for that reason.
            pending += decoder->decode(chunk);
        } else {
            const qsizetype at = pending.size();
            pending.resize(at + chunk.size());
            QChar* out = pending.data() + at;
            for (const char b : chunk)
                *out++ = fromCp1251(static_cast<unsigned char>(b));
        }
        return true;
    }

    // Whether a character is left to read, past empty chunks (a decoder
    // waiting for the rest of a character).
    bool more()
    {
        while (pos >= pending.size())
            if (!fill())
                return false;
        return true;
    }

    // The separator the first line (outside quotes) holds most of, ';' when
    // none; a first line "sep=X", as Excel writes it, names it and is no row.
    void findSeparator()
    {
        bool quoted = false;
        // `pos` is still 0 here, so fill() only appends and `end` stays right.
        qsizetype end = pos;
        for (;; ++end) {
            while (end >= pending.size())
                if (!fill()) {
                    end = -1;
                    break;
                }
            if (end < 0)
                break;
            const QChar c = pending.at(end);
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && (c == u'\n' || c == u'\r'))
                break;
        }
        const QStringView line = QStringView(pending).sliced(pos, (end < 0 ? pending.size() : end) - pos);
        if (line.size() == 5 && line.startsWith(u"sep=")) {
            // `record` is not touched, so the line below becomes row 1.
            separator = line.at(4);
            pos += line.size();
            skipLineEnd();
            return;
        }
        qsizetype best = 0;
        for (const QChar candidate : {u';', u'\t', u','}) {
            qsizetype count = 0;
            quoted = false;
            for (const QChar c : line) {
                if (c == u'"')
                    quoted = !quoted;
                else if (!quoted && c == candidate)
                    ++count;
            }
            // Only a higher count wins, so a tie goes to the earlier candidate: a;b,c has one of
            // each and keeps ';'.
            if (count > best) {
                best = count;
                separator = candidate;
            }
        }
    }

    void skipLineEnd()
    {
        // Takes CR, LF or CRLF as one line end, even when the pair is split between chunks.
        if (more() && pending.at(pos) == u'\r')
            ++pos;
        if (more() && pending.at(pos) == u'\n')
            ++pos;
    }

    // The fields of the next record; false at the end of the file.
    bool readRecord(std::vector<QString>& fields)
    {
        fields.clear();
        if (!more())
            return false;
        QString field;
        bool inQuotes = false, wasQuoted = false;
        while (more()) {
            // Copied, because the more() calls below may shift `pending`.
            const QChar c = pending.at(pos++);
            if (inQuotes) {
                // With ';' as separator, "a""b;c";d gives a"b;c and d: the doubled quote adds one
                // quote, and the separator inside quotes is plain text.
                if (c != u'"')
                    field += c;
                else if (more() && pending.at(pos) == u'"') {
                    field += c;
                    ++pos;
                } else
                    inQuotes = false;
            } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
                // A quote opens a quoted field only as its first character; in 5"x it is kept as
                // text.
                inQuotes = wasQuoted = true;
            } else if (c == separator) {
                fields.push_back(std::move(field));
                field = QString();
                wasQuoted = false;
            } else if (c == u'\n' || c == u'\r') {
                if (c == u'\r' && more() && pending.at(pos) == u'\n')
                    ++pos;
                break;
            } else {
                field += c;
            }
        }
        // The last field has no separator after it, so it is added here, at a line end or the end
        // of the file: a; gives two fields, a blank line one empty field.
        fields.push_back(std::move(field));
        return true;
    }

    QString path;
    QFile file;
    std::optional<QStringDecoder> decoder;   // UTF-8; none: Windows-1251
    QString pending;                         // decoded, from `pos` not yet read
    qsizetype pos = 0;
    bool atEnd = false;
    QChar separator = u';';
    int record = 0;
};

} // namespace

char16_t fromCp1251(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    // 0xC0 gives U+0410 and 0xFF gives U+044F.
    if (byte >= 0xC0)
        return char16_t(0x0410 + (byte - 0xC0));
    return cp1251High[byte - 0x80];
}

std::unique_ptr<SheetReader> openCsv(const QString& path) { return std::make_unique<CsvReader>(path); }

} // namespace sheets
