#include "installer.h"

#include "dberror.h"

namespace db {

namespace {

// Runs `work` in a transaction under the install lock; committed when it
// returns true, rolled back when false or when it throws.
bool underInstallLock(Driver& driver, const std::function<bool()>& work)
{
    driver.begin();
    try {
        driver.lockForInstall();
        if (!work()) {
            driver.rollback();
            return false;
        }
        driver.commit();
        return true;
    } catch (...) {
        // The failure itself is the one to tell.
        try {
            driver.rollback();
        } catch (const DbError&) {
        }
        throw;
    }
}

void runScripts(Driver& driver, std::span<const QByteArray> scripts)
{
    for (const QByteArray& script : scripts)
        driver.runScript(script);
}

} // namespace

void install(Driver& driver, std::span<const QByteArray> scripts)
{
    underInstallLock(driver, [&] {
        runScripts(driver, scripts);
        return true;
    });
}

bool installIfEmpty(Driver& driver, std::span<const QByteArray> scripts)
{
    return underInstallLock(driver, [&] {
        if (driver.contract().state != ContractState::Empty)
            return false;
        runScripts(driver, scripts);
        return true;
    });
}

bool upgrade(Driver& driver, const UpgradeSteps& stepsFrom)
{
    driver.refuseUpgradeIfReadOnly();
    return underInstallLock(driver, [&] {
        const ContractInfo info = driver.contract();
        if (info.state != ContractState::Installed)
            return false;
        const std::vector<QByteArray> steps = stepsFrom(info.version);
        if (steps.empty())
            return false;
        driver.keepCopyBeforeUpgrade(info.version);
        runScripts(driver, steps);
        return true;
    });
}

} // namespace db
