/*
 * Creates and destroys coders; a failed allocation gives null, not an exception.
 */
#include "wavepack/WavePack.h"

#include <new>

#include "AdpcmCoder.h"

namespace kel::wavepack {

IAdpcmCoder* allocCoder() {
    return new (std::nothrow) AdpcmCoder;
}

void freeCoder(IAdpcmCoder* coder) {
    delete coder;
}

}  // namespace kel::wavepack
