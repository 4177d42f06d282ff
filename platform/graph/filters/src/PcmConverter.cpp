#include "graph/filters/PcmConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>

#include "PcmFormat.h"
#include "com/ComPtr.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

constexpr std::size_t kOutputFrames = 4096;

}  // namespace

struct PcmConverter::Resampler {
    soxr_t handle = nullptr;
    ~Resampler() {
        if (handle != nullptr) soxr_delete(handle);
    }
};

PcmConverter* PcmConverter::create() {
    auto* converter = new PcmConverter();
    converter->NonDelegatingAddRef();
    return converter;
}

PcmConverter::PcmConverter() : TransformFilter(CLSID_PcmConverter, u"PCM Converter") {}

PcmConverter::~PcmConverter() = default;

HRESULT PcmConverter::CheckInputType(const MediaType& type) {
    return plainPcm(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PcmConverter::CheckTransform(const MediaType& input, const MediaType& output) {
    return plainPcm(input) && plainPcm(output) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PcmConverter::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (!plainPcm(input()->connectionType())) return E_UNEXPECTED;
    *type = input()->connectionType();
    return S_OK;
}

HRESULT PcmConverter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const LONG size = static_cast<LONG>(kOutputFrames * 4);
    request->cBuffers = std::max<LONG>(request->cBuffers, 4);
    request->cbBuffer = std::max(request->cbBuffer, size);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT PcmConverter::setUp() {
    const auto in = plainPcm(input()->connectionType());
    const auto out = plainPcm(output()->connectionType());
    if (!in || !out) return E_UNEXPECTED;
    m_in = *in;
    m_out = *out;
    m_resampler.reset();
    if (m_in.nSamplesPerSec != m_out.nSamplesPerSec) {
        auto resampler = std::make_unique<Resampler>();
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler->handle = soxr_create(m_in.nSamplesPerSec, m_out.nSamplesPerSec, m_out.nChannels, &error,
                                        &io, &quality, nullptr);
        if (error != nullptr || resampler->handle == nullptr) return E_FAIL;
        m_resampler = std::move(resampler);
    }
    m_haveBase = false;
    m_written = 0;
    return S_OK;
}

HRESULT PcmConverter::StartStreaming() {
    return setUp();
}

HRESULT PcmConverter::StopStreaming() {
    m_resampler.reset();
    return S_OK;
}

HRESULT PcmConverter::EndFlush() {
    {
        ScopedLock receive(m_receiveLock);
        if (m_resampler) soxr_clear(m_resampler->handle);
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
            // Round to the nearest 8-bit step, halves up; unsigned.
            for (std::size_t i = 0; i < values; ++i) {
                const int v = std::min((static_cast<int>(pcm[i]) + 128) >> 8, 127);
                buffer[i] = static_cast<BYTE>(v + 128);
            }
        }
        out->SetActualDataLength(static_cast<LONG>(values * m_out.wBitsPerSample / 8));
        const REFERENCE_TIME rate = m_out.nSamplesPerSec;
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
        if (hr != S_OK) return hr;
        pcm += values;
        frames -= n;
    }
    return S_OK;
}

HRESULT PcmConverter::convert(const BYTE* data, std::size_t frames, bool flush) {
    const std::size_t inChannels = m_in.nChannels, outChannels = m_out.nChannels;
    // To 16 bits in the output's channel count.
    m_mixed.resize(frames * outChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        int s[2];
        for (std::size_t c = 0; c < inChannels; ++c) {
            const std::size_t k = i * inChannels + c;
            s[c] = m_in.wBitsPerSample == 16 ? static_cast<std::int16_t>(data[2 * k] | data[2 * k + 1] << 8)
                                             : (static_cast<int>(data[k]) - 128) * 256;
        }
        if (inChannels == outChannels) {
            for (std::size_t c = 0; c < outChannels; ++c)
                m_mixed[i * outChannels + c] = static_cast<std::int16_t>(s[c]);
        } else if (outChannels == 1) {
            // The mean, rounded half away from zero.
            const int sum = s[0] + s[1];
            m_mixed[i] = static_cast<std::int16_t>(sum >= 0 ? (sum + 1) / 2 : (sum - 1) / 2);
        } else {
            m_mixed[2 * i] = m_mixed[2 * i + 1] = static_cast<std::int16_t>(s[0]);
        }
    }
    if (!m_resampler) return deliver(m_mixed.data(), frames);

    const double ratio = double(m_out.nSamplesPerSec) / m_in.nSamplesPerSec;
    const std::size_t room = static_cast<std::size_t>(frames * ratio) + 64;
    m_resampled.resize(room * outChannels);
    std::size_t consumed = 0;
    for (;;) {
        std::size_t used = 0, made = 0;
        const bool atEnd = flush && consumed >= frames;
        soxr_error_t error =
            soxr_process(m_resampler->handle, atEnd ? nullptr : m_mixed.data() + consumed * outChannels,
                         atEnd ? 0 : frames - consumed, &used, m_resampled.data(), room, &made);
        if (error != nullptr) return E_FAIL;
        consumed += used;
        if (made > 0) {
            const HRESULT hr = deliver(m_resampled.data(), made);
            if (hr != S_OK) return hr;
        }
        if (atEnd) {
            if (made == 0) return S_OK;
        } else if (consumed >= frames && made < room) {
            if (!flush) return S_OK;
        }
    }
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
    const std::size_t frames = static_cast<std::size_t>(props.actualLength) / m_in.nBlockAlign;
    return convert(props.buffer, frames, false);
}

HRESULT PcmConverter::EndOfStream() {
    // The input pin holds the receive and streaming locks here.
    if (m_resampler && m_haveBase) convert(nullptr, 0, true);
    return TransformFilter::EndOfStream();
}

}  // namespace kel::graph::filters
