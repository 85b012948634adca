#include "sqlitedriver.h"

#include "dberror.h"
#include "sqlitestmt.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

namespace db {

ContractInfo SqliteDriver::contract()
{
    ContractInfo info;
    const qint64 objects = scalar("SELECT count(*) FROM sqlite_master");
    const qint64 appId = scalar("PRAGMA application_id");
    if (objects == 0 && appId == 0) {
        info.state = ContractState::Empty;
        return info;
    }
    if (appId != applicationId) {
        info.state = ContractState::Foreign;
        return info;
    }
    info.state = ContractState::Installed;
    info.version = int(scalar("PRAGMA user_version"));
    return info;
}

void SqliteDriver::runScript(const QByteArray& script)
{
    exec(script.constData());
}

void SqliteDriver::refuseUpgradeIfReadOnly()
{
    if (!writable)
        throw DbError(QStringLiteral("Файл %1 открыт только для чтения").arg(file), Reason::ReadOnly);
}

// Made while this connection holds the write lock, so that the copy is of
// the version about to be upgraded and no second program makes one at the
// same time. A second connection of this program's reads it, as readers do:
// SQLite's copies refuse a connection that holds the write lock, and opening
// the database file in any other way would drop the process's locks on it.
// It is written under a temporary name, so that a copy left by an earlier
// attempt is replaced only by a complete one.
void SqliteDriver::keepCopyBeforeUpgrade(int version)
{
    const QString backup = file + QStringLiteral(".v%1.bak").arg(version);
    const QString failed = QStringLiteral("Не удалось сохранить копию базы данных в %1: ").arg(backup);
    const QByteArray partial = QFile::encodeName(backup + QStringLiteral(".part"));
    ::unlink(partial.constData());
    {
        SqliteDriver source(file, lockWait, Access::ReadWrite, &opened);
        Stmt stmt(source.prepare("VACUUM INTO ?1"));
        if (sqlite3_bind_text(stmt.get(), 1, partial.constData(), int(partial.size()), SQLITE_TRANSIENT) != SQLITE_OK
            || sqlite3_step(stmt.get()) != SQLITE_DONE) {
            const QString cause = QString::fromUtf8(sqlite3_errmsg(source.db));
            ::unlink(partial.constData());
            throw DbError(failed + cause);
        }
    }
    // One step that also replaces an older copy.
    if (::rename(partial.constData(), QFile::encodeName(backup).constData()) != 0) {
        const QString cause = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(partial.constData());
        throw DbError(failed + cause);
    }
}

} // namespace db
