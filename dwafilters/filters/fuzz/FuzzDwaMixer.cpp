// The mixer splicing random packet streams, cut into random samples that arrive in a random order
// at a random insert point: the output is the splice, byte for byte, stamped by packet count.

#include <cstddef>
#include <cstdint>

#include "../tests/MixerSplice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!dwatest::checkRandomSplice(data, size).empty()) __builtin_trap();
    return 0;
}
