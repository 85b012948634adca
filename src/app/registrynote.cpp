/*
 * Builds one line of text from a registry's place: a file gives its path and any read-only mark, a
 * server its database, host, login and role word, the last two through the helpers above.
 */
#include "registrynote.h"

#include "registryplace.h"

namespace {

// The role as the clerk knows it.
struct RoleWord {
    db::LoginRole role;
    const char* word;
};
const RoleWord roleWords[] = {
    {db::LoginRole::None, "без роли"},
    {db::LoginRole::Reader, "чтение"},
    {db::LoginRole::Clerk, "сотрудник"},
    {db::LoginRole::Supervisor, "старший"},
    {db::LoginRole::Owner, "владелец"},
};

QString wordOf(db::LoginRole role)
{
    for (const RoleWord& r : roleWords)
        if (r.role == role)
            return QString::fromUtf8(r.word);
    // A role missing from the table gives a null string, so the note would end in "()".
    return {};
}

// A local socket's folder means this machine; the usual port goes unsaid.
QString hostOf(const db::Whereabouts& where)
{
    const bool socket = where.host.startsWith(QLatin1Char('/')) || where.host.startsWith(QLatin1Char('@'));
    const QString host = socket || where.host.isEmpty() ? QStringLiteral("localhost") : where.host;
    // Port 5433 on a socket path gives "localhost:5433"; an empty port or 5432 leaves the host
    // alone.
    return where.port.isEmpty() || where.port == QLatin1String("5432") ? host : host + QLatin1Char(':') + where.port;
}

} // namespace

QString registryNote(const db::RegistryPlace& place)
{
    const db::Whereabouts& where = place.where;
    if (!place.onServer())
        return QStringLiteral("Реестр: ") + where.file + (place.readOnly ? QStringLiteral(" — только чтение") : QString());
    // One arg call fills all four places in a single pass, so a "%2" inside a database name stays
    // as it is.
    return QStringLiteral("Реестр: %1 на %2, вход %3 (%4)")
        .arg(where.database, hostOf(where), where.login, wordOf(place.role));
}
