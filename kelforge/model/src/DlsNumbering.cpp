/*
 * Replaces the bank and program of the instruments in a DLS image with a running number and
 * records what stood there before. renumberDlsInstruments finds the first 'lins' list of the RIFF
 * form, steps through its 'ins ' lists and hands each 'insh' chunk to numberInstrument, which
 * writes into the image in place and appends to the caller's list. On a false return, instruments
 * already handled stay renumbered and listed.
 */
#include "kelforge/DlsNumbering.h"

#include <algorithm>
#include <optional>

#include "base/ByteOrder.h"
#include "base/RiffChunk.h"

namespace kel::forge {

using kel::base::readLe32;
using kel::base::RiffBytes;
using kel::base::RiffOverrun;
using kel::base::RiffStep;
using kel::base::writeLe32;

namespace {

constexpr std::size_t kInstrumentHeaderSize = 12;  // cRegions, ulBank, ulInstrument
constexpr std::uint32_t kNumberingDrumFlag = 0x80000000u;

// The numbering walks chunks over their sizes as stored, without rounding to even, each one cut
// at the end of its parent.
std::optional<base::RiffChunk> chunkAt(RiffBytes parent, std::size_t at) {
    return base::RiffChunk::at(parent, at, RiffOverrun::Clamp, RiffStep::AsStored);
}

enum class Numbered { All, Stopped };

Numbered numberInstrument(std::span<std::uint8_t> image, const base::RiffChunk& insh,
                          DlsNumberingList& list) {
    if (list.entries.size() >= kMaxDlsInstruments) return Numbered::Stopped;
    // A header shorter than its three fields is not numbered: there is nowhere to write.
    if (insh.data().size() < kInstrumentHeaderSize) return Numbered::Stopped;
    // The chunk's data must be a view into image itself, or this pointer difference is no offset.
    const std::size_t at = static_cast<std::size_t>(insh.data().data() - image.data());
    const std::uint32_t bank = readLe32(image, at + 4);
    const std::uint32_t program = readLe32(image, at + 8);
    const int number = static_cast<int>(list.entries.size());
    // Bank 0x80000102 is recorded as 1, 2 and a set drum flag.
    list.entries.push_back({DlsLocale{static_cast<int>((bank >> 8) & 0x7F), static_cast<int>(bank & 0x7F),
                                      static_cast<int>(program & 0x7F), (bank & kNumberingDrumFlag) != 0},
                            number});
    // Clearing the bank drops the drum flag as well, so from here on only the list entry still has
    // it.
    writeLe32(image, at + 4, 0);
    writeLe32(image, at + 8, static_cast<std::uint32_t>(number));
    return Numbered::All;
}

}  // namespace

bool renumberDlsInstruments(std::span<std::uint8_t> image, DlsNumberingList& list) {
    if (kel::base::riffFormType(image) != "DLS ") return false;
    // The stored size leaves out the 8 bytes of id and size. Adding them in 64 bits keeps a size
    // near 0xFFFFFFFF from wrapping to a small one.
    const std::size_t formEnd = static_cast<std::size_t>(
        std::min<std::uint64_t>(readLe32(image, 4) + std::uint64_t{8}, image.size()));
    const RiffBytes form = RiffBytes(image).first(formEnd);
    std::optional<base::RiffChunk> lins;
    for (std::size_t at = kel::base::kRiffFileHeaderBytes; at < formEnd;) {
        const auto chunk = chunkAt(form, at);
        if (!chunk) break;
        if (chunk->is("LIST") && chunk->isList("lins")) {
            lins = chunk;
            break;
        }
        at = chunk->next();
    }
    // No instrument list counts as success, with nothing numbered.
    if (!lins) return true;

    const RiffBytes instruments = lins->listBody();
    for (std::size_t at = 0; at < instruments.size();) {
        const auto ins = chunkAt(instruments, at);
        if (!ins || !ins->is("LIST") || !ins->isList("ins ")) return false;
        const RiffBytes parts = ins->listBody();
        for (std::size_t sub = 0; sub < parts.size();) {
            const auto part = chunkAt(parts, sub);
            if (!part) break;
            if (part->is("insh") && numberInstrument(image, *part, list) == Numbered::Stopped) return false;
            sub = part->next();
        }
        at = ins->next();
    }
    return true;
}

}  // namespace kel::forge
