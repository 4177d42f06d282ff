#pragma once
// An event: set by one thread, waited on by others. A manual-reset event stays set
// until reset; an auto-reset event releases one wait and resets itself.

#include <cstdint>

#include "Waitable.h"

namespace kel::base {

enum class ResetMode { Manual, Auto };
enum class InitialState { Reset, Set };

class Event : public Waitable {
public:
    explicit Event(ResetMode mode, InitialState initial = InitialState::Reset);

    void set();
    void reset();
    // True when signalled within timeoutMs (kInfinite: no limit).
    bool wait(std::uint32_t timeoutMs = kInfinite);
};

}  // namespace kel::base
