/*
 * Computes small values from format versions and payload bytes, and packs pin formats into byte
 * blocks. The Kel blocks are written field by field in little-endian order, so structure padding
 * plays no part; the audio formats fill a WaveFormatEx and leave the packing to writeWaveFormatEx.
 * The result of chooseSynth goes into kelSynthFormat, whose length depends on the chosen format
 * type.
 */
#include "KelFormatBlocks.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "graph/FormatBlocks.h"
#include "kelfilters/KelFilterIds.h"
#include "kelmodel/KelConstants.h"
#include "syntaxengine/AdtsHeader.h"

namespace kel::filters {

using kel::base::appendLe32;

namespace {

// Writes 16 bytes: the first three fields low byte first, Data4 in order. A GUID starting
// 6D44FB5F-1EA7 begins 5F FB 44 6D A7 1E.
void appendGuid(Bytes& out, const kel::base::GUID& guid) {
    appendLe32(out, guid.Data1);
    out.push_back(static_cast<std::uint8_t>(guid.Data2));
    out.push_back(static_cast<std::uint8_t>(guid.Data2 >> 8));
    out.push_back(static_cast<std::uint8_t>(guid.Data3));
    out.push_back(static_cast<std::uint8_t>(guid.Data3 >> 8));
    out.insert(out.end(), std::begin(guid.Data4), std::end(guid.Data4));
}

}  // namespace

std::int64_t pictureDecodeDelayMs(int format, ByteView data, int major, int minor) {
    if (format == kel::model::kPictureFormatPng) {
        if (major >= 5) return 200;
        const auto size = pngFrameSize(data);
        const double w = size ? size->width : 0, h = size ? size->height : 0;
        // The delay grows with the area: 100 by 100 pixels gives 504 + 354.3, cut to 858 ms. An
        // unreadable size counts as 0 by 0 and gives 354.
        return static_cast<std::int64_t>(w * h * 0.0504 + 354.3);
    }
    if (format == kel::model::kPictureFormatJpeg) {
        if (major > 5) return 250;
        // Minor versions are compared as whole numbers: 5.20 gives 250 ms, 5.10 still 5000.
        if (major == 5) return minor >= 20 ? 250 : 5000;
        if (major == 4) return minor >= 1 ? 1000 : 5000;
        return 5000;
    }
    return 0;
}

int AdtsFrameLength(ByteView data) {
    return kel::syntaxengine::adtsFrameLength(data);
}

int AdtsHeaderLength(ByteView data) {
    return kel::syntaxengine::adtsHeaderLength(data);
}

Bytes kelFrameFormat(std::int32_t width, std::int32_t height, std::int32_t pixelPositions,
                     std::int32_t inputMask) {
    Bytes out;
    for (std::int32_t value : {width, height, pixelPositions, inputMask})
        appendLe32(out, static_cast<std::uint32_t>(value));
    return out;
}

Bytes kelTextFormat(std::int32_t charSet, std::int32_t width, std::int32_t height) {
    Bytes out;
    for (std::int32_t value : {charSet, width, height}) appendLe32(out, static_cast<std::uint32_t>(value));
    return out;
}

std::optional<Bytes> aacFormat(ByteView data, std::uint32_t rate, int channels) {
    // This check must come first, because the header result below is dereferenced without a test
    // of its own.
    if (AdtsFrameLength(data) < 0) return std::nullopt;
    const auto config =
        kel::syntaxengine::adtsAudioSpecificConfig(*kel::syntaxengine::adtsFixedHeaderAt(data));
    kel::graph::WaveFormatEx format;
    format.wFormatTag = 0x00FF;
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.nSamplesPerSec = rate;
    // Rate and block size are those of 16-bit PCM: 44100 Hz stereo gives 176400 bytes per second
    // and blocks of 4.
    format.nAvgBytesPerSec = rate * static_cast<std::uint32_t>(channels) * 2;
    format.nBlockAlign = static_cast<std::uint16_t>(channels * 2);
    format.wBitsPerSample = 16;
    format.cbSize = 2;
    format.extra.assign(config.begin(), config.end());
    return kel::graph::writeWaveFormatEx(format);
}

Bytes adpcmFormat(std::uint32_t rate) {
    kel::graph::WaveFormatEx format;
    format.wFormatTag = kel::graph::WAVE_FORMAT_IMA_ADPCM;
    format.nChannels = 1;
    format.nSamplesPerSec = rate;
    // Integer division gives 0 below 11025 Hz, hence the minimum of 1: 8000 Hz uses 256-byte
    // blocks, 22050 Hz 512.
    format.nBlockAlign = static_cast<std::uint16_t>(256 * std::max<std::uint32_t>(1, rate / 11025));
    format.wBitsPerSample = 4;
    // A mono block has a 4-byte header holding one sample, then two samples per byte: 256 bytes
    // give 2 * 252 + 1 = 505. At 8000 Hz that makes 4055 bytes per second; the product is 64-bit
    // so that it cannot overflow.
    const std::uint32_t perBlock = 2u * format.nBlockAlign - 7;
    format.nAvgBytesPerSec = static_cast<std::uint32_t>(std::uint64_t(rate) * format.nBlockAlign / perBlock);
    format.cbSize = 2;
    format.extra = {static_cast<std::uint8_t>(perBlock & 0xFF), static_cast<std::uint8_t>(perBlock >> 8)};
    return kel::graph::writeWaveFormatEx(format);
}

// Versions that match no case, such as 6.0 or 5.15, fall through to the last line: the same server
// as 5.30, but without the DLS format.
SynthChoice chooseSynth(int major, int minor, int polyphonyMode) {
    if (major == 2 || major == 3) return {CLSID_Tonalis22, 0, FORMAT_KelSynth};
    if (major == 4) return {CLSID_Tonalis30, 0, FORMAT_KelSynth};
    if (major == 5 && minor == 0) return {CLSID_Tonalis40, 0, FORMAT_KelSynth};
    if (major == 5 && (minor == 10 || minor == 20)) return {CLSID_Tonalis41, polyphonyMode, FORMAT_KelSynth};
    if (major == 5 && minor >= 30) return {CLSID_Tonalis44, polyphonyMode, FORMAT_KelSynthDls};
    return {CLSID_Tonalis44, polyphonyMode, FORMAT_KelSynth};
}

Bytes kelSynthFormat(const SynthChoice& choice, const std::vector<Bytes>& banks) {
    Bytes out;
    appendGuid(out, choice.server);
    appendLe32(out, static_cast<std::uint32_t>(choice.polyphony));
    // Other formats end here at 20 bytes and ignore the banks. In the DLS form one 100-byte bank
    // gives 20 + 4 + 4 + 100 = 128 bytes.
    if (choice.formatType != FORMAT_KelSynthDls) return out;
    appendLe32(out, static_cast<std::uint32_t>(banks.size()));
    for (const Bytes& bank : banks) {
        appendLe32(out, static_cast<std::uint32_t>(bank.size()));
        out.insert(out.end(), bank.begin(), bank.end());
    }
    return out;
}

}  // namespace kel::filters
