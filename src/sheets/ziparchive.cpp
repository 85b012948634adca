/*
 * Reads zip members through minizip and feeds them to an XML stream reader piece by piece.
 * ZipArchive holds one cursor and at most one open member, so parts are read one after another.
 * XmlPart opens its member on construction and pulls chunks from the archive when the parser runs
 * dry, so opening another member cuts off an unfinished part.
 */
#include "ziparchive.h"

#include "dberror.h"
#include "sheetreader.h"

#include <QFile>
#include <QFileInfo>
#include <minizip/unzip.h>

namespace sheets {

namespace {

constexpr qint64 chunkBytes = 64 * 1024;
// minizip's comparison of names that ignores the case of letters: the
// parts of an Open Packaging file are named without regard to it.
constexpr int anyCase = 2;

} // namespace

ZipArchive::ZipArchive(const QString& path, const QString& damaged) : damaged(damaged)
{
    // Checked first so that a missing or locked file is named in the message and not called
    // damaged.
    if (!QFileInfo(path).isReadable())
        throw SheetError(QStringLiteral("Не удалось открыть файл «%1»").arg(path));
    const QByteArray name = QFile::encodeName(path);
    try {
        zip = unzOpen64(name.constData());
    } catch (const db::DbError& e) {
        // minizip itself could not be loaded.
        throw SheetError(e.message());
    }
    if (!zip)
        throw SheetError(damaged);
}

ZipArchive::~ZipArchive()
{
    // Calls minizip directly, as closeMember() can throw and a destructor must not. The result is
    // ignored.
    if (memberOpen)
        unzCloseCurrentFile(zip);
    unzClose(zip);
}

void ZipArchive::fail()
{
    throw SheetError(damaged);
}

void ZipArchive::closeMember()
{
    if (!memberOpen)
        return;
    // Cleared before the close, so that if fail() throws, the destructor does not close the member
    // again.
    memberOpen = false;
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        fail();
}

bool ZipArchive::open(const QString& name)
{
    closeMember();
    const int found = unzLocateFile(zip, name.toUtf8().constData(), anyCase);
    // A missing name is an ordinary answer left to the caller; other errors throw.
    if (found == UNZ_END_OF_LIST_OF_FILE)
        return false;
    if (found != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        fail();
    memberOpen = true;
    return true;
}

QByteArray ZipArchive::read(qint64 max)
{
    QByteArray chunk;
    if (!memberOpen)
        return chunk;
    chunk.resize(max);
    const int n = unzReadCurrentFile(zip, chunk.data(), unsigned(max));
    if (n < 0)
        fail();
    chunk.resize(n);
    // At the end, the close checks what was read against the member's CRC.
    if (n == 0)
        closeMember();
    return chunk;
}

qint64 ZipArchive::unpackedBytes()
{
    // Walking the directory moves the cursor shared with open(), so the member being read is given
    // up; open it again to read it.
    closeMember();
    qint64 total = 0;
    for (int at = unzGoToFirstFile(zip); at != UNZ_END_OF_LIST_OF_FILE; at = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (at != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            fail();
        total += qint64(info.uncompressed_size);
    }
    return total;
}

XmlPart::XmlPart(ZipArchive& zip, const QString& name, const QString& missing) : zip(zip), name(name)
{
    if (!zip.open(name))
        throw SheetError(missing.isEmpty() ? QStringLiteral("Книга повреждена: в ней нет части «%1»").arg(name)
                                           : missing);
}

QString XmlPart::unreadable() const
{
    return QStringLiteral("Книга повреждена: не читается её часть «%1»").arg(name);
}

bool XmlPart::next()
{
    for (;;) {
        if (xml.readNext() == QXmlStreamReader::EndDocument)
            return false;
        if (!xml.hasError())
            return true;
        // Running out of data is the one error that can be mended by feeding more. Once the member
        // has nothing left, the parser gets one more try, and the same error then means the
        // document is cut short.
        if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || fedAll)
            throw SheetError(unreadable());
        const QByteArray chunk = zip.read(chunkBytes);
        if (chunk.isEmpty())
            fedAll = true;
        else
            xml.addData(chunk);
    }
}

QStringView attribute(const QXmlStreamReader& xml, QStringView name)
{
    for (const QXmlStreamAttribute& a : xml.attributes())
        if (a.name() == name)
            return a.value();
    return {};
}

} // namespace sheets
