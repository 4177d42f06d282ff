#include "kelforge/DlsNumbering.h"

#include <algorithm>
#include <string_view>

#include "base/ByteOrder.h"

namespace kel::forge {

using kel::base::readLe32;
using kel::base::writeLe32;

namespace {

constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kInstrumentHeaderSize = 12;  // cRegions, ulBank, ulInstrument
constexpr std::uint32_t kDrumFlag = 0x80000000u;

bool idIs(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view id) {
    return at + 4 <= bytes.size() &&
           std::equal(id.begin(), id.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A chunk's content range [begin, end), clipped to the end of its parent. Sizes are taken
// as stored, without rounding to even.
struct Chunk {
    std::size_t begin;
    std::size_t end;
};

bool chunkAt(std::span<const std::uint8_t> image, std::size_t at, std::size_t limit, Chunk& chunk) {
    if (at > limit || limit - at < kChunkHeader) return false;
    const std::uint64_t size = readLe32(image, at + 4);
    chunk.begin = at + kChunkHeader;
    chunk.end = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.begin + size, limit));
    return true;
}

enum class Numbered { All, Stopped };

Numbered numberInstrument(std::span<std::uint8_t> image, const Chunk& insh, DlsNumberingList& list) {
    if (list.entries.size() >= kMaxDlsInstruments) return Numbered::Stopped;
    // A header shorter than its three fields is not numbered: there is nowhere to write.
    if (insh.end - insh.begin < kInstrumentHeaderSize) return Numbered::Stopped;
    const std::uint32_t bank = readLe32(image, insh.begin + 4);
    const std::uint32_t program = readLe32(image, insh.begin + 8);
    const int number = static_cast<int>(list.entries.size());
    list.entries.push_back({DlsLocale{static_cast<int>((bank >> 8) & 0x7F), static_cast<int>(bank & 0x7F),
                                      static_cast<int>(program & 0x7F), (bank & kDrumFlag) != 0},
                            number});
    writeLe32(image, insh.begin + 4, 0);
    writeLe32(image, insh.begin + 8, static_cast<std::uint32_t>(number));
    return Numbered::All;
}

}  // namespace

bool renumberDlsInstruments(std::span<std::uint8_t> image, DlsNumberingList& list) {
    if (image.size() < 12 || !idIs(image, 0, "RIFF") || !idIs(image, 8, "DLS ")) return false;
    const std::size_t formEnd = static_cast<std::size_t>(
        std::min<std::uint64_t>(readLe32(image, 4) + std::uint64_t{8}, image.size()));
    Chunk lins{};
    bool found = false;
    for (std::size_t at = 12; at < formEnd;) {
        Chunk chunk{};
        if (!chunkAt(image, at, formEnd, chunk)) break;
        if (idIs(image, at, "LIST") && chunk.end - chunk.begin >= 4 && idIs(image, chunk.begin, "lins")) {
            lins = {chunk.begin + 4, chunk.end};
            found = true;
            break;
        }
        at = chunk.end;
    }
    if (!found) return true;

    for (std::size_t at = lins.begin; at < lins.end;) {
        Chunk ins{};
        if (!chunkAt(image, at, lins.end, ins)) return false;
        if (!idIs(image, at, "LIST") || ins.end - ins.begin < 4 || !idIs(image, ins.begin, "ins "))
            return false;
        for (std::size_t sub = ins.begin + 4; sub < ins.end;) {
            Chunk chunk{};
            if (!chunkAt(image, sub, ins.end, chunk)) break;
            if (idIs(image, sub, "insh") && numberInstrument(image, chunk, list) == Numbered::Stopped)
                return false;
            sub = chunk.end;
        }
        at = ins.end;
    }
    return true;
}

}  // namespace kel::forge
