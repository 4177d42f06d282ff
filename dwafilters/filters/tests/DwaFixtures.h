#pragma once
// What the speech filters' tests share: 13K files and packets made by the file layer, a source that
// pushes given samples from the test's own thread, and hand-built graphs around the parser and the
// codec filter that run without a clock.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "dwaformat/CodecObject.h"
#include "dwaformat/DwaFile.h"
#include "dwaformat/MemoryRiffStream.h"
#include "graph/BaseFilter.h"
#include "graph/BaseOutputPin.h"
#include "graph/FilterGraph.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "graph/Properties.h"
#include "graph/testkit/ByteStreamSource.h"
#include "graph/testkit/CaptureSink.h"

namespace dwatest {

using Bytes = std::vector<uint8_t>;
using kel::com::ComPtr;
using kel::graph::HRESULT;
using kel::graph::MediaType;
using kel::graph::REFERENCE_TIME;

inline int payloadOf(int rateByte) {
    auto* codec = kel::dwaformat::createCodec<kel::dwaformat::IFrameCodec>(kel::dwaformat::kCodecVocxVexlon);
    const int n = codec->getPayloadSize(rateByte);
    codec->release();
    return n;
}

// A 13K file as the generator writes it, with `data` as its packet bytes; `edit` changes the
// finished bytes.
inline Bytes vocxFile(const Bytes& data, const std::function<void(Bytes&)>& edit = {},
                      const kel::dwaformat::GUID& codec = kel::dwaformat::kCodecVocxVexlon) {
    kel::dwaformat::MemoryRiffStream s;
    kel::dwaformat::writeDwaHeader(s, codec, 2, kel::dwaformat::kModeVariable);
    s.seek(kel::dwaformat::kDwaHeaderBytes);
    if (!data.empty()) s.write(data.data(), static_cast<uint32_t>(data.size()));
    kel::dwaformat::finishDwaFile(s, 0, static_cast<uint32_t>(data.size()));
    Bytes bytes = s.bytes();
    if (edit) edit(bytes);
    return bytes;
}

inline Bytes packet(int rateByte, uint8_t fill = 0x55) {
    Bytes p(1 + static_cast<size_t>(payloadOf(rateByte)), fill);
    p[0] = static_cast<uint8_t>(rateByte);
    return p;
}

// `count` full-rate packets, each filled with its index.
inline Bytes fullRatePackets(int count) {
    Bytes data;
    for (int i = 0; i < count; ++i) {
        const Bytes p = packet(4, static_cast<uint8_t>(i));
        data.insert(data.end(), p.begin(), p.end());
    }
    return data;
}

inline MediaType pcmType(uint32_t rate = 8000, uint16_t channels = 1, uint16_t bits = 16) {
    return MediaType(kel::graph::MEDIATYPE_Audio, kel::graph::MEDIASUBTYPE_PCM,
                     kel::graph::FORMAT_WaveFormatEx,
                     kel::graph::writeWaveFormatEx(kel::graph::pcmFormat(rate, channels, bits)));
}

inline MediaType packetType(const kel::dwaformat::GUID& mode, Bytes block = Bytes(8, 0),
                            const kel::dwaformat::GUID& codec = kel::dwaformat::kCodecVocxVexlon) {
    return MediaType(kel::graph::MEDIATYPE_Audio, codec, mode, block);
}

// A source whose samples the test hands over one by one on its own thread.
class FeedSource : public kel::graph::BaseFilter {
public:
    static FeedSource* create(const MediaType& type) {
        auto* source = new FeedSource(type);
        source->NonDelegatingAddRef();
        return source;
    }
    explicit FeedSource(const MediaType& type);
    int GetPinCount() override { return 1; }
    kel::graph::BasePin* GetPin(int index) override;
    kel::graph::IPin* output();

    // null start: a sample without times.
    HRESULT push(const Bytes& bytes, const REFERENCE_TIME* start, const REFERENCE_TIME* stop = nullptr);
    HRESULT push(const Bytes& bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
        return push(bytes, &start, &stop);
    }
    HRESULT endOfStream();
    HRESULT newSegment();

private:
    class Out;
    std::unique_ptr<Out> m_out;
};

// A page site that records the status changes a page reports.
class CountingSite : public kel::com::ComObject<kel::graph::IPropertyPageSite> {
public:
    HRESULT OnStatusChange(kel::graph::DWORD flags) override {
        changes.push_back(flags);
        return kel::base::S_OK;
    }
    std::vector<kel::graph::DWORD> changes;
};

// A Dwa file source that counts the reads made of it after `countFrom` is called.
class CountingSource : public kel::graph::BaseFilter {
public:
    static CountingSource* create(Bytes bytes) {
        auto* source = new CountingSource(std::move(bytes));
        source->NonDelegatingAddRef();
        return source;
    }
    explicit CountingSource(Bytes bytes);
    ~CountingSource() override;
    int GetPinCount() override { return 1; }
    kel::graph::BasePin* GetPin(int index) override;
    kel::graph::IPin* output();
    // The reads since the last call, as (position, length).
    std::vector<std::pair<int64_t, int32_t>> takeReads();

private:
    class Out;
    std::unique_ptr<Out> m_out;
};

// A graph of source, filter and capture sink, run without a clock.
struct Chain {
    ComPtr<kel::graph::FilterGraph> graph;
    ComPtr<kel::graph::testkit::CaptureSink> sink;
    std::vector<ComPtr<kel::graph::IBaseFilter>> filters;

    Chain();
    ~Chain();
    void add(kel::graph::IBaseFilter* filter);
    HRESULT run();
    // Decoded or encoded bytes that reached the sink, in order.
    Bytes bytes() const;
    bool ended(int timeoutMs = 10000) const;
};

// The codec object's own conversion of a whole stream: packets to PCM or PCM to packets.
Bytes referenceDecode(const Bytes& packets,
                      const kel::dwaformat::GUID& codec = kel::dwaformat::kCodecVocxVexlon);
Bytes referenceEncode(const Bytes& pcm, const kel::dwaformat::GUID& mode = kel::dwaformat::kModeVariable,
                      const kel::dwaformat::GUID& codec = kel::dwaformat::kCodecVocxVexlon,
                      uint32_t modeNumber = 0);
struct FileMode {
    kel::dwaformat::GUID codec;
    kel::dwaformat::GUID mode;
    std::string name;
};
// Every codec and packet mode that a Dwa file may hold.
std::vector<FileMode> dwaFileModes();

// 16-bit samples as the bytes of PCM.
Bytes toBytes(const std::vector<int16_t>& samples);

// A Dwa file of the packets, as the generator writes it.
Bytes dwaFile(const Bytes& packets, const kel::dwaformat::GUID& codec, const kel::dwaformat::GUID& mode,
              const char formType[4] = "DWAV");

}  // namespace dwatest
