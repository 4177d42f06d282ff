/*
 * Converts an audio resource between raw 16-bit samples and its encoded forms, and wraps encoded
 * bytes as Dwa, WAV or preview files. Data runs both ways: decodeToPcm fills pcm from encoded,
 * while encodeAdpcm and encodeDwa fill encoded from pcm and set format to match. resample changes
 * pcm but not encoded, so an encode has to follow it before the stored bytes are at the new rate.
 * The file makers work from the bytes passed to them, not from pcm.
 */
#include "kelforge/KelDataAudio.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "SpeechFrames.h"
#include "WrittenContext.h"
#include "base/WaveHeader.h"
#include "dwaformat/CodecIds.h"
#include "dwaformat/DwaFile.h"
#include "dwaformat/MemoryRiffStream.h"
#include "kelforge/KelAdpcmDecoder.h"
#include "kelforge/KelAudioConversion.h"
#include "kelforge/KelResourceMakerAudio.h"
#include "kelforge/KelVocx13kDecoder.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelEventWaveCtrl.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderString.h"
#include "kelmodel/KelHeaderWave.h"
#include "syntaxengine/AdtsFileReader.h"
#include "wavepack/ImaAdpcm.h"

namespace kel::forge {

using namespace KelFieldIo;

namespace {

// Guards the arithmetic on 2 * block - 7 samples per block: a positive rate rules out division by
// zero, and a block no shorter than its header keeps the sample count positive. With the four-byte
// mono IMA header the smallest block holds 2 * 4 - 7 = 1 sample.
bool usableAdpcm(std::int32_t rate, std::int32_t blockAlign) {
    return rate > 0 && blockAlign >= static_cast<std::int32_t>(kel::wavepack::kImaBlockHeaderSize);
}

// Overwrites bytes in place, lowest first, so out must already reach at + bytes.
void putLe(Bytes& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b)
        out[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
}

}  // namespace

// Zero means that there is no preset for the rate; resample then leaves blockAlign as it was.
std::int32_t adpcmBlockAlignForRate(std::int32_t rate) {
    if (rate == 8000 || rate == 16000) return 256;
    if (rate == 32000) return 512;
    return 0;
}

void KelDataAudio::writeFields(KelFieldOut out) const {
    writeInt32(out, volume);
    writeInt32(out, balance);
    writeInt32(out, format);
    writeInt32(out, rate);
    writeInt32(out, blockAlign);
    writeRawData(out, encoded);
}

// Reads the fields in the order in which writeFields puts them down. Data older than 1.9 has no
// rate or block size; both become 0, which makes getDurationMs return 0 and decodeToPcm throw for
// ADPCM until they are set.
void KelDataAudio::constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) {
    version = effectiveVersion(version);
    volume = readInt32(pos, end);
    balance = readInt32(pos, end);
    format = readInt32(pos, end);
    rate = 0;
    blockAlign = 0;
    if (version >= workspaceVersion(1, 9)) {
        rate = readInt32(pos, end);
        blockAlign = readInt32(pos, end);
    }
    readRawData(encoded, pos, end);
}

// Encodes pcm with the current blockAlign, which must be set beforehand. Empty pcm gives empty
// encoded data, but format still changes.
void KelDataAudio::encodeAdpcm() {
    if (blockAlign < static_cast<std::int32_t>(kel::wavepack::kImaBlockHeaderSize))
        throw KelModelError(msg::kAdpcmParameters, "block size " + std::to_string(blockAlign));
    // The padding sample goes into pcm itself, so the sample count stays even after the call.
    if (pcm.size() % 2 != 0) pcm.push_back(0);
    const auto block = static_cast<std::size_t>(blockAlign);
    const std::size_t perBlock = kel::wavepack::imaSamplesPerBlock(block);
    // Rounds up so that a partly filled last block gets its own space. With 256-byte blocks of 505
    // samples, 1000 samples need (1000 + 504) / 505 = 2 blocks, the second taking the remaining
    // 495.
    const std::size_t blocks = (pcm.size() + perBlock - 1) / perBlock;
    Bytes result(blocks * block, 0);
    // The step index runs on from block to block, as the plug-in's coder does.
    int stepIndex = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = b * perBlock;
        const std::size_t count = std::min(perBlock, pcm.size() - first);
        kel::wavepack::imaEncodeBlock(std::span(pcm).subspan(first, count),
                                      std::span(result).subspan(b * block, block), stepIndex);
    }
    // Replaced only once all blocks are done, so an exception on the way leaves the former encoded
    // data and format in place.
    encoded = std::move(result);
    format = kFormatAdpcm;
}

// The codec takes whole frames, so pcm is lengthened with silence to the next frame boundary: two
// and a half frames become three. Each frame then yields one packet of kSpeechPacketBytes.
void KelDataAudio::encodeDwa() {
    if (pcm.size() % kSpeechFrameSamples != 0)
        pcm.resize((pcm.size() / kSpeechFrameSamples + 1) * kSpeechFrameSamples, 0);
    Bytes result(pcm.size() / kSpeechFrameSamples * kSpeechPacketBytes, 0);
    encodeSpeechFrames(pcm, result);
    encoded = std::move(result);
    format = kFormatSpeech;
}

// Changes pcm, rate and, for rates with a preset, blockAlign. AAC is left alone, since no method
// of this class encodes it again from pcm. If the conversion throws, these fields keep their old
// values.
void KelDataAudio::resample(std::int32_t newRate, bool quiet, ModelReporter* reporter) {
    if (newRate == rate || format == kFormatAac) return;
    // The converter works on bytes, so each sample is split low byte first, whatever the byte
    // order of the machine.
    Bytes in(pcm.size() * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        in[2 * i] = static_cast<std::uint8_t>(pcm[i]);
        in[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(pcm[i]) >> 8);
    }
    Bytes out;
    try {
        // The target rate, channels and bits come before those of the source.
        convertPcmFormat(out, in, newRate, 1, 16, rate, 1, 16, quiet, reporter);
    } catch (const KelModelError&) {
        // This handler stands first so that model errors keep their own message id; other runtime
        // errors are wrapped as kAudioConvert.
        throw;
    } catch (const std::runtime_error& error) {
        throw KelModelError(msg::kAudioConvert, error.what());
    }
    pcm.resize(out.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(out[2 * i] | out[2 * i + 1] << 8);
    rate = newRate;
    if (const std::int32_t block = adpcmBlockAlignForRate(newRate)) blockAlign = block;
}

// Works from the encoded size alone, without decoding ADPCM or speech. Products are formed in 64
// bits before the division, to keep precision. One 256-byte ADPCM block at 8000 Hz gives 256 * 505
// * 1000 / (256 * 8000) = 63 ms, the fraction being cut off.
std::int32_t KelDataAudio::getDurationMs() const {
    const auto bytes = static_cast<std::uint64_t>(encoded.size());
    switch (format) {
        case kFormatSpeech:
            return static_cast<std::int32_t>(bytes * kSpeechFrameSamples / 280);
        case kFormatAdpcm: {
            if (!usableAdpcm(rate, blockAlign)) return 0;
            const auto block = static_cast<std::uint64_t>(blockAlign);
            return static_cast<std::int32_t>(bytes * (2 * block - 7) * 1000 /
                                             (block * static_cast<std::uint64_t>(rate)));
        }
        case kFormatAac:
            return kel::syntaxengine::AdtsFileReader(encoded).getDuration();
        default:
            return 0;
    }
}

// Decodes into a local vector first, so a failed decode leaves the previous pcm and hasPcm
// untouched. Data that decodes to nothing clears hasPcm.
void KelDataAudio::decodeToPcm() {
    std::vector<std::int16_t> samples;
    switch (format) {
        case kFormatSpeech: {
            std::int32_t speechRate = 0;
            KelVocx13kDecoder::decode(samples, speechRate, encoded);
            break;
        }
        case kFormatAdpcm:
            if (!usableAdpcm(rate, blockAlign))
                throw KelModelError(msg::kAdpcmParameters, "rate " + std::to_string(rate) + ", block size " +
                                                               std::to_string(blockAlign));
            KelAdpcmDecoder::decode(samples, encoded, blockAlign);
            break;
        case kFormatAac: {
            // The stream itself, not a preview file through the mixer: the library's stereo at
            // the stream's rate, at the resource's level, made one channel again.
            std::vector<std::int16_t> stereo;
            decodeWithCommonAudioLibrary(stereo, encoded);
            // Fewer than two values do not make one stereo pair, so nothing could be mixed down.
            if (stereo.size() < 2) throw KelModelError(msg::kAudioNotDecodable, std::to_string(format));
            // Each left and right pair is averaged. The sum is formed as int, so 30000 + 20000
            // does not overflow before it is halved to 25000.
            samples.resize(stereo.size() / 2);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
            // A rate that is already known wins over the one in the stream.
            if (rate <= 0) rate = aacStreamRate(encoded);
            break;
        }
        default:
            throw KelModelError(msg::kAudioNotDecodable, std::to_string(format));
    }
    hasPcm = !samples.empty();
    pcm = std::move(samples);
}

// With spectral band replication the header states the core rate, and the decoded output runs at
// twice that: 24000 becomes 48000.
std::int32_t KelDataAudio::aacStreamRate(std::span<const std::uint8_t> adts) {
    const int rate = kel::syntaxengine::AdtsFileReader::getSamplingFrequency(adts);
    return kel::syntaxengine::AdtsFileReader::hasSbrExtension(adts) ? rate * 2 : rate;
}

void KelDataAudio::appendEncoded(std::span<const std::uint8_t> bytes) {
    encoded.append(bytes);
}

void KelDataAudio::makeDwaFile(Bytes& out, std::span<const std::uint8_t> encoded, const char formType[4]) {
    // Leaves room for the header and one more byte within 32 bits, which also makes the narrowing
    // of the size below exact.
    if (encoded.size() > 0xFFFFFFFFu - kel::dwaformat::kDwaHeaderBytes - 1)
        throw std::length_error("Dwa file too long");
    const auto n = static_cast<std::uint32_t>(encoded.size());
    kel::dwaformat::MemoryRiffStream stream;
    kel::dwaformat::writeDwaHeader(stream, kel::dwaformat::kCodecVocxVexlon, 2,
                                   kel::dwaformat::kModeFixedFull, formType);
    // The data goes in behind the header, and finishDwaFile comes last because it needs the packet
    // and byte counts. A trailing partial packet is not counted.
    stream.seek(kel::dwaformat::kDwaHeaderBytes);
    stream.write(encoded.data(), n);
    kel::dwaformat::finishDwaFile(stream, n / kSpeechPacketBytes, n);
    // The rate is patched in this copy after the header is finished: 14400 is 0x3840, so bytes 120
    // and 121 become 0x40 and 0x38.
    out = stream.bytes();
    // Our files state the codec's nominal full rate, 14400 bit/s, as an average.
    putLe(out, 20 + 100, 14400, 2);
}

void KelDataAudio::makeAdpcmWavFile(Bytes& out, std::span<const std::uint8_t> encoded, std::int32_t rate,
                                    std::int32_t blockAlign) {
    if (!usableAdpcm(rate, blockAlign))
        throw KelModelError(msg::kAdpcmParameters,
                            "rate " + std::to_string(rate) + ", block size " + std::to_string(blockAlign));
    if (encoded.size() > 0xFFFFFFFFu - 60) throw std::length_error("WAV file too long");
    const auto n = static_cast<std::uint32_t>(encoded.size());
    const auto b = static_cast<std::uint32_t>(blockAlign);
    const std::uint32_t perBlock = 2 * b - 7;
    kel::base::WaveHeaderFormat format;
    format.formatTag = 0x11;
    format.channels = 1;
    format.sampleRate = static_cast<std::uint32_t>(rate);
    // Average byte rate, with the product in 64 bits: 8000 * 256 / 505 = 4055 after truncation.
    format.bytesPerSecond =
        static_cast<std::uint32_t>(std::uint64_t{static_cast<std::uint32_t>(rate)} * b / perBlock);
    format.blockAlign = static_cast<std::uint16_t>(b);
    format.bitsPerSample = 4;
    format.samplesPerBlock = static_cast<std::uint16_t>(perBlock);
    // Counts whole blocks only, so the division must come first: 600 bytes in 256-byte blocks give
    // 2 * 505 = 1010 frames.
    format.frameCount = n / b * perBlock;
    out = kel::base::waveHeader(format, n);
    // The export carries no pad byte after data of odd size, so its RIFF size counts none.
    putLe(out, 4, static_cast<std::uint32_t>(out.size()) - 8 + n, 4);
    // The data is added after the size patch, because the patch takes out.size() as the length of
    // the header alone.
    out.insert(out.end(), encoded.begin(), encoded.end());
}

// Builds a small KelFile around the encoded audio and serializes it. An unsupported format leaves
// out empty instead of throwing.
void KelDataAudio::makePreviewKel(std::int32_t format, std::span<const std::uint8_t> encoded, Bytes& out,
                                  std::int32_t volume, std::int32_t balance, std::int32_t rate,
                                  std::int32_t blockAlign) {
    out.clear();
    if (format != kFormatSpeech && format != kFormatAdpcm && format != kFormatAac) return;
    kel::model::KelFile file;
    file.contentClass = 2;
    file.tracks.resize(4);
    setWrittenContext(file.context, true);
    file.context.versionMajor = 5;
    file.context.versionMinor = 30;
    // The file counts wave formats from zero, starting at speech.
    file.context.waveFormat = format - kFormatSpeech;
    const std::string version = "0530";
    file.subchunks.push_back(std::make_unique<kel::model::KelHeaderString>(
        1, kel::model::KelByteSpan(reinterpret_cast<const std::uint8_t*>(version.data()), version.size())));
    auto wave = std::make_unique<kel::model::KelHeaderWave>();
    wave->setFormat(format - kFormatSpeech);
    file.subchunks.push_back(std::move(wave));

    // Type 1 carries the volume and type 2 the balance. Both are put on the first track at time 0,
    // ahead of the packets added below.
    for (const int ctrlType : {1, 2}) {
        auto control = std::make_unique<kel::model::KelEventWaveCtrl>();
        control->setCtrlType(ctrlType);
        control->setChannel(0);
        control->setValue(ctrlType == 1 ? volume : balance);
        control->setTime(0);
        file.tracks[0].push_back(std::move(control));
    }
    if (format == kFormatSpeech) KelResourceMakerAudio::makeDwaPackets(encoded, file, 0, 0);
    if (format == kFormatAdpcm)
        KelResourceMakerAudio::makeAdpcmPackets(encoded, file, 0, 0, rate, blockAlign, false);
    if (format == kFormatAac) KelResourceMakerAudio::makeAacPackets(encoded, file, 0, 1);
    // Runs once all events are on their tracks and before getData serializes them.
    kel::model::KelFile::requantizeDeltaTimes(file.tracks);
    file.getData(out, kel::model::KelFile::Prepare::Yes);
}

}  // namespace kel::forge
