// Arbitrary bytes as a document through the player: the load succeeds or fails with a
// text, the tree of a loaded document can be walked and dumped, and closing frees all.

#include <cstdint>
#include <string>

#include "svg/SvgPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::svg::SvgPlayerSettings settings;
    settings.maxHeapBytes = 32u << 20;
    kel::svg::CSvgPlayer player(settings);
    if (player.LoadFromMemory(data, size, 0, 64, 48)) {
        const std::string tree = player.DumpTree();
        if (tree.rfind("document", 0) != 0) __builtin_trap();
    } else if (player.errorText().empty()) {
        __builtin_trap();
    }
    player.Close();
    return 0;
}
