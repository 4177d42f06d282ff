/*
 * Presents a WAVE stream as numbered units of about 16 KB, each made of whole blocks. parse has to
 * succeed first: it finds the data and fixes the blocks per unit, and the other methods derive
 * byte ranges and sample positions from those values by arithmetic, without reading. clear drops
 * them again.
 */
#include "graph/filters/WaveParser.h"

#include <algorithm>

#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;

namespace {
// About this many bytes per sample delivered.
constexpr std::uint64_t kUnitBytes = 16384;
}  // namespace

// The reference added here belongs to the caller.
WaveParser* WaveParser::create() {
    auto* parser = new WaveParser();
    parser->NonDelegatingAddRef();
    return parser;
}

WaveParser::WaveParser() : ParserFilter(CLSID_WaveParser, u"Wave Parser") {}

HRESULT WaveParser::checkInputType(const MediaType& type) {
    if (type.majortype != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
    // A stream with no stated subtype is accepted too; parse then decides by the content.
    return type.subtype == MEDIASUBTYPE_WAVE || type.subtype == GUID_NULL ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT WaveParser::parse(IAsyncReader* reader, MediaType* output, LONGLONG* rate, LONGLONG* units,
                          LONGLONG* totalSamples) {
    LONGLONG total = 0, available = 0;
    HRESULT hr = reader->Length(&total, &available);
    if (FAILED(hr)) return hr;
    if (total < 0) return VFW_E_INVALID_FILE_FORMAT;
    auto read = [reader](std::uint64_t position, std::uint32_t n, std::uint8_t* out) {
        // SyncRead takes signed values, so a position or length that would turn negative is
        // refused. Only S_OK counts as read; another success code is a failure here.
        if (n > 0x7FFFFFFF || position > 0x7FFFFFFFFFFFFFFFull) return false;
        return reader->SyncRead(static_cast<LONGLONG>(position), static_cast<LONG>(n), out) == S_OK;
    };
    const auto layout = walkWaveChunks(read, static_cast<std::uint64_t>(total));
    if (!layout) return VFW_E_INVALID_FILE_FORMAT;
    m_layout = *layout;
    const WaveFormatEx& f = m_layout.format;
    // With 4-byte blocks a unit has 4096 of them; a block larger than kUnitBytes forms a unit by
    // itself.
    m_blocksPerUnit = std::max<std::uint64_t>(1, kUnitBytes / f.nBlockAlign);
    const std::uint64_t blocks = m_layout.dataSize / f.nBlockAlign;
    // Rounded up, so a short last unit counts: 10000 blocks at 4096 per unit make 3 units.
    m_units = static_cast<LONGLONG>((blocks + m_blocksPerUnit - 1) / m_blocksPerUnit);

    if (f.wFormatTag == WAVE_FORMAT_PCM) {
        *output = MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                            writeWaveFormatEx(pcmFormat(f.nSamplesPerSec, f.nChannels, f.wBitsPerSample)));
        output->lSampleSize = f.nBlockAlign;
    } else {
        WaveFormatEx adpcm = f;
        adpcm.cbSize = 2;
        const auto perBlock = static_cast<std::uint16_t>(m_layout.samplesPerBlock);
        // The two extra bytes hold the samples per block, low byte first: 505 is stored as F9 01.
        adpcm.extra = {static_cast<std::uint8_t>(perBlock & 0xFF), static_cast<std::uint8_t>(perBlock >> 8)};
        *output =
            MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_IMA_ADPCM, FORMAT_WaveFormatEx, writeWaveFormatEx(adpcm));
        output->lSampleSize = f.nBlockAlign;
    }
    *rate = f.nSamplesPerSec;
    *units = m_units;
    *totalSamples = static_cast<LONGLONG>(m_layout.samples);
    return S_OK;
}

ParsedUnit WaveParser::unit(LONGLONG index) const {
    const std::uint64_t align = m_layout.format.nBlockAlign;
    const std::uint64_t firstBlock = static_cast<std::uint64_t>(index) * m_blocksPerUnit;
    const std::uint64_t blocks = m_layout.dataSize / align;
    // The last unit takes what is left: with 10000 blocks, unit 2 starts at 8192 and has 1808. The
    // inner min keeps the subtraction from wrapping, so an index past the end gives an empty unit.
    const std::uint64_t count = std::min(m_blocksPerUnit, blocks - std::min(blocks, firstBlock));
    ParsedUnit u;
    u.offset = static_cast<LONGLONG>(m_layout.dataOffset + firstBlock * align);
    u.length = static_cast<LONG>(count * align);
    u.firstSample = static_cast<LONGLONG>(firstBlock * m_layout.samplesPerBlock);
    u.samples = static_cast<LONGLONG>(count * m_layout.samplesPerBlock);
    return u;
}

// Samples at or before zero map to unit 0. Those far past the end map to m_units, one beyond the
// last unit, for which unit gives no bytes.
LONGLONG WaveParser::unitOfSample(LONGLONG sample) const {
    const std::uint64_t perUnit = m_blocksPerUnit * m_layout.samplesPerBlock;
    if (perUnit == 0 || sample <= 0) return 0;
    return std::min<LONGLONG>(static_cast<LONGLONG>(static_cast<std::uint64_t>(sample) / perUnit), m_units);
}

// An upper limit for unit's length; the last unit may be shorter.
LONG WaveParser::maxUnitBytes() const {
    return static_cast<LONG>(m_blocksPerUnit * std::max<std::uint64_t>(m_layout.format.nBlockAlign, 1));
}

void WaveParser::clear() {
    m_layout = WaveLayout();
    // One rather than zero, so maxUnitBytes stays positive while nothing is parsed.
    m_blocksPerUnit = 1;
    m_units = 0;
}

}  // namespace kel::graph::filters
