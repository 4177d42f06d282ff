#pragma once
// A wave resource: the audio as it goes into the Kel file (13K speech packets, IMA
// ADPCM blocks or an AAC stream) and a 16-bit mono PCM copy that is never stored.

#include "kelforge/KelData.h"

namespace kel::forge {

class ModelReporter;

class KelDataAudio : public KelData {
public:
    static constexpr std::int32_t kFormatSpeech = 5;
    static constexpr std::int32_t kFormatAdpcm = 6;
    static constexpr std::int32_t kFormatAac = 7;
    static constexpr std::size_t kSpeechPacketBytes = 35;
    static constexpr std::size_t kSpeechFrameSamples = 160;

    KelDataAudio() = default;
    KelDataType type() const override { return KelDataType::Audio; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<KelDataAudio>(*this); }
    bool hasFixedLength() const override { return true; }
    void constructContents(BytePtr& pos, BytePtr end, std::uint32_t version) override;

    // pcm into IMA ADPCM blocks of blockAlign bytes, the last block padded; format 6.
    // Raises 69021 for a block size below 4; encoded and format then stay.
    void encodeAdpcm();
    // pcm (8000 Hz) into 35-byte full-rate 13K packets, zero-padded to whole frames; format 5.
    void encodeDwa();
    // pcm to newRate (not for AAC, nothing at the current rate); the block size follows
    // 8000/16000/32000 Hz. Raises 10164 with the converter's text; nothing changes then.
    void resample(std::int32_t newRate, bool quiet, ModelReporter* reporter = nullptr);
    std::int32_t getDurationMs() const;
    // Fills pcm from encoded. hasPcm is set only when samples came out; a format that
    // cannot be decoded here raises 69020, unusable ADPCM parameters 69021.
    void decodeToPcm();
    // The rate an AAC resource keeps for an ADTS stream: the first frame's sampling frequency,
    // doubled when that frame carries SBR data.
    static std::int32_t aacStreamRate(std::span<const std::uint8_t> adts);
    void appendEncoded(std::span<const std::uint8_t> bytes);

    // The export images: a Dwa speech file of whole packets (formType "DWAV", or another
    // four-byte form for outside readers), and a mono IMA ADPCM WAV file.
    static void makeDwaFile(Bytes& out, std::span<const std::uint8_t> encoded,
                            const char formType[4] = "DWAV");
    static void makeAdpcmWavFile(Bytes& out, std::span<const std::uint8_t> encoded, std::int32_t rate,
                                 std::int32_t blockAlign);
    // A version 5.30 Kel file that plays the audio alone (formats 5, 6 and 7; out is left
    // empty for others).
    static void makePreviewKel(std::int32_t format, std::span<const std::uint8_t> encoded, Bytes& out,
                               std::int32_t volume, std::int32_t balance, std::int32_t rate,
                               std::int32_t blockAlign);

    KelRawData encoded;
    std::int32_t format = 0;  // 5 13K speech, 6 IMA ADPCM, 7 AAC (ADTS); 1-4 WAV and MPEG audio
    std::int32_t volume = 0;
    std::int32_t balance = 0;
    std::vector<std::int16_t> pcm;
    std::int32_t rate = 0;
    std::int32_t blockAlign = 0;
    bool hasPcm = false;

protected:
    void writeFields(KelFieldOut out) const override;
};

// The ADPCM block size of a rate: 256 at 8000 and 16000 Hz, 512 at 32000 Hz, else 0.
std::int32_t adpcmBlockAlignForRate(std::int32_t rate);

}  // namespace kel::forge
