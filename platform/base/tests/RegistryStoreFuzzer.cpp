// Registry store files from outside: parsing must end in a tree or a Corrupt error.
#include <cstddef>
#include <cstdint>

#include "base/RegistryTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto tree = kel::base::RegistryTree::parse({data, size});
        (void)tree.serialize();
    } catch (const kel::base::RegistryError&) {
    }
    return 0;
}
