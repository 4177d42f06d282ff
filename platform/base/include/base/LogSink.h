#pragma once
// Where libraries send warnings they cannot hand to a caller: a settable sink, standard error
// until one is set. Libraries show no dialogs; a program that has a place for warnings sets
// the sink once. Safe on any thread; the sink is called under the module's lock, one warning
// at a time.

#include <functional>
#include <string_view>

namespace kel::base {

using LogSink = std::function<void(std::string_view warning)>;

// Replaces the sink and returns the one before; an empty sink restores standard error.
LogSink setLogSink(LogSink sink);
void logWarning(std::string_view warning);

}  // namespace kel::base
