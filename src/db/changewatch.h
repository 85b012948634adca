#pragma once

#include "connectionsettings.h"

#include <QObject>
#include <memory>

namespace db {

// Tells when the registry changed, whoever changed it, at no cost while it
// does not: a thread of its own with a connection of its own. On a server it
// listens, over a PgLink of its own whose waits give up at once when the
// watch stops, for the notices that every commit sends and waits on the socket;
// a notice only wakes it (any login can send one, with any payload): the
// revision is read on the server, at most once every serverRestMs however
// many notices come. A connection that breaks is made again, and the
// revision is read once since the notices sent meanwhile are lost. On a file it asks SQLite every
// half second whether the file changed (PRAGMA data_version), which reads no
// more than the file's header, and reads the revision when it did.
class ChangeWatch : public QObject {
    Q_OBJECT
public:
    explicit ChangeWatch(const ConnectionSettings& settings, QObject* parent = nullptr);
    ~ChangeWatch() override;

    // How often a file is asked; a server needs no asking.
    static constexpr int fileIntervalMs = 500;
    // How long the server's watch rests after a read of the revision: the
    // notices that come meanwhile cost one more read.
    static constexpr int serverRestMs = 200;

signals:
    // The registry's revision as read after a change, once when watching
    // starts and after every connection made again; -1 when it could not be
    // read. Delivered on the thread that made the watch.
    void changed(qint64 revision);
    // On a file, looked at with every asking: true when the process lost its
    // locks on it or its journal was removed (saves are refused until the
    // program's connection opens again), false once the watch opened again
    // on fresh locks.
    void locksLost(bool lost);

private:
    struct Worker;
    std::unique_ptr<Worker> worker;
};

} // namespace db
