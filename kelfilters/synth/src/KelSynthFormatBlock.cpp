/*
 * Parses a little-endian byte block into a SynthFormatBlock: a 16-byte server GUID, a 32-bit
 * polyphony and, when withBanks is set, a counted list of length-prefixed banks. Sizes are checked
 * before the bytes behind them are read. A short block or a GUID outside the accepted list yields
 * nullopt, not a partial result.
 */
#include "kelsynthfilter/KelSynthFormatBlock.h"

#include "base/ByteOrder.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::synthfilter {

using kel::base::GUID;
using kel::base::readLe32;
using kel::filters::CLSID_Tonalis22;
using kel::filters::CLSID_Tonalis30;
using kel::filters::CLSID_Tonalis40;
using kel::filters::CLSID_Tonalis41;
using kel::filters::CLSID_Tonalis44;

namespace {}  // namespace

std::optional<SynthFormatBlock> readSynthFormatBlock(std::span<const std::uint8_t> block, bool withBanks) {
    if (block.size() < 20) return std::nullopt;
    SynthFormatBlock out;
    out.server = kel::base::GUID{
        readLe32(block, 0),
        static_cast<std::uint16_t>(block[4] | block[5] << 8),
        static_cast<std::uint16_t>(block[6] | block[7] << 8),
        {block[8], block[9], block[10], block[11], block[12], block[13], block[14], block[15]}};
    bool known = false;
    for (const GUID& server :
         {CLSID_Tonalis22, CLSID_Tonalis30, CLSID_Tonalis40, CLSID_Tonalis41, CLSID_Tonalis44})
        known = known || out.server == server;
    if (!known) return std::nullopt;
    out.polyphony = static_cast<std::int32_t>(readLe32(block, 16));
    if (!withBanks) return out;
    if (block.size() < 24) return std::nullopt;
    const std::uint64_t count = readLe32(block, 20);
    std::uint64_t at = 24;
    // Each bank takes at least its 4 length bytes, so an inflated count ends in nullopt once the
    // block runs out.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (block.size() - at < 4) return std::nullopt;
        const std::uint64_t length = readLe32(block, at);
        at += 4;
        // at never passes block.size(), which keeps this subtraction from wrapping.
        if (block.size() - at < length) return std::nullopt;
        out.banks.push_back(block.subspan(at, length));
        at += length;
    }
    return out;
}

}  // namespace kel::synthfilter
