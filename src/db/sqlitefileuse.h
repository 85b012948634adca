#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <string>

namespace db {

// Which file a path names: its device and inode.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileId&) const = default;
    auto operator<=>(const FileId&) const = default;
};

// The file a path names now; none when nothing is there. stat() only: the
// registry's files are never opened outside SQLite.
std::optional<FileId> fileAt(const QString& path);

// Whether one of this process's descriptors of the file carries a POSIX
// lock, as its /proc/self/fdinfo tells: read whole, it never leaves a lock
// out, which /proc/locks, walked a page at a time, may do while other
// programs lock and unlock.
bool lockedThroughOwnDescriptor(const FileId& file);

// The journal of one SQLite file as this process opened it: its -wal and
// -shm, and the process's locks on the file and on the -shm. While the
// process holds those locks no other program removes the journal; a
// descriptor of the file or the -shm opened and closed anywhere in the
// process drops them all, and the next program that closes the file takes
// itself for the last one, puts the journal into the file and removes it.
// Commits after that go into a journal no one else sees.
struct SqliteJournal {
    FileId file, wal, shm;
    // The locks as /proc/locks names them ("fe:00:1234"); empty when the
    // process's locks did not show there when the journal was recorded (no
    // /proc, another pid namespace), and then only the files are compared.
    std::string fileLock, shmLock;

    // Taken once the connection works in the journal (WAL) and has read.
    static std::optional<SqliteJournal> record(const QString& path, const FileId& file);
    // Empty while the journal at the path is the one recorded and the locks
    // are held; otherwise what is wrong. Two stat() calls and one read of
    // /proc/locks.
    QString loss(const QString& path) const;
};

// The connections of this process to one file, in every thread: the
// program's own, its readers and the change watch. Once the file's journal
// is found lost they all go, closed without putting their journal into the
// file, and none opens on the stale locks until the last one has closed:
// SQLite shares a file's locks and its -shm among the process's connections,
// so a connection opened meanwhile would go on in the orphaned journal.
class SqliteFileUse {
public:
    enum class Opener { Program, Reader };
    // Counts a connection as open. A reader is refused (DbError with
    // Reason::LocksLost) while the file's connections are being closed; the
    // program's own connection waits up to `waitMs` for the last of them to
    // close, then opens afresh.
    SqliteFileUse(const FileId& file, Opener opener, int waitMs = 0);
    ~SqliteFileUse();
    SqliteFileUse(const SqliteFileUse&) = delete;
    SqliteFileUse& operator=(const SqliteFileUse&) = delete;
    const FileId& file() const { return id; }

    // The journal's loss found: every connection of the process to the file
    // is to close without a checkpoint. True for the first to find it.
    static bool markLost(const FileId& file);
    static bool lost(const FileId& file);
    // The journal the program's own connection recorded, for the others' checks.
    static void setJournal(const FileId& file, const SqliteJournal& journal);
    static std::optional<SqliteJournal> journal(const FileId& file);

private:
    FileId id;
};

} // namespace db
