#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

namespace sheets {

// A zip file's members read one at a time through minizip. Every failure of
// the zip throws SheetError with `damaged`, the clerk's text for the kind of
// file it should have been.
class ZipArchive {
public:
    ZipArchive(const QString& path, const QString& damaged);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Makes the member the one read, closing the one before; false when
    // the zip has no member of that name (the case of letters aside).
    bool open(const QString& name);
    // Up to `max` bytes more of the member open; empty at its end, which
    // also checks its CRC.
    QByteArray read(qint64 max);
    // The sum of every member's unpacked size.
    qint64 unpackedBytes();
    QString damagedText() const { return damaged; }

private:
    void closeMember();
    [[noreturn]] void fail();
    void* zip = nullptr;
    bool memberOpen = false;
    QString damaged;
};

// One XML part of a zip read as a stream of tokens, fed a chunk at a time:
// the part itself is never held whole.
class XmlPart {
public:
    // Throws SheetError when the zip has no such part: `missing`, or a text
    // that names the part.
    XmlPart(ZipArchive& zip, const QString& name, const QString& missing = QString());
    // Moves to the next token; false at the end of the document. Throws
    // SheetError when the part is no well-formed XML.
    bool next();
    QXmlStreamReader xml;
    // The clerk's text for a part that cannot be read.
    QString unreadable() const;

private:
    ZipArchive& zip;
    QString name;
    bool fedAll = false;
};

// An attribute by its local name, whatever its namespace.
QStringView attribute(const QXmlStreamReader& xml, QStringView name);

} // namespace sheets
