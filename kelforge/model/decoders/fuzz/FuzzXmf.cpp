// The XMF reader over arbitrary bytes: the header check, the walk, and every cursor step over the
// songs and their banks. Every song and bank lies inside the data given, and each bound bank is
// one of the banks read.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "kelforgedecoders/XmfFile.h"

using kel::forge::XmfFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    XmfFile xmf;
    const bool header = XmfFile::isXmf(bytes);
    const bool parsed = xmf.parse(bytes);
    if (parsed && !header) std::abort();
    if (!parsed) return 0;
    for (const auto& bank : xmf.dlsItems())
        if (bank.contents.size() > size) std::abort();
    std::vector<std::uint8_t> out;
    std::string name;
    std::size_t songs = 0;
    if (xmf.firstNode()) {
        do {
            ++songs;
            xmf.getNodeData(out);
            if (out.size() > size) std::abort();
            const std::size_t banks = xmf.countChildren();
            std::size_t seen = 0;
            if (banks > 0) {
                if (!xmf.firstChild()) std::abort();
                do {
                    ++seen;
                    xmf.getNodeName(name);
                    xmf.getCurrentData(out);
                    if (out.size() > size || name.empty()) std::abort();
                } while (xmf.nextNode());
            }
            if (seen != banks || banks > xmf.dlsItems().size()) std::abort();
        } while (xmf.nextMidiNode());
    }
    if (songs != xmf.countNodes()) std::abort();
    xmf.clear();
    if (xmf.countNodes() != 0 || xmf.firstNode()) std::abort();
    return 0;
}
