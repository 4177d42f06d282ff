#pragma once
// Writes DLS bank images field by field for tests and fuzzer seeds: melodic and drum
// instruments, regions with their key ranges, sample parameters and wave links, "art1" and
// "art2" articulation at instrument and region level, and 8- or 16-bit waves with or without a
// loop. Chunks are padded to even sizes; the pool table points at each wave of the wave pool.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace kel::testsupport {

struct DlsLoopSpec {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

// A "wsmp" chunk.
struct DlsSampleSpec {
    std::uint16_t unityNote = 60;
    std::int16_t fineTune = 0;     // cents
    std::int32_t attenuation = 0;  // relative gain, centibels * 65536
    std::optional<DlsLoopSpec> loop;
};

struct DlsWaveSpec {
    std::uint16_t bitsPerSample = 16;
    std::uint32_t sampleRate = 22050;
    // 16-bit: signed values; 8-bit: unsigned values 0..255 as stored.
    std::vector<std::int32_t> samples;
    std::optional<DlsSampleSpec> sample;  // the wave's own "wsmp"
};

struct DlsConnectionSpec {
    std::uint16_t source = 0;
    std::uint16_t control = 0;
    std::uint16_t destination = 0;
    std::uint16_t transform = 0;
    std::int32_t scale = 0;
};

enum class DlsArtKind { Art1, Art2 };

// A "lart" list with one "art1" chunk, or a "lar2" list with one "art2" chunk.
struct DlsArticulationSpec {
    DlsArtKind kind = DlsArtKind::Art1;
    std::vector<DlsConnectionSpec> connections;
};

// Any chunk, written as given (for chunks that a bank should not have).
struct DlsRawChunk {
    std::string id;
    std::vector<std::uint8_t> data;
};

struct DlsRegionSpec {
    std::uint16_t lowKey = 0;
    std::uint16_t highKey = 127;
    std::uint16_t keyGroup = 0;
    std::optional<std::uint32_t> cue = 0;  // "wlnk" table index; none: no "wlnk"
    std::optional<DlsSampleSpec> sample;   // the region's own "wsmp"
    std::vector<DlsArticulationSpec> articulations;
    std::vector<DlsRawChunk> extra;  // after the "wlnk"
    bool level2 = false;             // "rgn2" instead of "rgn "
};

inline constexpr std::uint32_t kDlsDrumFlag = 0x80000000u;

struct DlsInstrumentSpec {
    std::uint32_t bank = 0;  // MSB << 8 | LSB, kDlsDrumFlag for drum kits
    std::uint32_t program = 0;
    std::vector<DlsRegionSpec> regions;
    std::vector<DlsArticulationSpec> articulations;  // instrument level, after the regions
    std::optional<std::uint32_t> regionCount;        // "insh" count when it should not match
    bool header = true;                              // write the "insh"
    std::vector<DlsRawChunk> extra;                  // after the "insh"
};

struct DlsBankSpec {
    std::vector<DlsInstrumentSpec> instruments;
    std::vector<DlsWaveSpec> waves;
};

class RiffWriter {
public:
    void id(const char* fourCc) { m_bytes.insert(m_bytes.end(), fourCc, fourCc + 4); }
    void u16(std::uint32_t v) {
        m_bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        m_bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void bytes(const std::vector<std::uint8_t>& b) { m_bytes.insert(m_bytes.end(), b.begin(), b.end()); }

    // Opens a chunk (or, with a type, a list); close() writes its size and pad byte.
    void open(const char* fourCc, const char* type = nullptr) {
        id(fourCc);
        m_open.push_back(m_bytes.size());
        u32(0);
        if (type) id(type);
    }
    void close() {
        const std::size_t at = m_open.back();
        m_open.pop_back();
        const auto size = static_cast<std::uint32_t>(m_bytes.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            m_bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        if (size & 1) m_bytes.push_back(0);
    }

    std::size_t size() const { return m_bytes.size(); }
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::size_t> m_open;
};

inline void writeRaw(RiffWriter& w, const DlsRawChunk& chunk) {
    w.open(chunk.id.c_str());
    w.bytes(chunk.data);
    w.close();
}

inline void writeSampleChunk(RiffWriter& w, const DlsSampleSpec& s) {
    w.open("wsmp");
    w.u32(20);
    w.u16(s.unityNote);
    w.u16(static_cast<std::uint16_t>(s.fineTune));
    w.u32(static_cast<std::uint32_t>(s.attenuation));
    w.u32(0);
    w.u32(s.loop ? 1 : 0);
    if (s.loop) {
        w.u32(16);
        w.u32(0);  // forward loop
        w.u32(s.loop->start);
        w.u32(s.loop->length);
    }
    w.close();
}

inline void writeArticulation(RiffWriter& w, const DlsArticulationSpec& a) {
    const bool level2 = a.kind == DlsArtKind::Art2;
    w.open("LIST", level2 ? "lar2" : "lart");
    w.open(level2 ? "art2" : "art1");
    w.u32(8);
    w.u32(static_cast<std::uint32_t>(a.connections.size()));
    for (const DlsConnectionSpec& c : a.connections) {
        w.u16(c.source);
        w.u16(c.control);
        w.u16(c.destination);
        w.u16(c.transform);
        w.u32(static_cast<std::uint32_t>(c.scale));
    }
    w.close();
    w.close();
}

inline void writeWave(RiffWriter& w, const DlsWaveSpec& wave) {
    const std::uint32_t bytesPerSample = wave.bitsPerSample / 8;
    w.open("LIST", "wave");
    w.open("fmt ");
    w.u16(1);  // PCM
    w.u16(1);  // mono
    w.u32(wave.sampleRate);
    w.u32(wave.sampleRate * bytesPerSample);
    w.u16(bytesPerSample);
    w.u16(wave.bitsPerSample);
    w.close();
    if (wave.sample) writeSampleChunk(w, *wave.sample);
    w.open("data");
    std::vector<std::uint8_t> pcm;
    for (const std::int32_t v : wave.samples) {
        pcm.push_back(static_cast<std::uint8_t>(v & 0xFF));
        if (bytesPerSample == 2) pcm.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    w.bytes(pcm);
    w.close();
    w.close();
}

inline std::vector<std::uint8_t> writeDlsBank(const DlsBankSpec& bank) {
    // The wave pool first, to know where each wave starts.
    RiffWriter pool;
    std::vector<std::uint32_t> cues;
    for (const DlsWaveSpec& wave : bank.waves) {
        cues.push_back(static_cast<std::uint32_t>(pool.size()));
        writeWave(pool, wave);
    }

    RiffWriter w;
    w.open("RIFF", "DLS ");
    w.open("colh");
    w.u32(static_cast<std::uint32_t>(bank.instruments.size()));
    w.close();
    w.open("LIST", "lins");
    for (const DlsInstrumentSpec& instrument : bank.instruments) {
        w.open("LIST", "ins ");
        if (instrument.header) {
            w.open("insh");
            w.u32(instrument.regionCount.value_or(static_cast<std::uint32_t>(instrument.regions.size())));
            w.u32(instrument.bank);
            w.u32(instrument.program);
            w.close();
        }
        for (const DlsRawChunk& chunk : instrument.extra) writeRaw(w, chunk);
        w.open("LIST", "lrgn");
        for (const DlsRegionSpec& region : instrument.regions) {
            w.open("LIST", region.level2 ? "rgn2" : "rgn ");
            w.open("rgnh");
            w.u16(region.lowKey);
            w.u16(region.highKey);
            w.u16(0);
            w.u16(127);
            w.u16(0);
            w.u16(region.keyGroup);
            w.close();
            if (region.sample) writeSampleChunk(w, *region.sample);
            if (region.cue) {
                w.open("wlnk");
                w.u16(0);
                w.u16(0);
                w.u32(1);
                w.u32(*region.cue);
                w.close();
            }
            for (const DlsRawChunk& chunk : region.extra) writeRaw(w, chunk);
            for (const DlsArticulationSpec& a : region.articulations) writeArticulation(w, a);
            w.close();
        }
        w.close();
        for (const DlsArticulationSpec& a : instrument.articulations) writeArticulation(w, a);
        w.close();
    }
    w.close();
    w.open("ptbl");
    w.u32(8);
    w.u32(static_cast<std::uint32_t>(cues.size()));
    for (const std::uint32_t cue : cues) w.u32(cue);
    w.close();
    w.open("LIST", "wvpl");
    w.bytes(pool.take());
    w.close();
    w.close();
    return w.take();
}

// `cycles` periods of a sine in `length` samples, as 16-bit or unsigned 8-bit values.
inline std::vector<std::int32_t> sineSamples(int length, int cycles, int bitsPerSample,
                                             double amplitude = 0.8) {
    std::vector<std::int32_t> samples;
    const double full = bitsPerSample == 16 ? 32767.0 : 127.0;
    for (int i = 0; i < length; ++i) {
        const double v =
            std::lround(amplitude * full * std::sin(2.0 * std::numbers::pi * cycles * i / length));
        samples.push_back(bitsPerSample == 16 ? static_cast<std::int32_t>(v)
                                              : static_cast<std::int32_t>(v) + 128);
    }
    return samples;
}

// A looping sine wave recorded at `sampleRate` with the given unity note in its own "wsmp".
inline DlsWaveSpec sineWave(int length, int cycles, int bitsPerSample = 16, std::uint32_t sampleRate = 22050,
                            std::uint16_t unityNote = 60) {
    DlsWaveSpec wave;
    wave.bitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
    wave.sampleRate = sampleRate;
    wave.samples = sineSamples(length, cycles, bitsPerSample);
    wave.sample = DlsSampleSpec{unityNote, 0, 0, DlsLoopSpec{0, static_cast<std::uint32_t>(length)}};
    return wave;
}

// A bank of one melodic instrument whose one region plays `wave`.
inline DlsBankSpec bankOf(DlsWaveSpec wave, std::uint32_t program = 0) {
    DlsBankSpec bank;
    bank.waves = {std::move(wave)};
    DlsInstrumentSpec instrument;
    instrument.program = program;
    instrument.regions = {DlsRegionSpec{}};
    bank.instruments = {instrument};
    return bank;
}

// Offset of the first chunk with this id (or of the list with this type) at or after `from`.
inline std::size_t findChunk(const std::vector<std::uint8_t>& image, const std::string& id,
                             std::size_t from = 0) {
    for (std::size_t i = from; i + 4 <= image.size(); ++i)
        if (std::equal(id.begin(), id.end(), image.begin() + static_cast<std::ptrdiff_t>(i))) return i;
    return std::string::npos;
}

inline void putLe32(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        image[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace kel::testsupport
