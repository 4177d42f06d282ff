/*
 * Keeps just a weak reference to the shared library, so the lock makes finding or building it one
 * step and two first callers cannot build two.
 */
#include "ServerDlsLibrary.h"

#include <mutex>

namespace kel::synth::server {

using namespace kel::synth::engine;

std::shared_ptr<DlsLibrary> serverDlsLibrary() {
    static std::mutex lock;
    static std::weak_ptr<DlsLibrary> current;
    std::lock_guard guard(lock);
    std::shared_ptr<DlsLibrary> library = current.lock();
    if (!library) {
        library = std::make_shared<DlsLibrary>();
        current = library;
    }
    return library;
}

}  // namespace kel::synth::server
