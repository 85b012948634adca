#pragma once

#include "dataset.h"

namespace reports {

// Closes a report's procedure dataset on every way out, so that between
// reports it holds nothing.
class ClosedOnExit {
public:
    explicit ClosedOnExit(db::Dataset& dataset) : dataset(dataset) {}
    ~ClosedOnExit() { dataset.close(); }
    ClosedOnExit(const ClosedOnExit&) = delete;
    ClosedOnExit& operator=(const ClosedOnExit&) = delete;

private:
    db::Dataset& dataset;
};

} // namespace reports
