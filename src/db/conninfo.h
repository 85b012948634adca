#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace db {

// A PostgreSQL connection string read the way its writer meant it, keyword by
// keyword, with what must never be shown: the password and every piece of it
// that a malformed URI lets libpq file under another keyword (a '/' in the
// password makes it a port, an '@' part of the host), raw and percent-decoded.
class ConnInfo {
public:
    // Throws DbError (a sentence of our own, never libpq's, which may echo the
    // string) when the string cannot be read or libpq would not read the user
    // and password as written.
    static ConnInfo parse(const QByteArray& conninfo);
    // The keywords every connection of the program to the registry's server
    // is made with: the string's own, the database and the connect timeout
    // defaulted where it names none, and always the program's client
    // encoding and, unless named, its name as the application's. Throws as
    // parse() does.
    static ConnInfo forRegistry(const QByteArray& conninfo);
    // The database the registry lives in when the string names none.
    static constexpr const char* defaultDatabase = "Avto";

    std::vector<QByteArray> keys, values;

    QString value(const char* keyword) const;
    // The text with every secret piece replaced.
    QString scrub(QString text) const;
    const QStringList& secrets() const { return secretPieces; }

private:
    QStringList secretPieces;
};

// Every secret piece a connection string holds, whether or not libpq can read it.
QStringList secretsOf(const QByteArray& conninfo);
// The text with every secret piece of the connection string replaced.
QString scrubSecrets(const QByteArray& conninfo, QString text);

} // namespace db
