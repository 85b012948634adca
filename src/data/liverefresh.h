#pragma once

#include "connection.h"
#include "dberror.h"
#include "refreshhold.h"
#include "rowset.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace db {
class ChangeWatch;
class Dataset;
class ViewReader;
}

// Follows the changes that others make to the registry: whenever the watch
// says it changed, every open dataset given is brought up to date by the
// delta reload, read in the background on a reader connection, and takes
// its new rows keeping the clerk's place. A dataset that already shows the
// registry's revision (after the program's own save and reload) is left
// alone, and one held by a modal window waits until it is let go. The reads
// go over one reader connection of its own, kept between rounds and made
// again only once it broke; on a server each list waits at most
// lockWaitMs for a table's lock, so one locked table holds up only its own
// lists, read again with the round's retry.
class LiveRefresh : public QObject {
    Q_OBJECT
public:
    LiveRefresh(db::Connection& connection, const db::ConnectionSettings& settings,
                std::vector<db::Dataset*> datasets, QObject* parent = nullptr);
    ~LiveRefresh() override;

    // The one that runs, if any: a hold let go asks it to look again.
    static LiveRefresh* running();
    // Looks again at every dataset given; nothing is read for those that
    // show the revision last seen.
    void check();
    // The registry's revision as the watch last told it; -1 before it did.
    qint64 seenRevision() const { return latest; }
    // True while a round of reads is under way.
    bool reading() const { return round.valid(); }
    // The main thread's time of the last round, in seconds: choosing what to
    // read and taking the rows read, not the reads themselves.
    double lastRoundMainSeconds() const { return mainSeconds; }
    // Why the lists are not followed now (the rounds fail, and so did their
    // retry); null while they are.
    const db::DbError* problem() const { return trouble ? &*trouble : nullptr; }
    // How many reader connections the rounds have made so far.
    int readersMade() const { return made->load(); }

    // Closes the reader kept between rounds, at once or, while a round reads
    // on it, as that round ends on its own thread: after lost locks the
    // program's connection opens again only once no other is open.
    void letGoOfReader();

    // How long a list's read waits for a lock another session holds.
    static constexpr int lockWaitMs = 150;

signals:
    // The watch told of a change, whoever made it: a form may look at the
    // record it holds.
    void registryChanged(qint64 revision);
    // A round of reads ended and its rows were taken: `refreshed` datasets.
    void roundEnded(int refreshed);
    // As the watch tells it (db::ChangeWatch::locksLost).
    void locksLost(bool lost);
    // The lists stopped being followed, or are followed again (problem()).
    void followingChanged();

private:
    struct Job {
        QPointer<db::Dataset> dataset;
        std::function<db::RowSet(db::ViewReader&)> read;
        db::RowSet base;
        db::RowSet rows;
        bool ok = false;
    };
    // What one round reads and how it went: the first failure, if any.
    struct Round {
        std::vector<Job> jobs;
        std::optional<db::DbError> failure;
    };
    // The reader connection, used by one round at a time.
    struct Reader {
        std::unique_ptr<db::Driver> driver;
        std::atomic<bool> letGo{false};
    };
    void changed(qint64 revision);
    void endRound();
    static void readRound(Round& work, Reader& reader, const db::Driver::ReaderFactory& factory,
                          const std::shared_ptr<std::atomic<bool>>& stop, std::atomic<int>& made);
    void setProblem(std::optional<db::DbError> now);
    bool upToDate(qint64 shownRevision) const;
    db::Connection& conn;
    std::vector<QPointer<db::Dataset>> followed;
    std::unique_ptr<db::ChangeWatch> watch;
    qint64 latest = -1;
    double mainSeconds = 0;
    double startSeconds = 0;
    bool again = false;
    bool recheck = false;   // a look once a read under way has ended is due
    int failedRounds = 0;   // in a row
    std::optional<db::DbError> trouble;
    std::shared_ptr<Round> jobs;
    std::shared_ptr<Reader> reader = std::make_shared<Reader>();
    std::shared_ptr<std::atomic<int>> made = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> stop;
    std::future<void> round;
};
