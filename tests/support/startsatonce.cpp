/*
 * Opens registries from one thread each and gathers an outcome per start, in the order of the
 * settings. A latch holds the threads back until all have made their connection object, then lets
 * them race through open.
 */
#include "startsatonce.h"

#include "connection.h"
#include "dberror.h"
#include "tdatamodule2.h"

#include <future>
#include <latch>
#include <vector>

QStringList startAtOnce(const db::ConnectionSettings& settings, int starts, bool withStarterLists)
{
    return startAtOnce(std::vector<db::ConnectionSettings>(std::size_t(starts), settings), withStarterLists);
}

QStringList startAtOnce(const std::vector<db::ConnectionSettings>& registries, bool withStarterLists)
{
    std::latch ready(std::ptrdiff_t(registries.size()));
    std::vector<std::future<QString>> outcomes;
    // std::launch::async is needed: a deferred start would wait at the latch inside get(), with
    // the others not yet begun.
    for (const db::ConnectionSettings& settings : registries)
        outcomes.push_back(std::async(std::launch::async, [&] {
            db::Connection c;
            ready.arrive_and_wait();
            try {
                c.open(settings, TDataModule2::contractVersion, [withStarterLists](const QString& backend) {
                    return TDataModule2::contractScripts(backend, withStarterLists);
                }, TDataModule2::upgradeScripts);
                return QString(c.created() ? "created" : c.upgraded() ? "upgraded" : "opened");
            } catch (const db::DbError& e) {
                return e.message();
            }
        }));
    QStringList results;
    for (auto& o : outcomes)
        results << o.get();
    return results;
}
