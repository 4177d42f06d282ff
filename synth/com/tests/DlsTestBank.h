#pragma once
// Small DLS bank images for the server tests: instruments of one region each, every region
// linked to a looped 16-bit wave of its own. Chunk sizes are kept even, so no pad bytes.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kel::synth::test {

using Bytes = std::vector<std::uint8_t>;

struct DlsTestInstrument {
    std::uint32_t bank = 0;  // the top bit marks a drum kit
    std::uint32_t program = 0;
    std::int16_t level = 0;  // every sample of the wave
    std::uint32_t cue = 0;   // the wave link's index into the pool table
};

class DlsTestBank {
public:
    static Bytes build(const std::vector<DlsTestInstrument>& instruments) {
        Bytes lins = fourCc("lins");
        Bytes pool = fourCc("wvpl");
        Bytes table;
        put32(table, 8);
        put32(table, static_cast<std::uint32_t>(instruments.size()));
        for (const DlsTestInstrument& instrument : instruments) {
            append(lins, list("ins ", instrumentChunks(instrument)));
            put32(table, static_cast<std::uint32_t>(pool.size() - 4));
            append(pool, list("wave", waveChunks(instrument.level)));
        }
        Bytes form = fourCc("DLS ");
        Bytes count;
        put32(count, static_cast<std::uint32_t>(instruments.size()));
        append(form, chunk("colh", count));
        append(form, chunk("LIST", lins));
        append(form, chunk("ptbl", table));
        append(form, chunk("LIST", pool));
        return chunk("RIFF", form);
    }

    static void put16(Bytes& out, std::uint32_t value) {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    static void put32(Bytes& out, std::uint32_t value) {
        put16(out, value & 0xFFFF);
        put16(out, value >> 16);
    }
    static Bytes fourCc(std::string_view id) { return Bytes(id.begin(), id.end()); }
    static void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
    static Bytes chunk(std::string_view id, const Bytes& data) {
        Bytes out = fourCc(id);
        put32(out, static_cast<std::uint32_t>(data.size()));
        append(out, data);
        return out;
    }
    static Bytes list(std::string_view type, const Bytes& chunks) {
        Bytes data = fourCc(type);
        append(data, chunks);
        return chunk("LIST", data);
    }

private:
    static constexpr std::uint32_t kWaveSamples = 64;

    static Bytes instrumentChunks(const DlsTestInstrument& instrument) {
        Bytes header;
        put32(header, 1);  // regions
        put32(header, instrument.bank);
        put32(header, instrument.program);

        Bytes regionHeader;
        put16(regionHeader, 0);  // keys
        put16(regionHeader, 127);
        put16(regionHeader, 0);  // velocities
        put16(regionHeader, 127);
        put16(regionHeader, 0);  // options
        put16(regionHeader, 0);  // key group
        Bytes link;
        put16(link, 0);  // options
        put16(link, 0);  // phase group
        put32(link, 1);  // channel
        put32(link, instrument.cue);
        Bytes region = chunk("rgnh", regionHeader);
        append(region, chunk("wsmp", sampleParameters()));
        append(region, chunk("wlnk", link));

        Bytes out = chunk("insh", header);
        append(out, list("lrgn", list("rgn ", region)));
        return out;
    }

    // Unity note 60, no attenuation, the whole wave looped.
    static Bytes sampleParameters() {
        Bytes out;
        put32(out, 20);
        put16(out, 60);
        put16(out, 0);
        put32(out, 0);
        put32(out, 0);
        put32(out, 1);
        put32(out, 16);
        put32(out, 0);  // forward loop
        put32(out, 0);
        put32(out, kWaveSamples);
        return out;
    }

    static Bytes waveChunks(std::int16_t level) {
        Bytes format;
        put16(format, 1);  // PCM
        put16(format, 1);  // mono
        put32(format, 22050);
        put32(format, 44100);
        put16(format, 2);
        put16(format, 16);
        Bytes data;
        for (std::uint32_t i = 0; i < kWaveSamples; ++i) put16(data, static_cast<std::uint16_t>(level));
        Bytes out = chunk("fmt ", format);
        append(out, chunk("data", data));
        return out;
    }
};

}  // namespace kel::synth::test
