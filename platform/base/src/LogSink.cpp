/*
 * Sends warnings to one shared sink, or to stderr while none is set.
 */
#include "base/LogSink.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace kel::base {
namespace {

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

}  // namespace

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkLock());
    return std::exchange(currentSink(), std::move(sink));
}

void logWarning(std::string_view warning) {
    std::lock_guard lock(sinkLock());
    if (currentSink()) {
        // The sink runs with the lock held, so it must not call logWarning or setLogSink itself:
        // the mutex is not recursive.
        currentSink()(warning);
        return;
    }
    std::fprintf(stderr, "warning: %.*s\n", static_cast<int>(warning.size()), warning.data());
}

}  // namespace kel::base
