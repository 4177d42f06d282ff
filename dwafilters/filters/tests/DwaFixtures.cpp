/*
 * Builds the small filter graphs and the reference data that the tests compare against. FeedSource
 * pushes samples by hand from the calling test, CountingSource serves bytes on request and logs
 * the reads, and Chain owns a graph that ends in a capture sink. The reference functions run the
 * codec object directly, without a graph, so that a filter's output can be checked byte for byte.
 */
#include "DwaFixtures.h"

#include "dwaformat/CodecTable.h"
#include "graph/AsyncReaderPin.h"
#include "graph/MediaSample.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace dwatest {

using namespace kel::base;
using namespace kel::graph;

namespace {
constexpr CLSID CLSID_FeedSource = makeGuid("{6F1D2E0A-8B5C-4E27-9A43-1C7D5B2E8F60}");
constexpr CLSID CLSID_CountingSource = makeGuid("{2B7E4C19-5D3A-4F68-8E21-9C0A6D4B7F53}");
}  // namespace

// Offers one media type and accepts only that, so a connection succeeds exactly when the filter
// downstream takes the type under test.
class FeedSource::Out : public BaseOutputPin {
public:
    Out(FeedSource& source, const MediaType& type) : BaseOutputPin(source, u"Out"), m_type(type) {}
    HRESULT CheckMediaType(const MediaType& type) override {
        return type == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        // Two buffers of 262,144 bytes each. That is the limit for a single push, which larger
        // input exceeds with E_INVALIDARG.
        return RequestBuffers(allocator, *request, 2, 1 << 18);
    }

private:
    MediaType m_type;
};

FeedSource::FeedSource(const MediaType& type)
    : BaseFilter(CLSID_FeedSource, u"Feed"), m_out(std::make_unique<Out>(*this, type)) {}

BasePin* FeedSource::GetPin(int index) {
    return index == 0 ? m_out.get() : nullptr;
}

IPin* FeedSource::output() {
    return m_out.get();
}

// Null times leave the sample without stamps. The result of a successful copy is the answer of the
// filter downstream, so a test sees its S_FALSE or error directly.
HRESULT FeedSource::push(const Bytes& bytes, const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
    ComPtr<IMediaSample> sample;
    HRESULT hr = m_out->GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    if (static_cast<size_t>(sample->GetSize()) < bytes.size()) return E_INVALIDARG;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    sample->SetActualDataLength(static_cast<LONG>(bytes.size()));
    sample->SetTime(start, stop);
    return m_out->Deliver(sample.get());
}

HRESULT FeedSource::endOfStream() {
    return m_out->DeliverEndOfStream();
}

HRESULT FeedSource::newSegment() {
    return m_out->DeliverNewSegment(0, kMaxTime, 1.0);
}

// Serves a byte vector through the asynchronous reader and notes the position and length of each
// request. The vector is const, so the lock has only the log to protect.
class CountingSource::Out : public AsyncReaderPin {
public:
    Out(CountingSource& source, Bytes bytes) : AsyncReaderPin(source, 4096), m_bytes(std::move(bytes)) {}
    HRESULT CheckMediaType(const MediaType& type) override {
        return type == streamType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Hands over the log and leaves it empty in one step under the lock, so the next call returns
    // only the reads made since.
    std::vector<std::pair<int64_t, int32_t>> takeReads() {
        std::lock_guard lock(m_lock);
        return std::exchange(m_reads, {});
    }

protected:
    MediaType streamType() const override {
        return MediaType(MEDIATYPE_Stream, kel::dwaformat::kFileFormatDwa);
    }
    HRESULT readAt(LONGLONG position, LONG length, BYTE* buffer, LONG* got) override {
        {
            // Noted as asked for, before any clipping, so reads beyond the end show up in the log
            // too.
            std::lock_guard lock(m_lock);
            m_reads.emplace_back(position, length);
        }
        const LONGLONG size = static_cast<LONGLONG>(m_bytes.size());
        // With 100 bytes, a read of 20 at 90 gets 10, and one at 100 gets 0. Both return S_OK, so
        // the caller has to look at `got`.
        const LONGLONG n = position < 0 || position >= size ? 0 : std::min<LONGLONG>(length, size - position);
        if (n > 0) std::memcpy(buffer, m_bytes.data() + position, static_cast<size_t>(n));
        *got = static_cast<LONG>(n);
        return S_OK;
    }
    LONGLONG streamSize() const override { return static_cast<LONGLONG>(m_bytes.size()); }

private:
    const Bytes m_bytes;
    std::mutex m_lock;
    std::vector<std::pair<int64_t, int32_t>> m_reads;
};

CountingSource::CountingSource(Bytes bytes)
    : BaseFilter(CLSID_CountingSource, u"Counting"), m_out(std::make_unique<Out>(*this, std::move(bytes))) {}

// Defined after Out, because the unique_ptr needs the complete type to delete it.
CountingSource::~CountingSource() = default;

BasePin* CountingSource::GetPin(int index) {
    return index == 0 ? m_out.get() : nullptr;
}

IPin* CountingSource::output() {
    return m_out.get();
}

std::vector<std::pair<int64_t, int32_t>> CountingSource::takeReads() {
    return m_out->takeReads();
}

Chain::Chain() {
    auto* g = new FilterGraph();
    g->AddRef();
    graph = ComPtr<FilterGraph>::adopt(g);
    sink = ComPtr<testkit::CaptureSink>::adopt(testkit::CaptureSink::create());
    graph->AddFilter(sink.get(), u"Sink");
}

// Streaming ends before any filter leaves the graph, and the sink goes last.
Chain::~Chain() {
    graph->Stop();
    for (auto& f : filters) graph->RemoveFilter(f.get());
    graph->RemoveFilter(sink.get());
}

void Chain::add(IBaseFilter* filter) {
    // The list holds a reference of its own, which keeps the filter alive until the destructor has
    // taken it out of the graph.
    filters.emplace_back(filter);
    graph->AddFilter(filter, nullptr);
}

HRESULT Chain::run() {
    // Without a reference clock nothing waits for the presentation times, so the tests run as fast
    // as the data is pushed.
    graph->SetSyncSource(nullptr);
    return graph->Run();
}

// Joins the samples and so drops their boundaries, which lets a test compare the content however
// the filter cut it.
Bytes Chain::bytes() const {
    Bytes all;
    for (const auto& s : sink->samples()) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

// Waits for the sink to record the end of stream; false means that the time ran out first.
bool Chain::ended(int timeoutMs) const {
    return sink->waitUntil(
        [](const testkit::CaptureSink& s) {
            for (testkit::Record r : s.records())
                if (r == testkit::Record::EndOfStream) return true;
            return false;
        },
        timeoutMs);
}

Bytes referenceDecode(const Bytes& packets, const kel::dwaformat::GUID& codecId) {
    auto* codec = kel::dwaformat::createCodec<kel::dwaformat::IPacketCodec>(codecId);
    codec->setMode(kel::dwaformat::kModeVariable, 0);
    size_t leftover = 0;
    // The count sizes the output at 320 bytes a packet, 160 samples of 16 bits. Bytes of a cut
    // packet at the end go to `leftover` and are not looked at.
    const int count = codec->countPackets(packets.data(), packets.size(), &leftover, 0);
    Bytes pcm(static_cast<size_t>(count) * 320);
    size_t consumed = 0;
    const int samples =
        codec->convert(pcm.data(), pcm.size(), packets.data(), packets.size(), count, false, &consumed);
    codec->release();
    // convert returns samples, not bytes, hence the factor of two.
    pcm.resize(static_cast<size_t>(samples) * 2);
    return pcm;
}

Bytes referenceEncode(const Bytes& pcm, const kel::dwaformat::GUID& mode, const kel::dwaformat::GUID& codecId,
                      uint32_t modeNumber) {
    auto* codec = kel::dwaformat::createCodec<kel::dwaformat::IPacketCodec>(codecId);
    codec->setMode(mode, modeNumber);
    // 35 bytes for every whole frame and 35 to spare: 640 bytes of PCM get 105. The vector is cut
    // to what was really written at the end.
    Bytes packets(pcm.size() / 320 * 35 + 35);
    size_t written = 0;
    codec->convert(packets.data(), packets.size(), pcm.data(), pcm.size(), static_cast<int>(pcm.size() / 2),
                   true, &written);
    codec->release();
    packets.resize(written);
    return packets;
}

}  // namespace dwatest

namespace dwatest {

// Lays out a complete file in memory: header, packets, then the totals. The codec must be in the
// table, as its entry is used without a check for null.
Bytes dwaFile(const Bytes& packets, const kel::dwaformat::GUID& codec, const kel::dwaformat::GUID& mode,
              const char formType[4]) {
    kel::dwaformat::MemoryRiffStream s;
    kel::dwaformat::writeDwaHeader(s, codec, kel::dwaformat::findCodec(codec)->version, mode, formType);
    s.seek(kel::dwaformat::kDwaHeaderBytes);
    if (!packets.empty()) s.write(packets.data(), static_cast<uint32_t>(packets.size()));
    // A codec object is needed just to count, because variable-rate packets differ in size and the
    // number cannot be had from the byte count.
    auto* counter = kel::dwaformat::createCodec<kel::dwaformat::IPacketCodec>(codec);
    counter->setMode(mode, 0);
    size_t leftover = 0;
    const int count = counter->countPackets(packets.data(), packets.size(), &leftover, 0);
    counter->release();
    kel::dwaformat::finishDwaFile(s, static_cast<uint32_t>(count), static_cast<uint32_t>(packets.size()));
    return s.bytes();
}

}  // namespace dwatest

namespace dwatest {

// Goes through both tables to the closing row with a null GUID and keeps the modes that list the
// DWA file format. The name joins rate set and mode, to tell the cases apart in test output.
std::vector<FileMode> dwaFileModes() {
    std::vector<FileMode> modes;
    for (const kel::dwaformat::DwaCodecEntry* c = kel::dwaformat::kCodecTable; c->codec != GUID_NULL; ++c)
        for (const kel::dwaformat::DwaModeEntry* m = c->modes; m->mode != GUID_NULL; ++m)
            if (std::find(m->formats, m->formats + m->formatCount, kel::dwaformat::kFileFormatDwa) !=
                m->formats + m->formatCount)
                modes.push_back({c->codec, m->mode,
                                 std::string(c->rateSetName) + ", " + kel::dwaformat::modeName(m->mode)});
    return modes;
}

Bytes toBytes(const std::vector<int16_t>& samples) {
    Bytes b(samples.size() * 2);
    // Copies the samples in the machine's own byte order, which matches PCM on a little-endian
    // one.
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
}

}  // namespace dwatest
