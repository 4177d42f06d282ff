// The AAC syntax run over ADTS frames: one frame as the SBR check parses it, and a stream of
// frames run as one element. The frames are made here (a long window of silence-like spectra
// read through the codebooks), so the figures do not depend on an outside encoder.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "syntaxengine/AacSbrChecker.h"
#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/MemoryBitSource.h"

namespace {

using namespace kel::syntaxengine;

class Quiet : public CParseEngineCB {
public:
    bool parseSizedElement(ParseNode&) override { return true; }
    void info(const std::string&) override {}
    void warning(const std::string&) override {}
    void error(const std::string&) override {}
    void diagnostics(const std::string&) override {}
    void progress(int) override {}
};

class BitWriter {
public:
    void put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_bit == 0) m_bytes.push_back(0);
            if ((value >> i) & 1u) m_bytes.back() |= static_cast<std::uint8_t>(0x80u >> m_bit);
            m_bit = (m_bit + 1) % 8;
        }
    }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    int m_bit = 0;
};

// One mono AAC LC frame at 44.1 kHz: a single channel element whose long window codes
// max_sfb bands with codebook 1 (every quadruple zero), then the end element.
std::vector<std::uint8_t> adtsFrame(int maxSfb) {
    BitWriter block;
    block.put(0, 3);       // single_channel_element
    block.put(0, 4);       // element_instance_tag
    block.put(100, 8);     // global_gain
    block.put(0, 1);       // ics_reserved_bit
    block.put(0, 2);       // window_sequence: long
    block.put(0, 1);       // window_shape
    block.put(maxSfb, 6);  // max_sfb
    block.put(0, 1);       // predictor_data_present
    block.put(1, 4);       // section: codebook 1
    int left = maxSfb;     // covering every band, 31 an escape
    for (; left >= 31; left -= 31) block.put(31, 5);
    block.put(static_cast<std::uint32_t>(left), 5);
    for (int sfb = 0; sfb < maxSfb; ++sfb) block.put(0, 1);  // scale factor delta 0: code '0'
    block.put(0, 1);                                         // pulse_data_present
    block.put(0, 1);                                         // tns_data_present
    block.put(0, 1);                                         // gain_control_data_present
    // Codebook 1 codes four zero lines as the one-bit code '0'.
    static const int kOffsets[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,
                                   64,  72,  80,  88,  96,  108, 120, 132, 144, 160, 176, 196, 216,
                                   240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608,
                                   640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024};
    for (int line = 0; line < kOffsets[maxSfb]; line += 4) block.put(0, 1);
    block.put(7, 3);  // end
    std::vector<std::uint8_t> payload = block.bytes();
    const std::size_t length = payload.size() + 7;
    std::vector<std::uint8_t> frame = {0xFF,
                                       0xF1,
                                       static_cast<std::uint8_t>((1u << 6) | (4u << 2)),
                                       static_cast<std::uint8_t>((1u << 6) | ((length >> 11) & 3u)),
                                       static_cast<std::uint8_t>(length >> 3),
                                       static_cast<std::uint8_t>(((length & 7u) << 5) | 0x1F),
                                       0xFC};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void BM_SbrCheckOneFrame(benchmark::State& state) {
    const std::vector<std::uint8_t> frame = adtsFrame(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        AacSbrChecker checker;
        checker.init(frame.data(), frame.size());
        benchmark::DoNotOptimize(checker.findSbr());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_SbrCheckOneFrame)->Arg(10)->Arg(49);

void BM_ParseFrames(benchmark::State& state) {
    std::vector<std::uint8_t> stream;
    const std::vector<std::uint8_t> frame = adtsFrame(49);
    for (int i = 0; i < state.range(0); ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    const DefinitionTable& syntax = AacSbrChecker::syntax();
    Quiet quiet;
    for (auto _ : state) {
        MemoryBitSource source(stream.data(), stream.size());
        std::unique_ptr<ParseNode> root;
        if (!parseBitstream(source, syntax, root, nullptr, "main", {}, &quiet, false)) {
            state.SkipWithError("the frames did not parse");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ParseFrames)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
