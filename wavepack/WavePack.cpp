/*
 * Creates and deletes coders inside the library, so both use its own allocator.
 */
#include "WavePack.h"

#include <new>

#include "AdpcmCoder.h"

IAdpcmCoder* allocCoder() {
    return new (std::nothrow) AdpcmCoder;
}

void freeCoder(IAdpcmCoder* coder) {
    delete coder;
}
