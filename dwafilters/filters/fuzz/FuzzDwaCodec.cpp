// The codec filter decoding arbitrary bytes cut into arbitrary samples, with gaps in their times,
// in every packet mode of a Dwa file. The first byte picks codec and mode; then each sample is a
// length byte (its top bit: a gap before it) and that many bytes. Whatever comes out is whole
// 16-bit PCM frames, at most one frame per input byte.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/DwaFixtures.h"
#include "DwaCodec.h"

using namespace kel::graph;
using namespace kel::base;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const kel::dwaformat::GUID modes[] = {kel::dwaformat::kModeVariable, kel::dwaformat::kModeHalfMax,
                                                 kel::dwaformat::kModeFixedFull,
                                                 kel::dwaformat::kModeFixedHalf};
    const kel::dwaformat::GUID& codecId =
        data[0] & 4 ? kel::dwaformat::kCodecVocxThrift : kel::dwaformat::kCodecVocxVexlon;
    dwatest::Chain chain;
    auto source = dwatest::ComPtr<dwatest::FeedSource>::adopt(
        dwatest::FeedSource::create(dwatest::packetType(modes[data[0] & 3], dwatest::Bytes(8, 0), codecId)));
    auto* codec = new kel::dwafilters::DwaCodec();
    codec->AddRef();
    chain.add(source.get());
    chain.add(codec);
    codec->Release();
    if (chain.graph->ConnectDirect(source->output(), codec->GetPin(0), nullptr) != S_OK) __builtin_trap();
    if (chain.graph->ConnectDirect(codec->GetPin(1), chain.sink->GetPin(0), nullptr) != S_OK)
        __builtin_trap();
    chain.run();
    REFERENCE_TIME t = 0;
    for (size_t at = 1; at < size;) {
        const size_t length = std::min<size_t>(data[at] & 0x7F, size - at - 1);
        if (data[at] & 0x80) t += 3'000'000;
        const dwatest::Bytes sample(data + at + 1, data + at + 1 + length);
        const REFERENCE_TIME stop = t + 200'000;
        source->push(sample, t, stop);
        t = stop;
        at += 1 + length;
    }
    source->endOfStream();
    size_t produced = 0;
    for (const auto& s : chain.sink->samples()) {
        if (s.bytes.size() % 320 != 0 || s.stop <= s.start) __builtin_trap();
        produced += s.bytes.size();
    }
    if (produced / 320 > size) __builtin_trap();
    return 0;
}
