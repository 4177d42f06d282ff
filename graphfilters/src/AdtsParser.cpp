/*
 * Turns an ADTS stream into an index of raw AAC frames. parse walks the stream once and records
 * the offset and length of each payload in m_frames, with the largest length in m_maxBytes; the
 * audio bytes themselves are not kept. unit, unitOfSample and maxUnitBytes then answer from that
 * index alone, so they mean something only after parse has succeeded. Frame numbers and sample
 * positions convert through a fixed count of samples per frame.
 */
#include "graphfilters/AdtsParser.h"

#include <algorithm>

#include "graph/FormatBlocks.h"
#include "graph/filters/Ids.h"
#include "graphfilters/Ids.h"
#include "syntaxengine/AdtsFileReader.h"
#include "syntaxengine/AdtsHeader.h"

namespace kel::graphfilters {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::graph::filters;
using kel::syntaxengine::AdtsFileReader;
using kel::syntaxengine::AdtsFrame;
using kel::syntaxengine::BitReader;

namespace {
constexpr LONGLONG kSamplesPerFrame = 1024;
// Bytes read at a time. The ADTS length field has 13 bits, so a frame is at most 8191 bytes and
// always fits in one window.
constexpr LONG kWindow = 1 << 20;
}  // namespace

// Describes the decoded PCM rather than the AAC data: stereo at 44100 Hz gives a block align of 4
// and 176400 bytes per second.
std::vector<std::uint8_t> aacFormatFromAdts(std::span<const std::uint8_t> header) {
    const auto fixed = kel::syntaxengine::adtsFixedHeaderAt(header);
    if (!fixed) return {};
    const int rate = kel::syntaxengine::adtsSamplingFrequency(fixed->samplingFrequencyIndex);
    const auto config = kel::syntaxengine::adtsAudioSpecificConfig(*fixed);
    WaveFormatEx f;
    f.wFormatTag = 0x00FF;
    f.nChannels = static_cast<std::uint16_t>(fixed->channelConfiguration);
    f.nSamplesPerSec = rate > 0 ? static_cast<std::uint32_t>(rate) : 0;
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nChannels * 2;
    f.nBlockAlign = static_cast<std::uint16_t>(f.nChannels * 2);
    f.wBitsPerSample = 16;
    f.cbSize = 2;
    f.extra.assign(config.begin(), config.end());
    return writeWaveFormatEx(f);
}

AdtsParser* AdtsParser::create() {
    auto* parser = new AdtsParser();
    parser->NonDelegatingAddRef();
    return parser;
}

AdtsParser::AdtsParser() : ParserFilter(CLSID_AdtsParser, u"ADTS Parser") {}

HRESULT AdtsParser::checkInputType(const MediaType& type) {
    if (type.majortype != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
    // A stream with no subtype is let in as well; parse then finds out whether it holds ADTS
    // frames.
    return type.subtype == MEDIASUBTYPE_ADTS || type.subtype == GUID_NULL ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AdtsParser::parse(IAsyncReader* reader, MediaType* output, LONGLONG* rate, LONGLONG* units,
                          LONGLONG* totalSamples) {
    clear();
    LONGLONG total = 0, available = 0;
    HRESULT hr = reader->Length(&total, &available);
    if (FAILED(hr)) return hr;
    std::vector<std::uint8_t> window;
    // Built over no data: it serves only for its frame reading and its support check, while the
    // bytes come from the window.
    AdtsFileReader walker({});
    std::optional<kel::syntaxengine::AdtsFixedHeader> first;
    std::vector<std::uint8_t> firstHeader;
    LONGLONG position = 0;
    // Each pass starts on a frame boundary, with position as the stream offset of the window's
    // first byte.
    while (position < total) {
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(kWindow, total - position));
        window.resize(static_cast<std::size_t>(n));
        hr = reader->SyncRead(position, n, window.data());
        // A failed or short read ends the walk, and the frames already indexed still count.
        if (FAILED(hr) || hr == S_FALSE) break;
        BitReader bits(window);
        std::uint64_t done = 0;
        for (;;) {
            AdtsFrame frame;
            if (!walker.readFrame(frame, bits, false)) break;
            if (!first) {
                if (!walker.isSupportedFrame(frame)) return VFW_E_UNSUPPORTED_AUDIO;
                first = frame.fixedHeader;
                // Copied because the next pass overwrites the window. Four bytes are what
                // aacFormatFromAdts needs.
                firstHeader.assign(window.begin() + static_cast<std::ptrdiff_t>(done),
                                   window.begin() + static_cast<std::ptrdiff_t>(done) + 4);
            } else if (frame.fixedHeader != *first) {
                // The break leaves only the inner loop; moving position to the end makes the check
                // after it leave the outer one.
                position = total;  // a changed stream ends the walk
                break;
            }
            const LONG header = frame.fixedHeader.protectionAbsent ? 7 : 9;
            const LONG length = frame.length() - header;
            // The frame length includes the header. A first frame of 400 bytes without CRC is
            // stored as offset 7, length 393, and the next payload starts at 407.
            m_frames.push_back({position + static_cast<LONGLONG>(done) + header, length});
            m_maxBytes = std::max(m_maxBytes, length);
            done = bits.position() / 8;
        }
        if (position >= total) break;
        // Nothing whole in a full window, or a frame that is not one: the stream ends here.
        if (done == 0 || (n < kWindow && done < static_cast<std::uint64_t>(n))) break;
        // Moves on by whole frames only, so a frame cut by the window's end is read again from its
        // first byte in the next pass.
        position += static_cast<LONGLONG>(done);
        if (n < kWindow) break;
    }
    if (!first || m_frames.empty()) return VFW_E_INVALID_FILE_FORMAT;
    *output =
        MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_AAC, FORMAT_WaveFormatEx, aacFormatFromAdts(firstHeader));
    // Compressed frames differ in length, so no single sample size holds.
    output->bFixedSizeSamples = false;
    output->lSampleSize = 0;
    *rate = kel::syntaxengine::adtsSamplingFrequency(first->samplingFrequencyIndex);
    *units = static_cast<LONGLONG>(m_frames.size());
    *totalSamples = *units * kSamplesPerFrame;
    return S_OK;
}

ParsedUnit AdtsParser::unit(LONGLONG index) const {
    // at() throws for an index outside the table instead of reading past it.
    const Frame& f = m_frames.at(static_cast<std::size_t>(index));
    return {f.payload, f.length, index * kSamplesPerFrame, kSamplesPerFrame};
}

LONGLONG AdtsParser::unitOfSample(LONGLONG sample) const {
    if (sample <= 0) return 0;
    // With 3 frames, sample 2500 is in unit 2. From sample 3072 on the result is 3, one past the
    // last unit, which unit would not accept.
    return std::min<LONGLONG>(sample / kSamplesPerFrame, static_cast<LONGLONG>(m_frames.size()));
}

LONG AdtsParser::maxUnitBytes() const {
    return m_maxBytes;
}

// parse calls this first, so a second parse doesn't append to the old index.
void AdtsParser::clear() {
    m_frames.clear();
    m_maxBytes = 0;
}

}  // namespace kel::graphfilters
