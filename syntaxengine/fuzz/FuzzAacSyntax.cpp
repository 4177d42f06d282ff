// Random raw data blocks through the SBR check and the AAC syntax. The first two input bytes
// choose the ADTS header put before the rest (sampling_frequency_index, channel_configuration,
// protection_absent) and whether the frame goes through the SBR check or through the syntax
// with callbacks that build every message, so that mutations reach the raw data block instead
// of the header. The whole input also runs as a frame and as a stream through the syntax.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "syntaxengine/AacSbrChecker.h"
#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/MemoryBitSource.h"

using namespace kel::syntaxengine;

namespace {

class Quiet : public CParseEngineCB {
public:
    bool parseSizedElement(ParseNode& node) override { return true; }
    void info(const std::string& text) override {}
    void warning(const std::string& text) override {}
    void error(const std::string& text) override {}
    void diagnostics(const std::string& text) override {}
};

// The syntax the SBR check uses, compiled once in the process.
const DefinitionTable& aacTable() {
    try {
        return AacSbrChecker::syntax();
    } catch (const std::runtime_error&) {
        __builtin_trap();
    }
}

constexpr std::size_t kMaxFrameLength = 0x1FFF;

std::vector<std::uint8_t> frameAround(std::uint8_t choice, std::uint8_t flags, const std::uint8_t* block,
                                      std::size_t size) {
    const unsigned protectionAbsent = flags & 1u;
    const std::size_t header = protectionAbsent ? 7 : 9;
    const std::size_t length = header + size;
    std::vector<std::uint8_t> frame(header, 0);
    frame[0] = 0xFF;
    frame[1] = static_cast<std::uint8_t>(0xF0 | protectionAbsent);
    frame[2] = static_cast<std::uint8_t>((1u << 6) | ((choice & 15u) << 2) | ((choice >> 6) & 1u));
    frame[3] = static_cast<std::uint8_t>(((choice >> 4) & 3u) << 6 | ((length >> 11) & 3u));
    frame[4] = static_cast<std::uint8_t>(length >> 3);
    frame[5] = static_cast<std::uint8_t>(((length & 7u) << 5) | 0x1F);
    frame[6] = 0xFC;
    frame.insert(frame.end(), block, block + size);
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Quiet quiet;
    if (size >= 2 && size - 2 + 9 <= kMaxFrameLength) {
        const std::vector<std::uint8_t> frame = frameAround(data[0], data[1], data + 2, size - 2);
        if (data[1] & 2) {
            // The syntax compiled once, with callbacks that build every message.
            MemoryBitSource source(frame.data(), frame.size());
            std::unique_ptr<ParseNode> tree;
            parseBitstream(source, aacTable(), tree, nullptr, "adts_frame", {}, &quiet, false);
        } else {
            try {
                AacSbrChecker checker;
                checker.init(frame.data(), frame.size());
                checker.findSbr();
            } catch (const std::runtime_error&) {
            }
        }
    }
    for (const char* root : {"adts_frame", "main"}) {
        MemoryBitSource source(data, size);
        std::unique_ptr<ParseNode> tree;
        parseBitstream(source, aacTable(), tree, nullptr, root, {}, &quiet, false);
    }
    return 0;
}
