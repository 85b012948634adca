#pragma once

#include "connectionsettings.h"
#include "dberror.h"
#include "driver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace db {

// The program's one connection: the driver of its backend, at most one open
// transaction, and the check that the database holds our contract.
class Connection {
public:
    // Gives the scripts that install the contract on a backend ("sqlite", "postgresql").
    using ContractScripts = std::function<std::vector<QByteArray>(const QString& backend)>;
    // Gives the steps, in order, that bring contract `fromVersion` of a backend up to date.
    using UpgradeScripts = std::function<std::vector<QByteArray>(const QString& backend, int fromVersion)>;

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects and makes sure the database holds contract `version`: an empty
    // database gets it installed in one transaction; a foreign or newer one is
    // refused untouched; an older one is upgraded in place by `upgrades`, in
    // one transaction, or left as it was. Throws DbError.
    void open(const ConnectionSettings& settings, int version, const ContractScripts& scripts,
              const UpgradeScripts& upgrades = {});
    void close();
    bool connected() const { return drv != nullptr; }
    // True when open() installed the contract into an empty database.
    bool created() const { return freshlyInstalled; }
    // True when open() upgraded an older contract; false also when another
    // program starting at the same time did it.
    bool upgraded() const { return freshlyUpgraded; }
    // When open() installed or upgraded the contract: what the person who
    // started the program should hear of how (Driver::installNotice).
    QString installNotice() const { return installedNotice; }
    // True when the database opened for reading only: every write will fail.
    bool readOnly() const { return drv && drv->readOnly(); }

    // A transaction refused because the process lost its locks on the
    // registry's file (Reason::LocksLost) is rolled back, and the connection
    // opens again before the error goes on: the next one works.
    void beginTrans();
    void commitTrans();
    void rollbackTrans();
    bool inTransaction() const { return transactionOpen; }

    Driver& driver();

    // Called while a command waits on the server (see WaitHook); it stays
    // in place across open() and close().
    void setWaitHook(WaitHook waitHook);
    const WaitHook& waitHook() const { return hook; }

    // Called before the connection opens again after lost locks: whoever
    // keeps another connection to the file open lets go of it, since the
    // new one opens only once the process's last one has closed.
    void setBeforeReopen(std::function<void()> call) { beforeReopen = std::move(call); }

private:
    struct OpenArgs {
        ConnectionSettings settings;
        int version;
        ContractScripts scripts;
        UpgradeScripts upgrades;
    };
    // Closes and opens with what the last open() was given; false when that failed.
    bool reopen();
    void reopenIfLocksLost(const DbError& e);
    std::unique_ptr<Driver> drv;
    std::optional<OpenArgs> opened;
    // Closed after lost locks and not yet opened again.
    bool reopenDue = false;
    bool transactionOpen = false;
    bool freshlyInstalled = false;
    bool freshlyUpgraded = false;
    QString installedNotice;
    WaitHook hook;
    std::function<void()> beforeReopen;
};

} // namespace db
