#pragma once
// A wave packet: channel and wave id (p0), operation and format (p1), the
// distance to the next chained packet (p2-p5), the chained flag (p6), for
// IMA ADPCM the sampling rate and block size (p7-p8), then the audio data.

#include "KelEventExtensionInfo.h"

namespace kel::model {

class KelEventWavePkt : public KelEventExtensionInfo {
public:
    // Formats: 1 WAV, 2 MP1, 3 MP2, 4 MP3, 5 13K speech, 6 IMA ADPCM, 7 AAC (ADTS).
    static constexpr int kFormatSpeech = 5;
    static constexpr int kFormatAdpcm = 6;
    static constexpr int kFormatAac = 7;
    static constexpr int kMaxBlockSize = 0x0FFF;

    // Operation 2, format 1, channel 0, wave id 0, 8000 Hz, block size 2.
    KelEventWavePkt();
    // Raises 10041 for a short payload, an ADPCM block size of 0 or an
    // unreadable AAC rate, and 10128 for an ADPCM rate code of 3.
    explicit KelEventWavePkt(KelByteSpan bytes);
    KelEventWavePkt(const KelEventWavePkt&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeWavePkt; }
    std::uint32_t getDuration() const override;

    std::uint32_t getAacDuration() const { return m_aacDuration; }
    int getOperation() const { return m_operation; }
    int getFormat() const { return m_format; }
    int getChannel() const { return m_channel; }
    int getWaveId() const { return m_waveId; }
    bool isChained() const { return m_chained; }
    std::uint32_t getPlayDuration() const { return m_playDuration; }
    int getSamplingRate() const { return m_samplingRate; }
    int getBlockSize() const { return m_blockSize; }

    // Channel 0-3 and wave id 0-31; others raise the logic error 10042.
    int setChannel(int channel);
    int setWaveId(int waveId);
    bool setChained(bool chained);
    // Distance in bytes to the next wave packet of the track when that one is
    // chained (p2-p5); the writer sets it.
    std::uint32_t getChainDistance() const;
    std::uint32_t setChainDistance(std::uint32_t distance);
    // Durations kept with the packet, not written.
    std::uint32_t setPlayDuration(std::uint32_t playDuration);
    std::uint32_t setAacDuration(std::uint32_t aacDuration);
    // Operations 1-3, else 10042; formats 1-7, else 10043.
    int setOperation(int operation);
    int setFormat(int format);
    // For ADPCM only 8000, 16000 and 32000 Hz (else 10128).
    int setSamplingRate(int samplingRate);
    // 1-4095 bytes; others raise the logic error 10041.
    int setBlockSize(int blockSize);

    // The bytes after the head (9 bytes for ADPCM, else 7); empty for format 0.
    void getAudioData(KelBytes& out) const;
    // Replaces the audio data; nothing for format 0. A payload of 64 KiB or
    // more cannot be framed and raises the logic error 10041.
    void setAudioData(KelByteSpan data);

private:
    std::size_t headSize() const;

    std::uint32_t m_aacDuration = 0;
    int m_operation = 2;
    int m_format = 1;
    int m_channel = 0;
    int m_waveId = 0;
    bool m_chained = false;
    std::uint32_t m_playDuration = 0;
    int m_samplingRate = 8000;
    int m_blockSize = 2;
};

}  // namespace kel::model
