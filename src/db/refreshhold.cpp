/*
 * Counts live holds per dataset in one process-wide map. An entry exists only while its count is
 * above zero, so held() is a plain lookup.
 */
#include "refreshhold.h"

#include <map>

namespace db {

namespace {
std::map<const Dataset*, int>& holds()
{
    static std::map<const Dataset*, int> all;
    return all;
}

std::function<void()>& whenReleased()
{
    static std::function<void()> call;
    return call;
}
} // namespace

RefreshHold::RefreshHold(Dataset* dataset) : on(dataset)
{
    if (on)
        ++holds()[on];
}

RefreshHold::~RefreshHold()
{
    release();
}

RefreshHold::RefreshHold(RefreshHold&& other) noexcept : on(other.on)
{
    other.on = nullptr;
}

RefreshHold& RefreshHold::operator=(RefreshHold&& other) noexcept
{
    if (this != &other) {
        release();
        on = other.on;
        other.on = nullptr;
    }
    return *this;
}

void RefreshHold::release()
{
    if (!on)
        return;
    // With two holds on one dataset, the first release takes the count from 2 to 1 and the second
    // erases the entry.
    auto it = holds().find(on);
    if (it != holds().end() && --it->second <= 0)
        holds().erase(it);
    // Cleared before the callback runs, so releasing this object again counts nothing down twice.
    on = nullptr;
    if (whenReleased())
        whenReleased()();
}

bool RefreshHold::held(const Dataset* dataset)
{
    return holds().count(dataset) > 0;
}

void RefreshHold::setWhenReleased(std::function<void()> call)
{
    whenReleased() = std::move(call);
}

} // namespace db
