#include "conninfo.h"

#include "dberror.h"

#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <libpq-fe.h>

namespace db {

namespace {

bool isUri(const QByteArray& s)
{
    return s.startsWith("postgresql://") || s.startsWith("postgres://");
}

// %XX decoded where it is valid, anything else kept as it stands.
QByteArray leniently(const QByteArray& s)
{
    QByteArray out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(uchar(s[i + 1])) && std::isxdigit(uchar(s[i + 2]))) {
            out += char(s.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
            continue;
        }
        out += s[i];
    }
    return out;
}

struct UriParts {
    QByteArray user, password;
    bool hasUserinfo = false;
};

// The user and password as the writer of a URI meant them: everything up to
// the last '@' is the user information, whatever it holds.
UriParts uriUserinfo(const QByteArray& s)
{
    UriParts p;
    const QByteArray rest = s.mid(s.indexOf("://") + 3);
    const qsizetype at = rest.lastIndexOf('@');
    if (at < 0)
        return p;
    p.hasUserinfo = true;
    const QByteArray info = rest.left(at);
    const qsizetype colon = info.indexOf(':');
    p.user = colon < 0 ? info : info.left(colon);
    if (colon >= 0)
        p.password = info.mid(colon + 1);
    return p;
}

// The raw text of every password a string spells, in whatever syntax.
QList<QByteArray> rawPasswords(const QByteArray& s)
{
    QList<QByteArray> found;
    if (isUri(s)) {
        const UriParts p = uriUserinfo(s);
        if (!p.password.isEmpty())
            found << p.password;
        static const QRegularExpression query(QStringLiteral("[?&]password=([^&]*)"));
        for (auto it = query.globalMatch(QString::fromUtf8(s)); it.hasNext();)
            found << it.next().captured(1).toUtf8();
        return found;
    }
    static const QRegularExpression keyword(QStringLiteral("(?:^|\\s)password\\s*=\\s*"));
    const QString text = QString::fromUtf8(s);
    for (auto it = keyword.globalMatch(text); it.hasNext();) {
        qsizetype i = it.next().capturedEnd();
        QString value;
        if (i < text.size() && text[i] == QLatin1Char('\'')) {
            // Quoted: up to the closing quote, or to the end when there is none.
            for (++i; i < text.size() && text[i] != QLatin1Char('\''); ++i) {
                if (text[i] == QLatin1Char('\\') && i + 1 < text.size())
                    ++i;
                value += text[i];
            }
        } else {
            for (; i < text.size() && !text[i].isSpace(); ++i)
                value += text[i];
        }
        found << value.toUtf8();
    }
    return found;
}

} // namespace

QStringList secretsOf(const QByteArray& conninfo)
{
    QStringList secrets;
    static const QRegularExpression separators(QStringLiteral("[@/:?#&=,\\[\\]\\s]+"));
    for (const QByteArray& raw : rawPasswords(conninfo.trimmed())) {
        for (const QByteArray& form : {raw, leniently(raw)}) {
            const QString whole = QString::fromUtf8(form);
            if (whole.isEmpty())
                continue;
            secrets << whole;
            // A piece is long enough to be recognised; shorter ones would
            // blot out the rest of the message.
            for (const QString& piece : whole.split(separators, Qt::SkipEmptyParts))
                if (piece.size() >= 3)
                    secrets << piece;
        }
    }
    secrets.removeDuplicates();
    // Longest first, so that a piece never leaves part of a longer form behind.
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return secrets;
}

namespace {
QString blotted(const QStringList& secrets, QString text)
{
    for (const QString& piece : secrets)
        text.replace(piece, QStringLiteral("***"));
    return text;
}
} // namespace

QString scrubSecrets(const QByteArray& conninfo, QString text)
{
    return blotted(secretsOf(conninfo), std::move(text));
}

ConnInfo ConnInfo::parse(const QByteArray& conninfo)
{
    const QString malformed = QStringLiteral(
        "Строка соединения с сервером PostgreSQL записана неверно; проверьте её в AVTO_DATABASE.");
    ConnInfo info;
    info.secretPieces = secretsOf(conninfo);
    // libpq's own complaint quotes the string, password and all: it is not passed on.
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &parseError);
    PQfreemem(parseError);
    if (!options)
        throw DbError(malformed);
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        info.keys.emplace_back(o->keyword);
        info.values.emplace_back(o->val);
    }
    PQconninfoFree(options);
    const QByteArray trimmed = conninfo.trimmed();
    if (isUri(trimmed)) {
        // A '/' or '@' in an unencoded password moves parts of it into the
        // host, port or database name, where the server's reply would show them.
        const UriParts meant = uriUserinfo(trimmed);
        if (meant.hasUserinfo
            && (info.value("user").toUtf8() != leniently(meant.user)
                || (!meant.password.isEmpty() && info.value("password").toUtf8() != leniently(meant.password))))
            throw DbError(malformed);
    }
    return info;
}

ConnInfo ConnInfo::forRegistry(const QByteArray& conninfo)
{
    ConnInfo info = parse(conninfo);
    bool hasDbname = false, hasTimeout = false;
    for (std::size_t i = 0; i < info.keys.size();) {
        // Texts go to and come from the server as UTF-8, whatever the string says.
        if (info.keys[i] == "client_encoding") {
            info.keys.erase(info.keys.begin() + std::ptrdiff_t(i));
            info.values.erase(info.values.begin() + std::ptrdiff_t(i));
            continue;
        }
        hasDbname = hasDbname || info.keys[i] == "dbname";
        hasTimeout = hasTimeout || info.keys[i] == "connect_timeout";
        ++i;
    }
    const auto add = [&info](const char* key, const char* value) {
        info.keys.emplace_back(key);
        info.values.emplace_back(value);
    };
    if (!hasDbname)
        add("dbname", defaultDatabase);
    if (!hasTimeout)
        add("connect_timeout", "10");
    add("client_encoding", "UTF8");
    add("fallback_application_name", "avto");
    return info;
}

QString ConnInfo::value(const char* keyword) const
{
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == keyword)
            return QString::fromUtf8(values[i]);
    return {};
}

QString ConnInfo::scrub(QString text) const
{
    return blotted(secretPieces, std::move(text));
}

} // namespace db
