// A plug-in that has both decoders' entries but hands out no coder: its allocCoder gives null
// and its VocolibCreateInstance fails.

#include "base/Guid.h"
#include "base/HResult.h"

namespace kel::wavepack {
class IAdpcmCoder;
}

extern "C" {

// The entries have the types the decoders call them by.
[[gnu::visibility("default")]] kel::wavepack::IAdpcmCoder* allocCoder() {
    return nullptr;
}

[[gnu::visibility("default")]] void freeCoder(kel::wavepack::IAdpcmCoder*) {}

[[gnu::visibility("default")]] kel::base::HRESULT VocolibCreateInstance(const kel::base::GUID&,
                                                                        const kel::base::GUID&,
                                                                        void** object) {
    if (object != nullptr) *object = nullptr;
    return kel::base::E_FAIL;
}
}
