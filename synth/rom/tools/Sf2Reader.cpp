/*
 * Parses a RIFF sound-font file held in memory into a SoundFont, throwing Sf2Error with a file
 * offset as soon as the structure fails a check. Read walks the top-level chunks, copies the
 * sample words, then turns the fixed-size header records into samples, instruments and presets.
 * That order matters: samples are checked against the data already loaded, and zones against the
 * counts of the records they name. Bag and generator lists are checked once when loaded, so that
 * readZones can index them directly.
 */
#include "Sf2Reader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/RiffChunk.h"

namespace kel::synth::rom {

namespace {

// Offsets count from the start of the file, not from the parent chunk, so they can go straight to
// ByteView and into error reports.
struct Chunk {
    std::string id;
    std::uint64_t offset = 0;  // of the data
    std::uint64_t size = 0;
};

class ByteView {
public:
    explicit ByteView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::uint64_t size() const { return m_bytes.size(); }
    void need(std::uint64_t offset, std::uint64_t count, const char* what) const {
        // Written as a subtraction so that a huge count cannot wrap the sum round and pass; the
        // first test keeps that subtraction from going below zero.
        if (offset > m_bytes.size() || count > m_bytes.size() - offset) throw Sf2Error(what, offset);
    }
    std::uint32_t u32(std::uint64_t at) const {
        need(at, 4, "truncated word");
        const std::uint8_t* p = &m_bytes[at];
        // The top byte is widened to unsigned before its shift, because shifting a byte of 128 or
        // more by 24 would reach the sign bit of an int.
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    std::uint16_t u16(std::uint64_t at) const {
        need(at, 2, "truncated word");
        return static_cast<std::uint16_t>(m_bytes[at] | m_bytes[at + 1] << 8);
    }
    std::uint8_t u8(std::uint64_t at) const {
        need(at, 1, "truncated byte");
        return m_bytes[at];
    }
    std::string text(std::uint64_t at, std::uint64_t length) const {
        need(at, length, "truncated text");
        std::string s(reinterpret_cast<const char*>(&m_bytes[at]), length);
        // Cuts at the first NUL, dropping any padding. A field with no NUL keeps its full length,
        // since the string supplies its own terminator.
        s.resize(std::strlen(s.c_str()));
        return s;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

// The chunks inside [begin, end); a RIFF chunk is padded to an even size.
std::vector<Chunk> chunksIn(const ByteView& view, std::span<const std::uint8_t> file, std::uint64_t begin,
                            std::uint64_t end) {
    // A range whose end lies before its beginning is walked as empty. The walk's offsets are
    // relative to `begin`, which is therefore added back below.
    const kel::base::RiffWalk walk = kel::base::riffWalk(file.subspan(begin, end > begin ? end - begin : 0));
    if (walk.overran) {
        const std::uint64_t at = begin + walk.stop;
        throw Sf2Error("chunk " + view.text(at, 4) + " runs past its parent", at);
    }
    std::vector<Chunk> chunks;
    for (const kel::base::RiffChunk& c : walk.chunks)
        chunks.push_back(
            {view.text(begin + c.dataOffset() - 8, 4), begin + c.dataOffset(), c.declaredSize()});
    return chunks;
}

// The LIST chunk of the given type among `chunks`, its children's range as a chunk.
const Chunk* findList(const ByteView& view, const std::vector<Chunk>& chunks, const char* type) {
    // The chunk returned still starts with its four-byte list type, which read skips before
    // walking the children. The pointer refers into `chunks`, so that vector must outlive it.
    for (const Chunk& c : chunks)
        if (c.id == "LIST" && c.size >= 4 && view.text(c.offset, 4) == type) return &c;
    return nullptr;
}

const Chunk& findChunk(const std::vector<Chunk>& chunks, const char* id, std::uint64_t where) {
    for (const Chunk& c : chunks)
        if (c.id == id) return c;
    throw Sf2Error(std::string("missing chunk ") + id, where);
}

// Records of a fixed size; the last one is the terminal record that only closes the list.
std::uint64_t recordCount(const Chunk& c, std::uint64_t recordSize) {
    // The count includes the terminal record, and an empty chunk is refused, so callers can
    // subtract one without wrapping. A shdr chunk of 138 bytes gives 138 / 46 = 3 records, hence
    // two samples.
    if (c.size % recordSize != 0 || c.size < recordSize)
        throw Sf2Error("chunk " + c.id + " is not a whole number of records", c.offset);
    return c.size / recordSize;
}

// Holds the first word of a four-byte bag record; the second word, the modulator index, is not
// read.
struct Bag {
    std::uint16_t generator = 0;
};

// Bag i owns the generators from its own index up to, but not including, the index of bag i + 1.
// Each generator is an operator and its signed amount.
struct HydraLists {
    std::vector<Bag> bags;
    std::vector<std::pair<std::uint16_t, std::int16_t>> generators;
};

HydraLists readBagsAndGenerators(const ByteView& view, const Chunk& bagChunk, const Chunk& genChunk) {
    HydraLists lists;
    const std::uint64_t bags = recordCount(bagChunk, 4);
    for (std::uint64_t i = 0; i < bags; ++i) lists.bags.push_back({view.u16(bagChunk.offset + 4 * i)});
    const std::uint64_t gens = recordCount(genChunk, 4);
    for (std::uint64_t i = 0; i < gens; ++i)
        lists.generators.emplace_back(view.u16(genChunk.offset + 4 * i),
                                      static_cast<std::int16_t>(view.u16(genChunk.offset + 4 * i + 2)));
    // Ascending indices together with the bound on the last one put every bag's range inside the
    // generator list.
    for (std::size_t i = 1; i < lists.bags.size(); ++i)
        if (lists.bags[i].generator < lists.bags[i - 1].generator)
            throw Sf2Error("bag generator indices run backwards", bagChunk.offset + 4 * i);
    // An index equal to the list size is valid, because the last bag only serves as an exclusive
    // end.
    if (lists.bags.back().generator > lists.generators.size())
        throw Sf2Error("bag names a generator past the list", bagChunk.offset);
    return lists;
}

// The zones of bags [first, last): a first zone without the terminal generator is global.
Sf2Zones readZones(const HydraLists& lists, std::size_t first, std::size_t last, Generator terminal,
                   std::uint64_t where) {
    // `last` must itself be an existing bag, as the final zone reads its end from it. Equal
    // indices are accepted and give no zones.
    if (first > last || last >= lists.bags.size()) throw Sf2Error("bag index out of range", where);
    Sf2Zones zones;
    for (std::size_t b = first; b < last; ++b) {
        GeneratorSet set;
        for (std::size_t g = lists.bags[b].generator; g < lists.bags[b + 1].generator; ++g) {
            const auto [op, amount] = lists.generators[g];
            // Operators outside the known range are skipped rather than refused, so the rest of
            // the zone still loads.
            if (op < kGeneratorCount) set.set(static_cast<Generator>(op), amount);
            if (op == terminal) break;  // generators after the terminal one are ignored
        }
        // A zone lacking the terminal generator is dropped unless it comes first.
        if (set.has(terminal))
            zones.zones.push_back(set);
        else if (b == first && !zones.global)
            zones.global = set;
    }
    return zones;
}

Sf2SampleType sampleType(std::uint16_t type) {
    // The mask removes the top bit, which marks ROM samples, so 0x8004 still reads as Left.
    switch (type & 0x7FFF) {
        case 2:
            return Sf2SampleType::Right;
        case 4:
            return Sf2SampleType::Left;
        case 8:
            return Sf2SampleType::Linked;
        default:
            return Sf2SampleType::Mono;
    }
}

}  // namespace

SoundFont Sf2Reader::read(std::span<const std::uint8_t> file) {
    const ByteView view(file);
    if (kel::base::riffFormType(file) != "sfbk") throw Sf2Error("not a RIFF sfbk file", 0);
    // The RIFF size leaves out the eight bytes of id and size. Bytes after the declared end are
    // ignored, and a declared size beyond the file is cut to the file.
    const std::uint64_t riffEnd = std::min<std::uint64_t>(view.size(), 8 + std::uint64_t{view.u32(4)});
    const std::vector<Chunk> top = chunksIn(view, file, 12, riffEnd);

    const Chunk* sdta = findList(view, top, "sdta");
    const Chunk* pdta = findList(view, top, "pdta");
    if (!sdta || !pdta) throw Sf2Error("missing sdta or pdta list", 12);

    SoundFont font;
    const std::vector<Chunk> sampleChunks = chunksIn(view, file, sdta->offset + 4, sdta->offset + sdta->size);
    const Chunk& smpl = findChunk(sampleChunks, "smpl", sdta->offset);
    // Samples are 16-bit words, so an odd last byte is left out.
    font.data.resize(smpl.size / 2);
    for (std::size_t i = 0; i < font.data.size(); ++i)
        font.data[i] = static_cast<std::int16_t>(view.u16(smpl.offset + 2 * i));

    const std::vector<Chunk> hydra = chunksIn(view, file, pdta->offset + 4, pdta->offset + pdta->size);
    const Chunk& phdr = findChunk(hydra, "phdr", pdta->offset);
    const Chunk& inst = findChunk(hydra, "inst", pdta->offset);
    const Chunk& shdr = findChunk(hydra, "shdr", pdta->offset);
    const HydraLists presetLists = readBagsAndGenerators(view, findChunk(hydra, "pbag", pdta->offset),
                                                         findChunk(hydra, "pgen", pdta->offset));
    const HydraLists instrumentLists = readBagsAndGenerators(view, findChunk(hydra, "ibag", pdta->offset),
                                                             findChunk(hydra, "igen", pdta->offset));

    const std::uint64_t sampleCount = recordCount(shdr, 46) - 1;
    for (std::uint64_t i = 0; i < sampleCount; ++i) {
        const std::uint64_t at = shdr.offset + 46 * i;
        Sf2Sample s;
        s.name = view.text(at, 20);
        s.start = view.u32(at + 20);
        s.end = view.u32(at + 24);
        s.loopStart = view.u32(at + 28);
        s.loopEnd = view.u32(at + 32);
        s.sampleRate = view.u32(at + 36);
        s.originalPitch = view.u8(at + 40);
        // The correction is a signed byte: 0xFE means -2 cents.
        s.pitchCorrection = static_cast<std::int8_t>(view.u8(at + 41));
        s.link = view.u16(at + 42);
        s.type = sampleType(view.u16(at + 44));
        // Loop points and the link are not checked here; SampleConverter tests them before use. A
        // sample with equal start and end is accepted as empty.
        if (s.start > s.end || s.end > font.data.size()) throw Sf2Error("sample outside the data", at);
        // The converter divides by this rate.
        if (s.sampleRate == 0) throw Sf2Error("sample without a rate", at);
        font.samples.push_back(s);
    }

    const std::uint64_t instrumentCount = recordCount(inst, 22) - 1;
    for (std::uint64_t i = 0; i < instrumentCount; ++i) {
        const std::uint64_t at = inst.offset + 22 * i;
        Sf2Instrument instrument;
        instrument.name = view.text(at, 20);
        // The next record's bag index ends this instrument's range; for the last instrument the
        // terminal record supplies it. Indices 0 and 3 give bags 0, 1 and 2.
        instrument.zones =
            readZones(instrumentLists, view.u16(at + 20), view.u16(at + 22 + 20), kSampleId, at);
        for (const GeneratorSet& zone : instrument.zones.zones)
            if (static_cast<std::uint16_t>(zone.get(kSampleId)) >= sampleCount)
                throw Sf2Error("zone names a missing sample", at);
        font.instruments.push_back(std::move(instrument));
    }

    const std::uint64_t presetCount = recordCount(phdr, 38) - 1;
    for (std::uint64_t i = 0; i < presetCount; ++i) {
        const std::uint64_t at = phdr.offset + 38 * i;
        Sf2Preset preset;
        preset.name = view.text(at, 20);
        preset.program = view.u16(at + 20);
        preset.bank = view.u16(at + 22);
        // Works as for instruments, but a preset zone ends in an instrument index instead of a
        // sample index.
        preset.zones = readZones(presetLists, view.u16(at + 24), view.u16(at + 38 + 24), kInstrument, at);
        for (const GeneratorSet& zone : preset.zones.zones)
            if (static_cast<std::uint16_t>(zone.get(kInstrument)) >= instrumentCount)
                throw Sf2Error("zone names a missing instrument", at);
        font.presets.push_back(std::move(preset));
    }
    return font;
}

}  // namespace kel::synth::rom
