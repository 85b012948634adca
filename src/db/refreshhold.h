#pragma once

#include <functional>

namespace db {

class Dataset;

// Keeps a dataset's rows as they are while a modal window works on it (an
// editor, a message box): the record the clerk is typing into or reading
// about does not change under the clerk. Refreshes after others' changes
// wait until every hold on the dataset has ended.
class RefreshHold {
public:
    RefreshHold() = default;
    explicit RefreshHold(Dataset* dataset);
    ~RefreshHold();
    RefreshHold(RefreshHold&& other) noexcept;
    RefreshHold& operator=(RefreshHold&& other) noexcept;
    RefreshHold(const RefreshHold&) = delete;
    RefreshHold& operator=(const RefreshHold&) = delete;

    static bool held(const Dataset* dataset);
    // Called, later from the event loop, whenever a hold ends.
    static void setWhenReleased(std::function<void()> call);

private:
    void release();
    Dataset* on = nullptr;
};

} // namespace db
