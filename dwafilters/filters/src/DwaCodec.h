#pragma once
// The codec filter: encodes 16-bit mono PCM into packets of the configured codec and packet mode,
// or decodes a packet stream into PCM, as decided by what connects to its input. Answers IDwaCodec
// and names its property page.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "com/DispatchImpl.h"
#include "dwafilters/DwaInterfaces.h"
#include "dwaformat/CodecObject.h"
#include "graph/Properties.h"
#include "graph/TransformFilter.h"

namespace kel::dwafilters {

class DwaCodec : public kel::com::Implements<kel::graph::TransformFilter, kel::com::DispatchImpl<IDwaCodec>,
                                             kel::graph::ISpecifyPropertyPages> {
public:
    explicit DwaCodec(kel::com::IUnknown* outer = nullptr);
    ~DwaCodec() override;

    const kel::graph::FilterSetup* GetSetupData() override;

    // TransformFilter
    HRESULT CheckInputType(const kel::graph::MediaType& type) override;
    HRESULT CheckTransform(const kel::graph::MediaType& input, const kel::graph::MediaType& output) override;
    HRESULT DecideBufferSize(kel::graph::IMemAllocator* allocator,
                             kel::graph::ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, kel::graph::MediaType* type) override;
    HRESULT StartStreaming() override;
    // Streaming thread: may deliver several samples for one.
    HRESULT Receive(kel::graph::IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT NewSegment(kel::graph::REFERENCE_TIME start, kel::graph::REFERENCE_TIME stop,
                       double rate) override;

    // IDwaCodec
    HRESULT get_Codec(BSTR* codec) override;
    HRESULT put_Codec(BSTR codec) override;
    HRESULT get_RateSet(BSTR* mode) override;
    HRESULT put_RateSet(BSTR mode) override;
    HRESULT get_Mode(ULONG* mode) override;
    HRESULT put_Mode(ULONG mode) override;
    HRESULT EnumCodecs(IEnumDwaCodecs** codecs) override;
    HRESULT EnumCodecModes(GUID* codec, IEnumDwaCodecModes** modes) override;
    HRESULT get_Locked(VARIANT_BOOL* locked) override;
    HRESULT get_ErrorEvents(VARIANT_BOOL* on) override;
    HRESULT put_ErrorEvents(VARIANT_BOOL on) override;

    // ISpecifyPropertyPages
    HRESULT GetPages(kel::graph::CAUUID* pages) override;

    bool encoding() const { return m_encode; }

    // Streaming thread: a processing error (`text` null for one without a text). Stops processing
    // until streaming restarts, reports the text as an event or a warning, tells the graph that the
    // stream ends here and returns `result`.
    HRESULT processingError(const std::string* text, HRESULT result);

protected:
    const kel::com::DispatchTable& dispatchTable() const override;

private:
    // Frame figures of the coded side.
    uint32_t frameBytes() const { return m_format.samplesPerBlock * (m_format.bitsPerSample / 8); }
    kel::graph::REFERENCE_TIME frameDuration() const;
    bool locked();
    void releaseCodec();
    // Counters back to the start and the coder restarted.
    HRESULT restart();
    HRESULT encodeSample(const uint8_t* data, size_t length, kel::graph::REFERENCE_TIME t);
    HRESULT decodeSample(const uint8_t* data, size_t length, kel::graph::REFERENCE_TIME t);
    // Sends one output sample of `length` bytes stamped [t, stop).
    HRESULT deliver(kel::graph::IMediaSample* out, size_t length, kel::graph::REFERENCE_TIME t,
                    kel::graph::REFERENCE_TIME stop);
    // The text of the codec's last error, or `fallback`.
    std::string codecError(const char* fallback) const;

    bool m_encode = false;
    kel::dwaformat::IPacketCodec* m_codec = nullptr;
    kel::dwaformat::CodecFormat m_format;
    // Encoding: PCM short of a frame; decoding: the start of a packet cut by the sample's end.
    std::vector<uint8_t> m_carry;
    std::vector<uint8_t> m_joined;
    uint32_t m_frames = 0;
    kel::graph::REFERENCE_TIME m_lastStop = 0;
    bool m_markDiscontinuity = false;
    bool m_stopped = false;
    std::atomic<bool> m_errorEvents{false};
};

}  // namespace kel::dwafilters
