/*
 * Runs the mixer on two generated packet streams and compares what reaches the sink with a splice
 * worked out separately from the same streams. Packet counts, insert point, rates, order of
 * arrival and sample lengths are drawn one after another from the caller's bytes, so the same
 * bytes repeat the same run. Both streams stay in memory, and once both inputs have ended the
 * sink's bytes, stamps and end of stream are checked in that order.
 */
#include "MixerSplice.h"

#include <algorithm>
#include <vector>

#include "graph/Guids.h"

namespace dwatest {

using namespace kel::base;
using namespace kel::graph;

MixChain::MixChain(uint32_t insertPoint, const MediaType& originalType, const MediaType& insertType) {
    original = ComPtr<FeedSource>::adopt(FeedSource::create(originalType));
    insert = ComPtr<FeedSource>::adopt(FeedSource::create(insertType));
    auto* m = new kel::dwafilters::DwaMixer();
    m->AddRef();
    mixer = ComPtr<kel::dwafilters::DwaMixer>::adopt(m);
    mixer->put_InsertPoint(insertPoint);
    add(original.get());
    add(insert.get());
    add(mixer.get());
    results[0] = graph->ConnectDirect(original->output(), mixer->GetPin(0), nullptr);
    results[1] = graph->ConnectDirect(insert->output(), mixer->GetPin(1), nullptr);
    results[2] = graph->ConnectDirect(mixer->GetPin(2), sink->GetPin(0), nullptr);
}

// Adjacent ranges join up: tagged(t, 0, 3) followed by tagged(t, 3, 2) equals tagged(t, 0, 5), so
// a test can build both halves of a split stream.
Bytes tagged(uint8_t tag, int from, int count) {
    Bytes data;
    for (int i = from; i < from + count; ++i) {
        const Bytes p = packet(4, static_cast<uint8_t>(tag + i));
        data.insert(data.end(), p.begin(), p.end());
    }
    return data;
}

namespace {

// Reads the fuzzer's bytes as numbers; zeros once they run out.
class Draw {
public:
    Draw(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Takes two bytes, high byte first, and reduces them: 0x01 0x2C is 300, which gives 60 for a
    // bound of 120. A last single byte counts alone. A bound of 0 returns 0 without using up
    // bytes, which also avoids a division by zero.
    unsigned next(unsigned bound) {
        if (bound == 0) return 0;
        unsigned v = m_at < m_size ? m_data[m_at] : 0;
        if (m_at + 1 < m_size) v = v << 8 | m_data[m_at + 1];
        m_at += 2;
        return v % bound;
    }
    bool empty() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct Stream {
    Bytes bytes;
    std::vector<size_t> ends;  // of each packet
    size_t sent = 0;           // bytes pushed so far
};

Stream randomStream(Draw& draw, unsigned count, uint8_t tag) {
    static const int kRates[] = {0, 1, 2, 3, 4};
    Stream s;
    for (unsigned i = 0; i < count; ++i) {
        const int rate = kRates[draw.next(5)];
        Bytes p = packet(rate, static_cast<uint8_t>(tag + i));
        s.bytes.insert(s.bytes.end(), p.begin(), p.end());
        s.ends.push_back(s.bytes.size());
    }
    return s;
}

}  // namespace

std::string checkRandomSplice(const uint8_t* data, size_t size) {
    Draw draw(data, size);
    const unsigned originalCount = draw.next(120);
    const unsigned insertCount = draw.next(80);
    // Reaches originalCount + 2, so points past the end of Original are tried too.
    const unsigned insertPoint = draw.next(originalCount + 3);
    // Elements in braces are evaluated left to right, so Original's rates are drawn first. The
    // fills stay apart: at most 0x76 for Original's 119 packets, and 0x80 or more for Insert.
    Stream streams[2] = {randomStream(draw, originalCount, 0), randomStream(draw, insertCount, 0x80)};

    MixChain chain(insertPoint);
    if (chain.results[0] != S_OK || chain.results[1] != S_OK || chain.results[2] != S_OK) return "connection";
    if (chain.run() != S_OK) return "run";
    bool ended[2] = {false, false};
    // Each turn pushes at least one byte or ends an input, so the loop finishes. Once the data
    // runs out the draws are 0: Original gets one byte at a time until its end, then Insert does.
    while (!ended[0] || !ended[1]) {
        int input = static_cast<int>(draw.next(2));
        if (ended[input]) input = 1 - input;
        Stream& s = streams[input];
        if (s.sent == s.bytes.size()) {
            if (chain.source(input).endOfStream() != S_OK) return "end of stream";
            ended[input] = true;
            continue;
        }
        const size_t length =
            1 + draw.next(static_cast<unsigned>(std::min<size_t>(s.bytes.size() - s.sent, 400)));
        const Bytes sample(s.bytes.begin() + static_cast<long>(s.sent),
                           s.bytes.begin() + static_cast<long>(s.sent + length));
        if (chain.source(input).push(sample, nullptr) != S_OK) return "push refused";
        s.sent += length;
    }

    // Original before the insert point, all of Insert, the rest of Original.
    const size_t split = std::min<size_t>(insertPoint, originalCount);
    // An insert point beyond the last packet acts as the end: point 5 with 3 packets gives split
    // 3, and ends[2] takes in the whole of Original.
    const size_t splitByte = split == 0 ? 0 : streams[0].ends[split - 1];
    Bytes expected(streams[0].bytes.begin(), streams[0].bytes.begin() + static_cast<long>(splitByte));
    expected.insert(expected.end(), streams[1].bytes.begin(), streams[1].bytes.end());
    expected.insert(expected.end(), streams[0].bytes.begin() + static_cast<long>(splitByte),
                    streams[0].bytes.end());
    if (chain.bytes() != expected) return "bytes differ";

    // Stamps count packets: 20 ms each, back to back from 0.
    auto* counter =
        kel::dwaformat::createCodec<kel::dwaformat::IPacketCodec>(kel::dwaformat::kCodecVocxVexlon);
    counter->setMode(kel::dwaformat::kModeVariable, 0);
    REFERENCE_TIME t = 0;
    std::string problem;
    // A sample of three packets that starts at 400'000 must stop at 1'000'000. A problem is noted,
    // not returned, so that counter is still released below.
    for (const auto& s : chain.sink->samples()) {
        size_t leftover = 0;
        const int n = counter->countPackets(s.bytes.data(), s.bytes.size(), &leftover, 0);
        if (leftover != 0) problem = "packet cut";
        if (s.start != t || s.stop != t + n * 200'000) problem = "stamps";
        t = s.stop;
    }
    counter->release();
    if (!problem.empty()) return problem;
    if (t != static_cast<REFERENCE_TIME>(originalCount + insertCount) * 200'000) return "total duration";
    const auto records = chain.sink->records();
    // The count is tested first, so back() is not called on an empty list.
    if (std::count(records.begin(), records.end(), testkit::Record::EndOfStream) != 1 ||
        records.back() != testkit::Record::EndOfStream)
        return "end of stream";
    return {};
}

}  // namespace dwatest
