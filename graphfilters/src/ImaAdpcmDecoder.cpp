/*
 * Decodes a stream of fixed-size ADPCM blocks whose boundaries need not match those of the input
 * samples. StartStreaming takes the block size and rate from the connected type and must run
 * before Receive can decode. Receive cuts the input into whole blocks, keeps the rest in m_carry
 * and hands the blocks to deliverBlocks, which decodes them into output buffers. Output times come
 * from m_base plus the samples counted in m_decoded. Type checks, buffer sizing and streaming all
 * read the input format through adpcmFormat, so they agree on what is valid.
 */
#include "graphfilters/ImaAdpcmDecoder.h"

#include <algorithm>
#include <cstring>

#include "com/ComPtr.h"
#include "graph/filters/Ids.h"
#include "graphfilters/Ids.h"

#include "wavepack/ImaAdpcm.h"

namespace kel::graphfilters {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::graph::filters;
using kel::com::ComPtr;
using kel::wavepack::imaDecodeBlock;
using kel::wavepack::imaSamplesPerBlock;
using kel::wavepack::kImaBlockHeaderSize;

namespace {

// Blocks decoded into one output sample.
constexpr std::size_t kBlocksPerOutput = 16;

// Gives the format only if all parts agree; later code relies on its nonzero rate and on a block
// that holds at least its header.
std::optional<WaveFormatEx> adpcmFormat(const MediaType& type) {
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_IMA_ADPCM ||
        type.formattype != FORMAT_WaveFormatEx)
        return std::nullopt;
    auto f = readWaveFormatEx(type.format());
    if (!f || f->wFormatTag != WAVE_FORMAT_IMA_ADPCM || f->nChannels != 1 || f->nSamplesPerSec == 0 ||
        f->nBlockAlign < kImaBlockHeaderSize || f->cbSize < 2 || f->extra.size() < 2)
        return std::nullopt;
    // Stored low byte first: F9 01 is 505, which matches a block align of 256. Any other count for
    // that align is refused.
    const std::size_t perBlock = f->extra[0] | f->extra[1] << 8;
    if (perBlock != imaSamplesPerBlock(f->nBlockAlign)) return std::nullopt;
    return f;
}

REFERENCE_TIME samplesToTime(LONGLONG samples, std::uint32_t rate) {
    // The 128-bit product keeps long streams from overflowing before the division. The result is
    // rounded down, and rate must not be 0.
    return static_cast<REFERENCE_TIME>(static_cast<__int128>(samples) * kUnits / rate);
}

}  // namespace

WaveFormatEx suggestImaAdpcmFormat(std::uint32_t rate) {
    WaveFormatEx f;
    f.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    // The integer division steps the block size: 8000 Hz gives 256 bytes, 22050 gives 512 and
    // 44100 gives 1024.
    f.nBlockAlign = static_cast<std::uint16_t>(256 * std::max<std::uint32_t>(1, rate / 11025));
    f.wBitsPerSample = 4;
    const std::uint32_t perBlock = static_cast<std::uint32_t>(imaSamplesPerBlock(f.nBlockAlign));
    // The product is taken in 64 bits and the quotient rounded down: 44100 x 1024 / 2041 is 22125.
    f.nAvgBytesPerSec = static_cast<std::uint32_t>(std::uint64_t(rate) * f.nBlockAlign / perBlock);
    f.cbSize = 2;
    f.extra = {static_cast<std::uint8_t>(perBlock & 0xFF), static_cast<std::uint8_t>(perBlock >> 8)};
    return f;
}

ImaAdpcmDecoder* ImaAdpcmDecoder::create() {
    auto* decoder = new ImaAdpcmDecoder();
    decoder->NonDelegatingAddRef();
    return decoder;
}

ImaAdpcmDecoder::ImaAdpcmDecoder() : TransformFilter(CLSID_ImaAdpcmDecoder, u"IMA ADPCM Decoder") {}

HRESULT ImaAdpcmDecoder::CheckInputType(const MediaType& type) {
    return adpcmFormat(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT ImaAdpcmDecoder::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    // There is a single output type, at position 0, built from the connected input's rate.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const auto in = adpcmFormat(input()->connectionType());
    if (!in) return E_UNEXPECTED;
    *type = MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                      writeWaveFormatEx(pcmFormat(in->nSamplesPerSec, 1, 16)));
    type->lSampleSize = 2;
    return S_OK;
}

HRESULT ImaAdpcmDecoder::CheckTransform(const MediaType& input, const MediaType& output) {
    const auto in = adpcmFormat(input);
    if (!in) return VFW_E_TYPE_NOT_ACCEPTED;
    if (output.majortype != MEDIATYPE_Audio || output.subtype != MEDIASUBTYPE_PCM ||
        output.formattype != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto out = readWaveFormatEx(output.format());
    // The decoder neither resamples nor mixes, so the output must be mono 16-bit at exactly the
    // input's rate.
    if (!out || out->wFormatTag != WAVE_FORMAT_PCM || out->nChannels != 1 || out->wBitsPerSample != 16 ||
        out->nSamplesPerSec != in->nSamplesPerSec)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT ImaAdpcmDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const auto in = adpcmFormat(input()->connectionType());
    if (!in) return E_UNEXPECTED;
    // Room for the largest output deliverBlocks makes. A block align of 256 needs 16 x 505 x 2 =
    // 16160 bytes.
    const LONG size = static_cast<LONG>(kBlocksPerOutput * imaSamplesPerBlock(in->nBlockAlign) * 2);
    return BaseOutputPin::RequestBuffers(allocator, *request, 4, size);
}

HRESULT ImaAdpcmDecoder::StartStreaming() {
    const auto in = adpcmFormat(input()->connectionType());
    if (!in) return E_UNEXPECTED;
    m_blockAlign = in->nBlockAlign;
    m_rate = in->nSamplesPerSec;
    m_carry.clear();
    // m_base can keep its old value, since Receive sets it before use while this flag is false.
    m_haveBase = false;
    m_decoded = 0;
    return S_OK;
}

HRESULT ImaAdpcmDecoder::EndFlush() {
    {
        // The carried bytes belong to data from before the flush and must not be joined to what
        // follows. The inner braces release the lock before the base class finishes the flush.
        ScopedLock receive(m_receiveLock);
        m_carry.clear();
        m_haveBase = false;
    }
    return TransformFilter::EndFlush();
}

// Decodes whole blocks into as many output samples as needed, at most kBlocksPerOutput in each: 40
// blocks go out as 16, 16 and 8. No blocks means no output and S_OK.
HRESULT ImaAdpcmDecoder::deliverBlocks(const BYTE* data, std::size_t blocks, bool discontinuity) {
    const std::size_t perBlock = imaSamplesPerBlock(m_blockAlign);
    while (blocks > 0) {
        const std::size_t n = std::min(blocks, kBlocksPerOutput);
        ComPtr<IMediaSample> out;
        HRESULT hr = output()->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        const std::size_t bytes = n * perBlock * 2;
        // Checked before decoding, because the copies below rely on the buffer holding all n
        // blocks.
        if (static_cast<std::size_t>(out->GetSize()) < bytes) return E_UNEXPECTED;
        BYTE* buffer = nullptr;
        out->GetPointer(&buffer);
        m_pcm.resize(perBlock);
        for (std::size_t b = 0; b < n; ++b) {
            imaDecodeBlock(std::span(data + b * m_blockAlign, m_blockAlign), m_pcm);
            std::memcpy(buffer + b * perBlock * 2, m_pcm.data(), perBlock * 2);
        }
        out->SetActualDataLength(static_cast<LONG>(bytes));
        // Both times come from the running total instead of adding up durations, so rounding
        // doesn't build up and each stop equals the next start.
        REFERENCE_TIME start = m_base + samplesToTime(m_decoded, m_rate);
        m_decoded += static_cast<LONGLONG>(n * perBlock);
        REFERENCE_TIME stop = m_base + samplesToTime(m_decoded, m_rate);
        out->SetTime(&start, &stop);
        out->SetSyncPoint(1);
        out->SetDiscontinuity(discontinuity);
        // Only the first output after a gap carries the mark; the ones after it follow on without
        // a break.
        discontinuity = false;
        hr = output()->Deliver(out.get());
        // Anything but S_OK stops the loop, S_FALSE included, so a downstream request to stop
        // reaches the caller.
        if (hr != S_OK) return hr;
        data += n * m_blockAlign;
        blocks -= n;
    }
    return S_OK;
}

HRESULT ImaAdpcmDecoder::Receive(IMediaSample* sample) {
    const SampleProperties& props = input()->sampleProps();
    const bool gap = (props.flags & AM_SAMPLE_DATADISCONTINUITY) != 0;
    // The rest of the carried block is lost in the gap; joining its start to the new data would
    // decode garbage.
    if (gap) m_carry.clear();
    if ((gap || !m_haveBase) && m_carry.empty()) {
        // Times restart from this sample's start (or from where the last left off).
        if (props.flags & AM_SAMPLE_TIMEVALID) {
            m_base = props.start;
            m_decoded = 0;
        } else if (!m_haveBase) {
            m_base = 0;
            m_decoded = 0;
        }
        m_haveBase = true;
    }
    const BYTE* data = props.buffer;
    std::size_t length = props.actualLength > 0 ? static_cast<std::size_t>(props.actualLength) : 0;
    if (data == nullptr || m_blockAlign == 0) return length == 0 ? S_OK : E_UNEXPECTED;
    // Complete a carried block first.
    if (!m_carry.empty()) {
        // With blocks of 256, 100 bytes carried and 600 arriving, 156 complete the carried block.
        // Of the 444 left, one block is decoded and 188 bytes are carried on.
        const std::size_t need = std::min(m_blockAlign - m_carry.size(), length);
        m_carry.insert(m_carry.end(), data, data + need);
        data += need;
        length -= need;
        // The sample was too short to fill the block, so it is used up and the carry waits for
        // more.
        if (m_carry.size() < m_blockAlign) return S_OK;
        const HRESULT hr = deliverBlocks(m_carry.data(), 1, gap);
        // Cleared before the result is looked at, so a block whose delivery failed isn't sent
        // again with the next sample.
        m_carry.clear();
        if (hr != S_OK) return hr;
    }
    const std::size_t blocks = length / m_blockAlign;
    const HRESULT hr = deliverBlocks(data, blocks, gap && blocks > 0);
    if (hr != S_OK) return hr;
    // What is left is always shorter than a block, which keeps the subtraction that sizes the next
    // fill from wrapping.
    m_carry.assign(data + blocks * m_blockAlign, data + length);
    return S_OK;
}

}  // namespace kel::graphfilters
