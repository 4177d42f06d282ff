/*
 * Keeps an atomic count of locks on the module and reports it unloadable while the count is zero.
 */
#include "com/Module.h"

#include <atomic>

#include "base/DynamicLibrary.h"

namespace kel::com {

namespace {
std::atomic<long> g_lockCount{0};
}

void lockModule() noexcept {
    g_lockCount.fetch_add(1, std::memory_order_relaxed);
}

void unlockModule() noexcept {
    // Pairs with the acquire load, so a thread that reads the count sees work done before the
    // unlock.
    g_lockCount.fetch_sub(1, std::memory_order_acq_rel);
}

long moduleLockCount() noexcept {
    return g_lockCount.load(std::memory_order_acquire);
}

HRESULT moduleCanUnloadNow() noexcept {
    return moduleLockCount() == 0 ? kel::base::S_OK : kel::base::S_FALSE;
}

std::filesystem::path modulePath() {
    return kel::base::DynamicLibrary::modulePath();
}

}  // namespace kel::com
