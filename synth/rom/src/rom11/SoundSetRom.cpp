/*
 * Loads the 1.1 image in one forward pass: sample descriptors, then melodic and drum instruments,
 * which refer to samples by index. Sample data stays in the image, so the image must outlive the
 * set. The ROM view is filled only after the whole table has been read and checked.
 */
#include "synthrom11/SoundSetRom.h"

#include <cstring>

#include "RomBlobReader.h"
#include "synthrom/RomImages.h"

namespace kel::synth::rom11 {

using namespace kel::synth::rom;

namespace {

// The engine copies each sample with a few guard bytes and keeps its loop inside the copy, so
// the image only has to keep every sample inside its data.
bool readInstruments(RomBlobReader& in, std::vector<engine11::Instrument>& out, std::size_t expected,
                     std::size_t sampleCount) {
    // The count must match exactly, so a table of another size is refused rather than partly used.
    const std::uint32_t count = in.count(engine11::kInstrumentBytes);
    if (count != expected) return false;
    out.resize(count);
    for (engine11::Instrument& instrument : out) {
        const auto bytes = in.bytes(engine11::kInstrumentBytes);
        if (bytes.empty()) return false;
        std::memcpy(instrument.bytes.data(), bytes.data(), engine11::kInstrumentBytes);
        // Needs the sample table to be loaded first, as its size is the limit: with 38 samples,
        // index 37 passes and 38 fails.
        if (instrument.at(engine11::instrument::kSample) >= static_cast<int>(sampleCount)) return false;
    }
    return true;
}

}  // namespace

// The function-local static is initialised once, even when several threads call at the same time.
// A failed load is replaced by an empty set, so the returned reference stays valid.
const SoundSetRom& SoundSetRom::builtIn() {
    static const std::unique_ptr<SoundSetRom> rom = [] {
        auto loaded = fromImage(builtInImage());
        return loaded ? std::move(loaded) : std::unique_ptr<SoundSetRom>(new SoundSetRom());
    }();
    return *rom;
}

std::unique_ptr<SoundSetRom> SoundSetRom::fromImage(std::span<const std::uint8_t> image) {
    RomBlobReader in(image, kRomKind11);
    std::unique_ptr<SoundSetRom> rom(new SoundSetRom());
    // Five 32-bit words a record.
    rom->m_samples.resize(in.count(20));
    for (engine11::SampleDescriptor& s : rom->m_samples) {
        const std::uint32_t offset = in.u32();
        s.size = in.u32();
        s.loopStart = in.i32();
        s.loopEnd = in.i32();
        s.rate = in.u32();
        if (s.size == 0 || s.size > engine11::kMaxSampleLength) return nullptr;
        s.data = reinterpret_cast<const std::int8_t*>(in.data(offset, s.size));
        // Loop points carry 12 fraction bits, so a sample of 1000 bytes ends at 4096000. Shifting
        // in 64 bits avoids overflow, and a loop may end exactly at the sample's end.
        const std::int64_t end = std::int64_t{s.size} << 12;
        if (s.loopStart < 0 || s.loopStart >= s.loopEnd || s.loopEnd > end) return nullptr;
    }
    if (!readInstruments(in, rom->m_melodic, engine11::kMelodicInstruments, rom->m_samples.size()))
        return nullptr;
    if (!readInstruments(in, rom->m_drums, engine11::kDrumInstruments, rom->m_samples.size())) return nullptr;
    // Unread bytes after the drum table also refuse the image.
    if (in.failed() || !in.atEnd()) return nullptr;
    rom->m_rom = {rom->m_samples, rom->m_melodic, rom->m_drums};
    return rom;
}

std::span<const std::uint8_t> SoundSetRom::builtInImage() {
    return {kRomImage11, kRomImage11Size};
}

bool SoundSetRom::builtFromSoundFont() {
    return kRomImage11FromSoundFont;
}

}  // namespace kel::synth::rom11
