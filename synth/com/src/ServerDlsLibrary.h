#pragma once
// The DLS banks of a server library, which every object of the server plays.

#include <memory>

#include "synthengine/dls/DlsLibrary.h"

namespace kel::synth::server {

// The objects share one library while any of them holds it; it goes with the last, so the
// server library leaves nothing behind when it is unloaded. Throws std::bad_alloc.
std::shared_ptr<engine::DlsLibrary> serverDlsLibrary();

}  // namespace kel::synth::server
