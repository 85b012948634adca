/*
 * Builds a Word document in memory as XML and stores it as a zip package of three parts. writeDocx
 * opens the archive, adds the two fixed parts and then the document part that documentXml
 * assembles paragraph by paragraph through appendRun. A minizip call that fails inside ZipArchive
 * ends in a ReportError naming the path, except in the destructor, which has to stay silent. The
 * explicit close at the end is therefore what tells the caller that the archive was finished
 * properly.
 */
#include "docxwriter.h"

#include "reporterror.h"
#include "reportfile.h"

#include <QDateTime>
#include <QFile>
#include <minizip/zip.h>

namespace reports {

namespace {

const char contentTypes[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

// The target here, the part name in contentTypes and the entry name passed in writeDocx must all
// mean the same part; renaming one alone leaves a package whose document cannot be found.
const char packageRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

const char documentHead[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n"
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
const char documentTail[] = "</w:body></w:document>";

// XML 1.0's Char production.
bool allowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// One run of text: blanks kept, tabs and line ends as the run's own elements.
void appendRun(QByteArray& out, const QString& text)
{
    // Holds already escaped text until a tab, a line break or the end of the run, since those
    // elements stand beside w:t and not inside it. "a<" then a tab then "b" becomes a w:t with
    // "a&lt;", a w:tab, and a w:t with "b".
    QString pending;
    auto flushText = [&] {
        if (pending.isEmpty())
            return;
        out += R"(<w:t xml:space="preserve">)";
        out += pending.toUtf8();
        out += "</w:t>";
        pending.clear();
    };
    out += "<w:r>";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // A valid pair encodes U+10000 to U+10FFFF, all of which XML allows, so it skips the
        // filter below, which sees single UTF-16 units and would drop both halves.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            pending += ch;
            pending += text.at(++i);
            continue;
        }
        // A lone surrogate is no character at all.
        if (ch.isSurrogate() || !allowedInXml(ch.unicode()))
            continue;
        switch (ch.unicode()) {
        case '&': pending += QLatin1String("&amp;"); break;
        case '<': pending += QLatin1String("&lt;"); break;
        case '>': pending += QLatin1String("&gt;"); break;
        case '\t': flushText(); out += "<w:tab/>"; break;
        // CR LF counts as one break and a lone CR as one too, so CR CR LF gives two.
        case '\r':
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            [[fallthrough]];
        case '\n': flushText(); out += "<w:br/>"; break;
        default: pending += ch;
        }
    }
    flushText();
    out += "</w:r>";
}

// Closes the archive on every way out; a failed close is reported by close().
class ZipArchive {
public:
    explicit ZipArchive(const QString& path)
        : path(path), zip(zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE))
    {
        if (!zip)
            throw ReportError(cannotWrite(path, QString()));
    }
    ~ZipArchive()
    {
        if (zip)
            zipClose(zip, nullptr);
    }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    void add(const char* name, const QByteArray& data)
    {
        zip_fileinfo info{};
        const QDateTime now = QDateTime::currentDateTime();
        info.tmz_date.tm_sec = uInt(now.time().second());
        info.tmz_date.tm_min = uInt(now.time().minute());
        info.tmz_date.tm_hour = uInt(now.time().hour());
        info.tmz_date.tm_mday = uInt(now.date().day());
        // minizip counts months from 0, QDate from 1: May goes in as 4.
        info.tmz_date.tm_mon = uInt(now.date().month() - 1);
        info.tmz_date.tm_year = uInt(now.date().year());
        check(zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0));
        const int written = zipWriteInFileInZip(zip, data.constData(), unsigned(data.size()));
        // The entry is closed before either result is checked, because check throws and would
        // otherwise leave it open after a failed write.
        const int closed = zipCloseFileInZip(zip);
        check(written);
        check(closed);
    }

    void close()
    {
        // zipClose releases the handle even when it fails, so the member is cleared first;
        // otherwise the destructor would close it again once check throws.
        zipFile closing = zip;
        zip = nullptr;
        check(zipClose(closing, nullptr));
    }

private:
    void check(int result) const
    {
        if (result != ZIP_OK)
            throw ReportError(cannotWrite(path, QString()));
    }
    QString path;
    zipFile zip;
};

QByteArray documentXml(const QStringList& paragraphs)
{
    QByteArray out(documentHead);
    for (const QString& text : paragraphs) {
        // An empty text still yields a paragraph, so blank lines survive: "A", "", "B" gives
        // three.
        if (text.isEmpty()) {
            out += "<w:p/>";
            continue;
        }
        out += "<w:p>";
        appendRun(out, text);
        out += "</w:p>";
    }
    out += documentTail;
    return out;
}

} // namespace

void writeDocx(const QString& path, const QStringList& paragraphs)
{
    ZipArchive zip(path);
    zip.add("[Content_Types].xml", QByteArray(contentTypes));
    zip.add("_rels/.rels", QByteArray(packageRels));
    zip.add("word/document.xml", documentXml(paragraphs));
    zip.close();
}

} // namespace reports
