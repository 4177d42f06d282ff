/*
 * Converts blocks of PCM in up to two passes and hands the result to a sink. convert first brings
 * the input to 16 bits in the output's channel count in m_mixed; when the rates differ, soxr then
 * works from there into m_resampled, piece by piece. setUp must come before convert and makes a
 * resampler only for differing rates. The resampler carries state from one block to the next until
 * clear or reset.
 */
#include "PcmConversion.h"

#include <soxr.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace kel::graph::filters {

using namespace kel::base;

// Owns the soxr handle, so the error return in setUp and each reset free it.
struct PcmConversion::Resampler {
    soxr_t handle = nullptr;
    ~Resampler() {
        if (handle != nullptr) soxr_delete(handle);
    }
};

PcmConversion::PcmConversion() = default;
PcmConversion::~PcmConversion() = default;

HRESULT PcmConversion::setUp(const WaveFormatEx& in, const WaveFormatEx& out) {
    m_in = in;
    m_out = out;
    m_resampler.reset();
    if (m_in.nSamplesPerSec != m_out.nSamplesPerSec) {
        auto resampler = std::make_unique<Resampler>();
        soxr_error_t error = nullptr;
        // Without dither: soxr seeds it from the clock, and the same input would not
        // convert to the same samples twice.
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // Created with the output's channel count, since the channels are mixed before the rate is
        // changed.
        resampler->handle = soxr_create(m_in.nSamplesPerSec, m_out.nSamplesPerSec, m_out.nChannels, &error,
                                        &io, &quality, nullptr);
        if (error != nullptr || resampler->handle == nullptr) return E_FAIL;
        m_resampler = std::move(resampler);
    }
    return S_OK;
}

void PcmConversion::reset() {
    m_resampler.reset();
}

void PcmConversion::clear() {
    // Unlike reset this keeps the resampler and its settings, so convert can go straight on with a
    // new signal.
    if (m_resampler) soxr_clear(m_resampler->handle);
}

void PcmConversion::to8Bits(const std::int16_t* pcm, std::size_t values, BYTE* out) {
    for (std::size_t i = 0; i < values; ++i) {
        // Adding 128 before the shift rounds to the nearest step: 127 gives 0 and 128 gives 1. The
        // top would run over, as 32767 gives 128, so it is held at 127 and comes out as 255;
        // -32768 comes out as 0.
        const int v = std::min((static_cast<int>(pcm[i]) + 128) >> 8, 127);
        out[i] = static_cast<BYTE>(v + 128);
    }
}

HRESULT PcmConversion::convert(const BYTE* data, std::size_t frames, bool flush, const Sink& sink) {
    const std::size_t inChannels = m_in.nChannels, outChannels = m_out.nChannels;
    // 16-bit input in the output's channels and rate is already what the sink takes: it gets
    // the input's own samples, without the pass below.
    if (!m_resampler && m_in.wBitsPerSample == 16 && inChannels == outChannels &&
        std::endian::native == std::endian::little &&
        reinterpret_cast<std::uintptr_t>(data) % alignof(std::int16_t) == 0)
        return frames > 0 ? sink(reinterpret_cast<const std::int16_t*>(data), frames) : S_OK;
    // To 16 bits in the output's channel count.
    m_mixed.resize(frames * outChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        // Two slots: the input may have one or two channels, no more.
        int s[2];
        for (std::size_t c = 0; c < inChannels; ++c) {
            const std::size_t k = i * inChannels + c;
            // 16-bit samples are put together from little-endian bytes. 8-bit ones are unsigned
            // around 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
            s[c] = m_in.wBitsPerSample == 16 ? static_cast<std::int16_t>(data[2 * k] | data[2 * k + 1] << 8)
                                             : (static_cast<int>(data[k]) - 128) * 256;
        }
        if (inChannels == outChannels) {
            for (std::size_t c = 0; c < outChannels; ++c)
                m_mixed[i * outChannels + c] = static_cast<std::int16_t>(s[c]);
        } else if (outChannels == 1) {
            // The mean, rounded half away from zero.
            const int sum = s[0] + s[1];
            // A sum of 3 gives 2 and -3 gives -2; the lowest sum, -65536, gives -32768 and still
            // fits.
            m_mixed[i] = static_cast<std::int16_t>(sum >= 0 ? (sum + 1) / 2 : (sum - 1) / 2);
        } else {
            m_mixed[2 * i] = m_mixed[2 * i + 1] = static_cast<std::int16_t>(s[0]);
        }
    }
    if (!m_resampler) return frames > 0 ? sink(m_mixed.data(), frames) : S_OK;

    const double ratio = double(m_out.nSamplesPerSec) / m_in.nSamplesPerSec;
    // An estimate, not a limit: 100 frames from 22050 to 44100 get room for 264, and the loop
    // fetches whatever does not fit.
    const std::size_t room = static_cast<std::size_t>(frames * ratio) + 64;
    m_resampled.resize(room * outChannels);
    std::size_t consumed = 0;
    for (;;) {
        std::size_t used = 0, made = 0;
        // Null input tells soxr that the signal has ended, so it is passed only once the whole
        // block has been consumed.
        const bool atEnd = flush && consumed >= frames;
        soxr_error_t error =
            soxr_process(m_resampler->handle, atEnd ? nullptr : m_mixed.data() + consumed * outChannels,
                         atEnd ? 0 : frames - consumed, &used, m_resampled.data(), room, &made);
        if (error != nullptr) return E_FAIL;
        consumed += used;
        if (made > 0) {
            const HRESULT hr = sink(m_resampled.data(), made);
            if (hr != S_OK) return hr;
        }
        if (atEnd) {
            if (made == 0) return S_OK;
        } else if (consumed >= frames && made < room) {
            if (!flush) return S_OK;
        }
    }
}

}  // namespace kel::graph::filters
