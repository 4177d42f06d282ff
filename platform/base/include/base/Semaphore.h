#pragma once
// A counting semaphore: each wait takes one count, release adds counts up to the maximum.

#include <cstdint>
#include <optional>

#include "Waitable.h"

namespace kel::base {

class Semaphore : public Waitable {
public:
    // Throws std::invalid_argument unless 0 <= initialCount <= maxCount and maxCount > 0.
    Semaphore(std::int32_t initialCount, std::int32_t maxCount);

    // Adds count and gives the count before; no value (and no change) when count is not
    // positive or the result would exceed the maximum.
    std::optional<std::int32_t> release(std::int32_t count = 1);
    // True when a count was taken within timeoutMs (kInfinite: no limit).
    bool wait(std::uint32_t timeoutMs = kInfinite);
};

}  // namespace kel::base
