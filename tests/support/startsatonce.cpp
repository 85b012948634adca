#include "startsatonce.h"

#include "connection.h"
#include "dberror.h"
#include "tdatamodule2.h"

#include <future>
#include <latch>
#include <vector>

QStringList startAtOnce(const db::ConnectionSettings& settings, int starts, bool withStarterLists)
{
    std::latch ready(starts);
    std::vector<std::future<QString>> outcomes;
    for (int i = 0; i < starts; ++i)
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
