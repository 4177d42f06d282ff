#pragma once
// The slots of files that the handlers of SIGTERM, SIGHUP, SIGINT and SIGXFSZ remove, shared
// by the file replacement and the temporary files.

#include <signal.h>

#include <cstddef>
#include <string>

namespace kel::base::detail {

// A slot for a path of this length, the handlers installed; -1 when none is free.
int takeSignalSlot(std::size_t pathLength);
// Names the file the slot's handler removes; called with the handled signals blocked.
void fillSignalSlot(int slot, const std::string& path);
// The handler no longer removes the slot's file (which stays taken).
void clearSignalSlot(int slot);
void giveBackSignalSlot(int slot);

// Blocks the handled signals for its scope when active.
class HandledSignalsBlocked {
public:
    explicit HandledSignalsBlocked(bool active);
    ~HandledSignalsBlocked();
    HandledSignalsBlocked(const HandledSignalsBlocked&) = delete;
    HandledSignalsBlocked& operator=(const HandledSignalsBlocked&) = delete;

private:
    bool m_active;
    sigset_t m_previous;
};

}  // namespace kel::base::detail
