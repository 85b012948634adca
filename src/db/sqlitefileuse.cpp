/*
 * Tells whether this process still holds the journal of a database file it opened, and makes its
 * connections agree on the answer. Files are told apart by device and inode, and held locks are
 * read from /proc. record() notes the -wal, the -shm and the names of both locks, setJournal()
 * shares that, and loss() compares it with what is there later. After markLost() the file's entry
 * in a process-wide table, guarded by one mutex, refuses readers; the program's own connection
 * waits for the open count to reach zero, then starts the entry anew.
 */
#include "sqlitefileuse.h"

#include "dberror.h"

#include <QFile>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace db {

namespace {

// A file of /proc read whole; empty when it cannot be read.
std::string procText(const char* path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[16384];
    // One read() may return only part of a /proc file, so reading goes on until it returns 0. An
    // interrupted read is tried again; another error ends the loop and keeps what was read so far.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return text;
}

// Every lock of the system, a line each; empty when it cannot be read.
std::string procLocks()
{
    return procText("/proc/locks");
}

// Calls `each` with the "device:inode" of every POSIX lock this process
// holds. A line reads "1: POSIX  ADVISORY  READ 1937 fe:00:10967569 128 128";
// one of a lock waited for has "->" after its number and is not held.
template <class Each>
void forOwnLocks(const std::string& text, Each&& each)
{
    const std::string pid = std::to_string(::getpid());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        std::array<std::string_view, 6> word;
        std::size_t words = 0, at = 0;
        while (words < word.size()) {
            const std::size_t from = line.find_first_not_of(' ', at);
            if (from == std::string_view::npos)
                break;
            std::size_t to = line.find(' ', from);
            if (to == std::string_view::npos)
                to = line.size();
            word[words++] = line.substr(from, to - from);
            at = to;
        }
        // In the sample line the words are "1:", "POSIX", "ADVISORY", "READ", "1937" and
        // "fe:00:10967569": word 4 is the process, word 5 the file. A lock waited for has "->" as
        // word 1 and fails the first test; a line of fewer than six words is skipped.
        if (words == word.size() && word[1] == "POSIX" && word[4] == pid)
            each(word[5]);
    }
}

// The name /proc/locks gives the process's lock on a file: its device as
// the kernel numbers it, which stat() may number otherwise (btrfs
// subvolumes), so a lock on the same inode names the device when the
// expected name is not there. Empty when the process holds no lock on it.
std::string lockName(const std::string& text, const FileId& id)
{
    // The colon in front keeps inode 1234 from matching a name that ends in 51234.
    const std::string inode = ':' + std::to_string(id.inode);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%02x:%02x%s", unsigned(major(dev_t(id.device))),
                  unsigned(minor(dev_t(id.device))), inode.c_str());
    std::string exact, sameInode;
    forOwnLocks(text, [&](std::string_view name) {
        if (name == expected)
            exact = name;
        else if (name.size() > inode.size() && name.substr(name.size() - inode.size()) == inode)
            sameInode = name;
    });
    return exact.empty() ? sameInode : exact;
}


// `open` counts the file's live SqliteFileUse objects. A lost entry outlives them, so the flag
// holds until the program's own connection resets it.
struct Entry {
    int open = 0;
    bool lost = false;
    std::optional<SqliteJournal> journal;
};

struct Table {
    std::mutex mutex;
    std::condition_variable closed;
    std::map<FileId, Entry> entries;
};

Table& table()
{
    static Table t;
    return t;
}

} // namespace

std::optional<FileId> fileAt(const QString& path)
{
    struct stat st {};
    // stat() follows symbolic links, so a link and its target give the same id. Any failure reads
    // as no file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

bool lockedThroughOwnDescriptor(const FileId& id)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool locked = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        struct stat st {};
        // stat() through the /proc link reaches the open file itself, even after its name was
        // removed, and opens no descriptor whose closing would drop the locks.
        if (::stat(link.c_str(), &st) != 0 || quint64(st.st_dev) != id.device || quint64(st.st_ino) != id.inode)
            continue;
        const std::string text = procText((std::string("/proc/self/fdinfo/") + entry->d_name).c_str());
        if (text.find("\nlock:") != std::string::npos) {
            locked = true;
            break;
        }
    }
    ::closedir(dir);
    return locked;
}

std::optional<SqliteJournal> SqliteJournal::record(const QString& path, const FileId& file)
{
    const std::optional<FileId> wal = fileAt(path + QStringLiteral("-wal"));
    const std::optional<FileId> shm = fileAt(path + QStringLiteral("-shm"));
    if (!wal || !shm)
        return std::nullopt;
    SqliteJournal journal{file, *wal, *shm, {}, {}};
    const std::string locks = procLocks();
    journal.fileLock = lockName(locks, file);
    journal.shmLock = lockName(locks, *shm);
    // loss() looks at fileLock alone to decide whether locks can be compared, so one missing name
    // clears both.
    if (journal.fileLock.empty() || journal.shmLock.empty())
        journal.fileLock.clear(), journal.shmLock.clear();
    return journal;
}

QString SqliteJournal::loss(const QString& path) const
{
    // A file that is gone gives no value, which also differs from the recorded id: removal and
    // replacement are caught by one comparison.
    if (fileAt(path + QStringLiteral("-wal")) != wal)
        return QStringLiteral("файл -wal рядом с ним не тот, что был открыт");
    if (fileAt(path + QStringLiteral("-shm")) != shm)
        return QStringLiteral("файл -shm рядом с ним не тот, что был открыт");
    if (fileLock.empty())
        return {};
    bool onFile = false, onShm = false;
    forOwnLocks(procLocks(), [&](std::string_view name) {
        onFile = onFile || name == fileLock;
        onShm = onShm || name == shmLock;
    });
    // A lock missing from /proc/locks is asked again where no line can slip.
    onFile = onFile || lockedThroughOwnDescriptor(file);
    onShm = onShm || lockedThroughOwnDescriptor(shm);
    if (!onFile || !onShm)
        return QStringLiteral("программа больше не держит блокировок %1")
            .arg(onFile ? QStringLiteral("файла -shm") : QStringLiteral("самого файла"));
    return {};
}

SqliteFileUse::SqliteFileUse(const FileId& file, Opener opener, int waitMs) : id(file)
{
    Table& t = table();
    std::unique_lock lock(t.mutex);
    Entry& e = t.entries[file];
    if (e.lost) {
        // A reader is refused at once, even when the count is already zero. The wait releases the
        // mutex, which lets the destructors count down.
        if (opener == Opener::Reader
            || !t.closed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return e.open == 0; }))
            throw DbError(QStringLiteral("Блокировки файла базы данных потеряны; его соединения ещё не закрыты"),
                          Reason::LocksLost);
        e = Entry{};
    }
    // Counted last: the destructor does not run after a constructor that throws, so a refused
    // connection must not have been counted.
    ++e.open;
}

SqliteFileUse::~SqliteFileUse()
{
    Table& t = table();
    {
        const std::lock_guard lock(t.mutex);
        const auto e = t.entries.find(id);
        // A lost entry stays at zero, or the next opener would find no trace of the loss.
        if (e != t.entries.end() && --e->second.open == 0 && !e->second.lost)
            t.entries.erase(e);
    }
    t.closed.notify_all();
}

bool SqliteFileUse::markLost(const FileId& file)
{
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    Entry& e = t.entries[file];
    // exchange() sets the flag and returns the old one: the first call gives true, a second false
    // until the entry is reset.
    return !std::exchange(e.lost, true);
}

bool SqliteFileUse::lost(const FileId& file)
{
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    const auto e = t.entries.find(file);
    return e != t.entries.end() && e->second.lost;
}

void SqliteFileUse::setJournal(const FileId& file, const SqliteJournal& journal)
{
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    t.entries[file].journal = journal;
}

std::optional<SqliteJournal> SqliteFileUse::journal(const FileId& file)
{
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    const auto e = t.entries.find(file);
    return e == t.entries.end() ? std::nullopt : e->second.journal;
}

} // namespace db
