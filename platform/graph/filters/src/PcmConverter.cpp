/*
 * Passes PCM samples through a PcmConversion and sends the result on in buffers of at most
 * kOutputFrames frames with new time stamps. StartStreaming sets the conversion up from the types
 * of both pins; Receive feeds it each sample, and it calls back into deliver, which fills and
 * sends the buffers. Times are m_base plus the frames counted in m_written, and m_haveBase is
 * false after a start, a flush or a format change so that the next sample sets a new base.
 */
#include "graph/filters/PcmConverter.h"

#include <algorithm>
#include <cstring>

#include "PcmConversion.h"
#include "PcmFormat.h"
#include "com/ComPtr.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

constexpr std::size_t kOutputFrames = 4096;

}  // namespace

PcmConverter* PcmConverter::create() {
    auto* converter = new PcmConverter();
    converter->NonDelegatingAddRef();
    return converter;
}

PcmConverter::PcmConverter()
    : TransformFilter(CLSID_PcmConverter, u"PCM Converter"),
      m_conversion(std::make_unique<PcmConversion>()) {}

PcmConverter::~PcmConverter() = default;

HRESULT PcmConverter::CheckInputType(const MediaType& type) {
    return plainPcm(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PcmConverter::CheckTransform(const MediaType& input, const MediaType& output) {
    return plainPcm(input) && plainPcm(output) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers just the input's own type, which needs no conversion; CheckTransform also accepts other
// plain PCM types that the downstream pin proposes.
HRESULT PcmConverter::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (!plainPcm(input()->connectionType())) return E_UNEXPECTED;
    *type = input()->connectionType();
    return S_OK;
}

HRESULT PcmConverter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Four bytes hold a frame of 16-bit stereo, so a buffer of 4096 frames takes 16384 bytes and
    // narrower formats fit too.
    return BaseOutputPin::RequestBuffers(allocator, *request, 4, static_cast<LONG>(kOutputFrames * 4));
}

HRESULT PcmConverter::setUp() {
    const auto in = plainPcm(input()->connectionType());
    const auto out = plainPcm(output()->connectionType());
    if (!in || !out) return E_UNEXPECTED;
    m_in = *in;
    m_out = *out;
    const HRESULT hr = m_conversion->setUp(m_in, m_out);
    if (FAILED(hr)) return hr;
    m_haveBase = false;
    m_written = 0;
    return S_OK;
}

HRESULT PcmConverter::StartStreaming() {
    return setUp();
}

HRESULT PcmConverter::StopStreaming() {
    m_conversion->reset();
    return S_OK;
}

HRESULT PcmConverter::EndFlush() {
    {
        // Keeps the resampler from being cleared in the middle of a Receive; the lock is let go
        // before the base class ends the flush.
        ScopedLock receive(m_receiveLock);
        m_conversion->clear();
        m_haveBase = false;
    }
    return TransformFilter::EndFlush();
}

HRESULT PcmConverter::deliver(const std::int16_t* pcm, std::size_t frames) {
    const std::size_t channels = m_out.nChannels;
    while (frames > 0) {
        const std::size_t n = std::min(frames, kOutputFrames);
        ComPtr<IMediaSample> out;
        HRESULT hr = output()->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* buffer = nullptr;
        out->GetPointer(&buffer);
        const std::size_t values = n * channels;
        if (m_out.wBitsPerSample == 16) {
            std::memcpy(buffer, pcm, values * 2);
        } else {
            PcmConversion::to8Bits(pcm, values, buffer);
        }
        out->SetActualDataLength(static_cast<LONG>(values * m_out.wBitsPerSample / 8));
        const REFERENCE_TIME rate = m_out.nSamplesPerSec;
        // Computed from the running count, so rounding does not add up, and each stop equals the
        // next start. With kUnits at 10,000,000, a base of 0 and 44100 frames a second, the first
        // 4096 frames run from 0 to 928798, where the next buffer begins.
        REFERENCE_TIME start =
            m_base + static_cast<REFERENCE_TIME>(static_cast<__int128>(m_written) * kUnits / rate);
        m_written += static_cast<LONGLONG>(n);
        REFERENCE_TIME stop =
            m_base + static_cast<REFERENCE_TIME>(static_cast<__int128>(m_written) * kUnits / rate);
        out->SetTime(&start, &stop);
        out->SetSyncPoint(1);
        out->SetDiscontinuity(m_gap);
        m_gap = false;
        hr = output()->Deliver(out.get());
        // Any result but S_OK, S_FALSE included, goes back through the sink, stops the conversion
        // and becomes the result of Receive.
        if (hr != S_OK) return hr;
        pcm += values;
        frames -= n;
    }
    return S_OK;
}

HRESULT PcmConverter::convert(const BYTE* data, std::size_t frames, bool flush) {
    return m_conversion->convert(data, frames, flush,
                                 [this](const std::int16_t* pcm, std::size_t n) { return deliver(pcm, n); });
}

HRESULT PcmConverter::Receive(IMediaSample* sample) {
    const SampleProperties& props = input()->sampleProps();
    const bool gap = (props.flags & AM_SAMPLE_DATADISCONTINUITY) != 0;
    if (props.type != nullptr) {
        // The upstream format changed: convert from the new one on.
        const HRESULT hr = setUp();
        if (FAILED(hr)) return hr;
    }
    if (gap || !m_haveBase) {
        // A gap without a valid time keeps the running count when there is a base already; without
        // one, time starts at 0.
        if (props.flags & AM_SAMPLE_TIMEVALID) {
            m_base = props.start;
            m_written = 0;
        } else if (!m_haveBase) {
            m_base = 0;
            m_written = 0;
        }
        m_haveBase = true;
        m_gap = true;
    }
    if (props.buffer == nullptr || props.actualLength <= 0) return S_OK;
    // Counts whole frames only: 1026 bytes at a block align of 4 make 256.
    const std::size_t frames = static_cast<std::size_t>(props.actualLength) / m_in.nBlockAlign;
    return convert(props.buffer, frames, false);
}

HRESULT PcmConverter::EndOfStream() {
    // The input pin holds the receive and streaming locks here.
    if (m_conversion->resampling() && m_haveBase) convert(nullptr, 0, true);
    return TransformFilter::EndOfStream();
}

}  // namespace kel::graph::filters
