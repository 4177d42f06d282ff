// A plug-in that has both decoders' entries but hands out no coder: its allocCoder gives null
// and its VocolibCreateInstance fails.

#include "base/Guid.h"
#include "base/HResult.h"

extern "C" {

[[gnu::visibility("default")]] void* allocCoder() {
    return nullptr;
}

[[gnu::visibility("default")]] void freeCoder(void*) {}

[[gnu::visibility("default")]] kel::base::HRESULT VocolibCreateInstance(const kel::base::GUID&,
                                                                        const kel::base::GUID&,
                                                                        void** object) {
    if (object != nullptr) *object = nullptr;
    return kel::base::E_FAIL;
}
}
