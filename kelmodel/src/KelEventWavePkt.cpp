/*
 * Holds a wave packet as a payload whose head carries the packet's settings and whose remainder is
 * audio. Bytes 0 and 1 pack channel, wave id, operation and format, bytes 2-5 hold the chain
 * distance and byte 6 the chained flag; ADPCM adds a rate code and block size in bytes 7 and 8.
 * The byte constructor decodes the head into members, and the setters write to both wherever the
 * head has a field. headSize tells the audio methods where the audio starts, so the format has to
 * be set before the audio data.
 */
#include "kelmodel/KelEventWavePkt.h"

#include "kelmodel/KelConstants.h"
#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrWavePktBadSize = 10041;
constexpr std::uint32_t kErrWavePktBadOperation = 10042;
constexpr std::uint32_t kErrWavePktBadFormat = 10043;
constexpr std::uint32_t kErrBadRate = 10128;
constexpr std::uint8_t kWavePktClassByte = 0xF1;

constexpr std::size_t kWavePktHeadSize = 7;
constexpr std::size_t kAdpcmHeadSize = 9;
// The third byte of the ADTS header, which follows the 7-byte packet head.
constexpr std::size_t kAdtsRatePos = 9;
constexpr std::size_t kChainPos = 2;
constexpr int kSpeechFrameBytes = 35;
constexpr std::uint32_t kSpeechFrameMs = 20;

// Operations by their 2-bit code; code 3 is no operation.
constexpr int kWavePktOperations[4] = {1, 2, 3, 0};
// ADPCM rates by their 2-bit code; code 3 is refused.
constexpr int kAdpcmRates[3] = {8000, 16000, 32000};
// ADTS sampling-frequency indices 3-11 (ISO/IEC 14496-3, 1.6.3.4).
constexpr int kAdtsRates[9] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
constexpr int kFirstAdtsIndex = 3;

int adpcmRateCode(int rate) {
    for (int code = 0; code < 3; ++code) {
        if (kAdpcmRates[code] == rate) return code;
    }
    return -1;
}

}  // namespace

KelEventWavePkt::KelEventWavePkt() : KelEventExtensionInfo(kWavePktClassByte, KelBytes(kWavePktHeadSize, 0)) {
    // By the coding the byte constructor reads, 0x40 is operation 2 with format 1.
    m_payload[1] = 0x40;
}

KelEventWavePkt::KelEventWavePkt(KelByteSpan bytes) : KelEventExtensionInfo(bytes) {
    const std::size_t size = m_payload.size();
    // This check comes first because the reads below go as far as byte 6 in every format.
    if (size < kWavePktHeadSize) throw KelRuntimeError(kErrWavePktBadSize);
    m_channel = m_payload[0] >> 6;
    m_waveId = m_payload[0] & 0x1F;
    m_operation = kWavePktOperations[m_payload[1] >> 6];
    const int formatCode = m_payload[1] & 0x3F;
    // Codes above 6 become format 0, for which getAudioData returns nothing and setAudioData does
    // nothing.
    m_format = formatCode <= 6 ? formatCode + 1 : 0;
    m_chained = m_payload[6] != 0;
    if (m_format == kFormatSpeech) m_blockSize = kSpeechFrameBytes;
    if (m_format == kFormatAdpcm) {
        if (size < kAdpcmHeadSize) throw KelRuntimeError(kErrWavePktBadSize);
        const int rateCode = m_payload[7] >> 6;
        if (rateCode == 3) throw KelRuntimeError(kErrBadRate);
        m_samplingRate = kAdpcmRates[rateCode];
        // The block size is 12 bits, the high four in byte 7: bytes 0x41 0x00 give rate code 1, so
        // 16000, and a block of 256 bytes.
        m_blockSize = (m_payload[7] & 0x0F) << 8 | m_payload[8];
        // Durations divide by the block size.
        if (m_blockSize == 0) throw KelRuntimeError(kErrWavePktBadSize);
    }
    // A replay packet is accepted without an ADTS header, and its duration comes from
    // m_playDuration.
    if (m_format == kFormatAac && m_operation != kOperationReplay) {
        if (size <= kAdtsRatePos) throw KelRuntimeError(kErrWavePktBadSize);
        // The index sits in bits 5-2: a byte of 0x50 gives index 4, so 44100.
        const int index = (m_payload[kAdtsRatePos] >> 2) & 0x0F;
        if (index < kFirstAdtsIndex || index >= kFirstAdtsIndex + 9)
            throw KelRuntimeError(kErrWavePktBadSize);
        m_samplingRate = kAdtsRates[index - kFirstAdtsIndex];
    }
}

std::unique_ptr<KelEvent> KelEventWavePkt::clone() const {
    return std::make_unique<KelEventWavePkt>(*this);
}

std::uint32_t KelEventWavePkt::getDuration() const {
    if (m_operation == kOperationReplay) return m_playDuration;
    const std::uint64_t size = m_payload.size();
    switch (m_format) {
        case kFormatSpeech:
            // The size includes the 7-byte head, which is shorter than a frame: 20 whole frames
            // make 707 bytes, 707 / 35 is 20, and the result is 400 ms.
            return static_cast<std::uint32_t>(size / kSpeechFrameBytes * kSpeechFrameMs);
        case kFormatAdpcm: {
            // The size test keeps size - 2 below from wrapping, and the other two keep the
            // divisors above zero.
            if (size < 2 || m_blockSize <= 0 || m_samplingRate <= 0) return 0;
            // A mono IMA ADPCM block of b bytes holds 2b - 7 samples; smaller
            // blocks than 4 bytes hold none.
            const std::uint64_t blockSize = static_cast<std::uint64_t>(m_blockSize);
            const std::uint64_t samples = blockSize >= 4 ? 2 * blockSize - 7 : 0;
            const std::uint64_t blocks = (size - 2) / blockSize;
            // Ten blocks of 256 bytes hold 10 * 505 samples, which at 8000 Hz last 631 ms, rounded
            // down. The product is taken in 64 bits before the division.
            return static_cast<std::uint32_t>(blocks * samples * 1000 /
                                              static_cast<std::uint64_t>(m_samplingRate));
        }
        case kFormatAac:
            return m_aacDuration;
        default:
            return 0;
    }
}

int KelEventWavePkt::setChannel(int channel) {
    if (channel < 0 || channel > 3) throw KelLogicError(kErrWavePktBadOperation);
    const int previous = m_channel;
    m_channel = channel;
    m_payload[0] = static_cast<std::uint8_t>((m_payload[0] & 0x3F) | channel << 6);
    return previous;
}

int KelEventWavePkt::setWaveId(int waveId) {
    if (waveId < 0 || waveId > 0x1F) throw KelLogicError(kErrWavePktBadOperation);
    const int previous = m_waveId;
    m_waveId = waveId;
    m_payload[0] = static_cast<std::uint8_t>((m_payload[0] & 0xE0) | waveId);
    return previous;
}

bool KelEventWavePkt::setChained(bool chained) {
    const bool previous = m_chained;
    m_chained = chained;
    // Written as 1, though the byte constructor reads any non-zero byte as chained.
    m_payload[6] = chained ? 1 : 0;
    return previous;
}

std::uint32_t KelEventWavePkt::getChainDistance() const {
    return kelbytes::readBe32(m_payload, kChainPos);
}

std::uint32_t KelEventWavePkt::setChainDistance(std::uint32_t distance) {
    const std::uint32_t previous = getChainDistance();
    for (std::size_t index = 0; index < 4; ++index) {
        // Big-endian, as getChainDistance reads it: 0x00000123 is stored as 00 00 01 23.
        m_payload[kChainPos + index] = static_cast<std::uint8_t>(distance >> (24 - 8 * index));
    }
    return previous;
}

std::uint32_t KelEventWavePkt::setPlayDuration(std::uint32_t playDuration) {
    const std::uint32_t previous = m_playDuration;
    // Held in the member alone: the payload is not touched and the byte constructor does not set
    // it. The same goes for the AAC duration below.
    m_playDuration = playDuration;
    return previous;
}

std::uint32_t KelEventWavePkt::setAacDuration(std::uint32_t aacDuration) {
    const std::uint32_t previous = m_aacDuration;
    m_aacDuration = aacDuration;
    return previous;
}

int KelEventWavePkt::setOperation(int operation) {
    if (operation < 1 || operation > 3) throw KelRuntimeError(kErrWavePktBadOperation);
    const int previous = m_operation;
    m_operation = operation;
    m_payload[1] = static_cast<std::uint8_t>((m_payload[1] & 0x3F) | (operation - 1) << 6);
    return previous;
}

int KelEventWavePkt::setFormat(int format) {
    if (format < 1 || format > 7) throw KelRuntimeError(kErrWavePktBadFormat);
    const int previous = m_format;
    m_format = format;
    m_payload[1] = static_cast<std::uint8_t>((m_payload[1] & 0xC0) | (format - 1));
    if (format == kFormatSpeech) {
        m_samplingRate = kAdpcmRates[0];
        m_blockSize = kSpeechFrameBytes;
    }
    if (format == kFormatAdpcm) {
        // Bytes 7 and 8 belong to the head from here on and are overwritten below, even if they
        // held audio of another format.
        if (m_payload.size() < kAdpcmHeadSize) m_payload.resize(kAdpcmHeadSize, 0);
        // A rate ADPCM cannot code falls back to 8000, since the -1 from adpcmRateCode must not
        // reach the shift below.
        if (adpcmRateCode(m_samplingRate) < 0) m_samplingRate = kAdpcmRates[0];
        m_payload[7] =
            static_cast<std::uint8_t>(adpcmRateCode(m_samplingRate) << 6 | (m_blockSize >> 8 & 0x0F));
        m_payload[8] = static_cast<std::uint8_t>(m_blockSize);
    }
    return previous;
}

int KelEventWavePkt::setSamplingRate(int samplingRate) {
    // Checked before anything changes, so a refused rate leaves the event as it was.
    if (m_format == kFormatAdpcm && adpcmRateCode(samplingRate) < 0) throw KelRuntimeError(kErrBadRate);
    const int previous = m_samplingRate;
    m_samplingRate = samplingRate;
    if (m_format == kFormatAdpcm) {
        m_payload[7] = static_cast<std::uint8_t>((m_payload[7] & 0x3F) | adpcmRateCode(samplingRate) << 6);
    }
    return previous;
}

int KelEventWavePkt::setBlockSize(int blockSize) {
    // The block size has 12 bits in the file, and 0 cannot be read back.
    if (blockSize < 1 || blockSize > kMaxBlockSize) throw KelLogicError(kErrWavePktBadSize);
    const int previous = m_blockSize;
    m_blockSize = blockSize;
    // In other formats the size stays in the member, and setFormat writes it to the head on a
    // change to ADPCM.
    if (m_format == kFormatAdpcm) {
        m_payload[7] = static_cast<std::uint8_t>((m_payload[7] & 0xC0) | (blockSize >> 8 & 0x3F));
        m_payload[8] = static_cast<std::uint8_t>(blockSize);
    }
    return previous;
}

void KelEventWavePkt::getAudioData(KelBytes& out) const {
    const std::size_t head = headSize();
    if (m_format == 0 || m_payload.size() <= head) {
        out.clear();
        return;
    }
    out.assign(m_payload.begin() + static_cast<std::ptrdiff_t>(head), m_payload.end());
}

void KelEventWavePkt::setAudioData(KelByteSpan data) {
    if (m_format == 0) return;
    const std::size_t head = headSize();
    // Head and data together stay below kLongPayload.
    if (data.size() >= kLongPayload - head) throw KelLogicError(kErrWavePktBadSize);
    // The constructors and setFormat keep the payload at least headSize() long, so this range is
    // valid. Working in a new buffer lets data point into the old payload.
    KelBytes payload(m_payload.begin(), m_payload.begin() + static_cast<std::ptrdiff_t>(head));
    payload.insert(payload.end(), data.begin(), data.end());
    m_payload.swap(payload);
}

std::size_t KelEventWavePkt::headSize() const {
    return m_format == kFormatAdpcm ? kAdpcmHeadSize : kWavePktHeadSize;
}

}  // namespace kel::model
