#pragma once
// The lock count of the module (server library or program) that this code is linked
// into. com is a static library and a server keeps its symbols local, so every
// server has a count of its own: each live object and each LockServer(TRUE) holds one
// lock, and the server may be unloaded when none is held.

#include <filesystem>

#include "com/Types.h"

namespace kel::com {

void lockModule() noexcept;
void unlockModule() noexcept;
long moduleLockCount() noexcept;
// The body of DllCanUnloadNow: S_OK when no lock is held, else S_FALSE.
HRESULT moduleCanUnloadNow() noexcept;
// The file of this module (the server library, or the program); throws
// std::filesystem::filesystem_error when it cannot be found.
std::filesystem::path modulePath();

}  // namespace kel::com
